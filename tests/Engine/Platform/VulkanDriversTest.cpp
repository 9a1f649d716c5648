#include <gtest/gtest.h>
#include "Platform/Window.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace TG;

std::atomic<int> ThreadsAtFirstFork{0};

int ThreadCount()
{
   int count = 0;
   std::error_code error;
   for(auto it = std::filesystem::directory_iterator("/proc/self/task", error); !error && it != std::filesystem::directory_iterator(); it.increment(error)) count++;
   return count;
}

void NoteFork()
{
   int none = 0;
   ThreadsAtFirstFork.compare_exchange_strong(none, ThreadCount());
}

// The desktop's start opens the Vulkan drivers on a thread of its own. SDL's first start connects
// to the session bus, and with no bus named the bus library forks a launcher: that fork must come
// while the process has one thread, since a child forked beside a thread that holds the allocator's
// or the dynamic linker's locks can hang before it execs.
TEST(VulkanDriversDeathTest, theSessionBusLauncherForksBeforeTheDriversStartOpening)
{
   const char *const shared = std::getenv("TG_TEST_DISPLAY");
   if(!shared || !*shared) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   EXPECT_EXIT(
      {
         setenv("DISPLAY", shared, 1);
         unsetenv("DBUS_SESSION_BUS_ADDRESS");
         pthread_atfork(NoteFork, nullptr, nullptr);
         const bool started = Platform::VideoStart();
         const bool warming = Platform::VulkanDriversWarming();
         Platform::VideoStop();
         std::_Exit(started && warming ? ThreadsAtFirstFork.load() : 100);
      },
      ::testing::ExitedWithCode(1), "");
}

} // namespace
