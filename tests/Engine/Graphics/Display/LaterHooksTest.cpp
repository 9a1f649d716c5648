// The display's calls into render-graph diagnostics, lighting and the engine GUI over a real run:
// creation, 300 drawn frames and teardown on the display's own device, validation on.
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Gui/GUI.h"

#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace TG {
namespace {

using Fixture::RealDisplay;

std::mutex                 SeamsLock;
std::map<std::string, int> Seams;
std::atomic<int>           Draws{0};

void CountSeam(CChar8 *service, CChar8 *)
{
   const std::lock_guard<std::mutex> guard(SeamsLock);
   Seams[service]++;
}
void CountDraw() { Draws++; }

int Calls(const std::string &name)
{
   const std::lock_guard<std::mutex> guard(SeamsLock);
   return Seams.count(name) ? Seams.at(name) : 0;
}

TEST_F(RealDisplay, threeHundredFramesThenTeardownCallTheLaterSubsystemsHooks)
{
   const Fixture::LogLines log;
   Seams.clear();
   Draws = 0;
   SeamObserver = CountSeam;
   State drawing{CountDraw, nullptr, nullptr, nullptr};
   State *const previous = StateActive;
   StateActive = &drawing;

   ASSERT_TRUE(D.create());
   for(int frame = 0; frame < 300; frame++) ASSERT_TRUE(DrawFrame()) << "frame " << frame;
   const int beforeTeardown = Calls("GUI.releaseLists");
   D.del();
   StateActive = previous;
   SeamObserver = nullptr;

   EXPECT_EQ(Draws, 300);
   EXPECT_EQ(log.count("GUI.create"), 1u);
   // the bespoke features prepare nothing: the teardown's statistics report has its one fixed line
   for(const std::string &line : log.all())
      if(line.rfind("Vulkan bespoke", 0) == 0) { EXPECT_EQ(line, "Vulkan bespoke pipeline failures: draw=0, pre-render=0"); }
   EXPECT_EQ(log.count("Vulkan bespoke"), 1u);
   EXPECT_EQ(beforeTeardown, 0);
   // the device pre-shutdown clears the ray-traced objects once, and the teardown after its own idle wait once more
   EXPECT_EQ(Calls("GIRT.fullClear"), 2);
   for(const char *hook : {"GpuCull.shut", "ShutBespokeFeatures", "GpuMeshlet.shut", "GUI.releaseLists"})
      EXPECT_EQ(Calls(hook), 1) << hook;

   Bool taken = false;
   std::thread other([&] { taken = D.GpuLock.tryLock(); if(taken) D.GpuLock.unlock(); });
   other.join();
   EXPECT_TRUE(taken) << "GpuLock still held after teardown";
}

} // namespace
} // namespace TG
