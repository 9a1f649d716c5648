#include <gtest/gtest.h>

#include "Application/Main.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "patcher/launcher_patching.h"
#include "shell/launcher.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[noreturn]] void ignoreCancelForever()
{
   for(;;) std::this_thread::sleep_for(1s);
}

// Shut runs in a child: a worker or job that will not stop makes it end the process itself, with
// exit code 0, once the 3 s deadline has passed.
TEST(LauncherQuit, aPatchWorkerThatIgnoresCancelIsDetachedAndTheProcessEnds)
{
   const auto start = Clock::now();
   EXPECT_EXIT({
      TG::SetLogName(TG::Str());
      patchBusy = true;
      patchWorker = std::thread(ignoreCancelForever);
      Shut();
      std::exit(1);
   }, testing::ExitedWithCode(0),
      "\\[launcher\\] patch worker did not stop in time - detaching.*\\[launcher\\] quit: something is still busy - ending the process now");
   EXPECT_LT(Clock::now() - start, 6s);
}

TEST(LauncherQuit, aLaunchJobThatIgnoresCancelIsDetachedAndTheProcessEnds)
{
   const auto start = Clock::now();
   EXPECT_EXIT({
      TG::SetLogName(TG::Str());
      launchJob.start([](const std::atomic<bool> &) -> LaunchResult { ignoreCancelForever(); });
      Shut();
      std::exit(1);
   }, testing::ExitedWithCode(0),
      "\\[launcher\\] a program start was still in progress at quit.*\\[launcher\\] quit: something is still busy - ending the process now");
   EXPECT_LT(Clock::now() - start, 6s);
}

} // namespace
