// The frame begin's services: the frame timing line over a fake clock, the device-local sums, the
// render-target pool cap, statistics and pressure trim on lavapipe's pool, and the device-local
// reclaim with real frame fences and deferred buffers.
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/LogLines.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/FrameTiming.h"
#include "Graphics/Display/MemoryReclaim.h"
#include "Graphics/Display/MemoryWatch.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Misc/Time.h"
#include "RendererFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::LogLines;
using Fixture::RendererDevice;

// Environment variables for one test; the settings are read again inside it and after it.
struct Switches {
   // Every name passed to set() is kept, repeats included, because unsetting an absent variable
   // does nothing. The destructor unsets them before it reads the settings again; in the other
   // order the globals would keep this test's values for the tests that follow.
   std::vector<std::string> names;
   void set(const char *name, const char *value) { names.push_back(name); ::setenv(name, value, 1); }
  ~Switches() { for(const std::string &n : names) ::unsetenv(n.c_str()); VkFrameTiming.readSettings(); VkMemoryWatch().read(); }
};

// Stays at 0 while the tests run. Time moves through the time offset instead, so a begin happens
// at exactly the chosen moment, however long the test really takes.
Long FakeNow = 0;                          // nanoseconds
Long FakeClock() { return FakeNow; }

class FrameTiming : public testing::Test {
protected:
   TimeCounter previous = nullptr;
   Dbl offset = 0;
   // The real counter and offset are saved before anything changes them, and TearDown puts both
   // back. Restart on both sides keeps a half-filled period from leaking into or out of a test.
   void SetUp() override { previous = SetTimeCounter(FakeClock); offset = TimeOffset(); FakeNow = 0; Restart(); }
   void TearDown() override { SetTimeCounter(previous); SetTimeOffset(offset); Restart(); }
   // With previous at 0 the first begin has no earlier one to measure from, so four begins yield
   // three intervals.
   static void Restart() { VkFrameTiming.resetPeriod(); VkFrameTiming.previous = 0; }
   // The frozen fake clock reads t seconds.
   static void SetClockSeconds(const Dbl t) { SetTimeOffset(0); SetTimeOffset(t - Time.curTime()); }
   // Frame begins at these clock times; the lines they wrote.
   static std::vector<std::string> Begins(std::initializer_list<Dbl> at)
   {
      LogLines log;
      // The clock is set before the accounting call, which takes its interval from the time it
      // reads then.
      for(const Dbl t : at) { SetClockSeconds(t); VkFrameTimingAccount(); }
      std::vector<std::string> lines;
      for(const std::string &l : log.all()) if(l.rfind("[VkFrameTiming]", 0) == 0) lines.push_back(l);
      return lines;
   }
};

TEST_F(FrameTiming, levelTwoLineOverFourBegins)
{
   Switches s;
   s.set("TG_VK_FRAME_TIMING", "2");
   s.set("TG_VK_FRAME_TIMING_N", "4");
   VkFrameTiming.readSettings();
   // The intervals are 10, 20 and 30 ms. Their sum of 60 is divided by the 4 begins, giving
   // 15.000, while the percentiles use the three intervals alone: the median is 20 and p95 and
   // above are 30. Two of the three exceed 16.7 ms and none exceeds 33.3. With no waits recorded,
   // cpuBusy equals the frame average.
   const auto lines = Begins({1.000, 1.010, 1.030, 1.060});
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[VkFrameTiming] avg over 4 frames: frame 15.000 ms  ||  fenceWait 0.000   acquire 0.000   present 0.000 ms  ||  "
                       "p50 20.000 p95 30.000 p99 30.000 max 30.000 over16.7/33.3/50 2/0/0 of 3  ||  cpuBusy 15.000 ms  ||  gpu n/a");
}

TEST_F(FrameTiming, levelOneAndThePeriodClamp)
{
   Switches s;
   s.set("TG_VK_FRAME_TIMING", "1");
   s.set("TG_VK_FRAME_TIMING_N", "4");
   VkFrameTiming.readSettings();
   const auto lines = Begins({1.000, 1.010, 1.030, 1.060});
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[VkFrameTiming] avg over 4 frames: frame 15.000 ms  ||  fenceWait 0.000   acquire 0.000   present 0.000 ms");
   // The period is held to 1..1024: 0 and -2 both become 1, and 5000 below becomes 1024. A
   // negative level counts as off.
   for(const char *n : {"0", "-2"}) {
      s.set("TG_VK_FRAME_TIMING_N", n);
      VkFrameTiming.readSettings();
      EXPECT_EQ(VkFrameTiming.n, 1) << n;
   }
   s.set("TG_VK_FRAME_TIMING_N", "5000");
   VkFrameTiming.readSettings();
   EXPECT_EQ(VkFrameTiming.n, 1024);
   s.set("TG_VK_FRAME_TIMING", "-3");
   VkFrameTiming.readSettings();
   EXPECT_FALSE(VkFrameTimingEnabled());
}

TEST_F(FrameTiming, theGpuPartAveragesThePhaseProfiler)
{
   Switches s;
   s.set("TG_VK_FRAME_TIMING", "2");
   s.set("TG_VK_FRAME_TIMING_N", "2");
   VkFrameTiming.readSettings();
   // The profiler's results as a read-back would leave them.
   GpuProfile.active = GpuProfile.phaseTimingOn = GpuProfile.resultsSeen = true;
   GpuProfile.created = true;
   std::vector<std::string> lines;
   {
      LogLines log;
      // Phases with an odd index get a quarter of the total, 1.0 and then 1.5 ms, which average
      // 1.250; the even ones stay at 0. The totals 4 and 6 average 5.000 with a maximum of 6.000.
      // With a period of 2, the second begin writes the single line.
      for(const Flt total : {4.0f, 6.0f}) {
         GpuProfile.totalMs = total;
         for(Int i = 0; i < 6; i++) GpuProfile.phaseMs[i] = total / 4 * Flt(i % 2);
         SetClockSeconds(2 + total / 1000);
         VkFrameTimingAccount();
      }
      lines = log.all();
   }
   // The profiler is a global, so its state is put back before the first ASSERT, which would leave
   // the test early on failure.
   GpuProfile.active = GpuProfile.phaseTimingOn = GpuProfile.resultsSeen = GpuProfile.created = false;
   GpuProfile.totalMs = 0;
   for(Flt &ms : GpuProfile.phaseMs) ms = 0;
   ASSERT_EQ(lines.size(), 1u);
   const std::string tail = "  ||  gpu avg 5.000 max 6.000 (prepare/opaque/light/sky/blend/post 0.000/1.250/0.000/1.250/0.000/1.250)";
   // Without this check a shorter line would make the unsigned subtraction below wrap, and substr
   // would throw instead of reporting a failure.
   ASSERT_GE(lines[0].size(), tail.size());
   EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST(MemoryWatch, switchesAndTheirClamps)
{
   Switches s;
   // The defaults, expected while none of the three variables is set.
   VkMemoryWatch().read();
   EXPECT_EQ(VkMemoryWatch().poolCapMb, -1);
   EXPECT_EQ(VkMemoryWatch().highWater, 90);
   EXPECT_EQ(VkMemoryWatch().targetPercent, 85);
   struct Case { const char *high, *target, *cap; Int highWater, targetPercent, capMb; };
   // The high-water share is held to at most 99, and an unset target follows 5 below it without
   // going under 0: 150 gives 99 and 94, 3 gives 3 and 0. A given target cannot exceed the high
   // water, so 95 against 90 becomes 90. A cap of -4 becomes 0, whereas an unset one stays at -1.
   const Case cases[] = {
      {"150", nullptr, "-4", 99, 94, 0},
      {"0", nullptr, "7", 0, 0, 7},
      {"90", "95", nullptr, 90, 90, -1},
      {"3", nullptr, nullptr, 3, 0, -1},
   };
   // A null entry means the variable is unset, so what the previous row left behind has to be
   // removed before this row is read.
   for(const Case &c : cases) {
      SCOPED_TRACE(c.high);
      ::unsetenv("TG_VK_RT_POOL_TARGET_PERCENT");
      ::unsetenv("TG_VK_RT_POOL_MB");
      s.set("TG_VK_RT_POOL_PERCENT", c.high);
      if(c.target) s.set("TG_VK_RT_POOL_TARGET_PERCENT", c.target);
      if(c.cap) s.set("TG_VK_RT_POOL_MB", c.cap);
      VkMemoryWatch().read();
      EXPECT_EQ(VkMemoryWatch().highWater, c.highWater);
      EXPECT_EQ(VkMemoryWatch().targetPercent, c.targetPercent);
      EXPECT_EQ(VkMemoryWatch().poolCapMb, c.capMb);
   }
}

TEST(MemoryWatch, deviceLocalSumsCountAZeroBudgetAsTheHeapSize)
{
   VkPhysicalDeviceMemoryProperties memory{};
   memory.memoryHeapCount = 3;
   memory.memoryHeaps[0] = {1000, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
   memory.memoryHeaps[1] = {5000, 0};
   memory.memoryHeaps[2] = {300, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
   VmaBudget budgets[3] = {};
   budgets[0].usage = 100; budgets[0].budget = 800;
   budgets[1].usage = 999; budgets[1].budget = 999;
   budgets[2].usage = 20;  budgets[2].budget = 0;
   // Starting at 1 shows that the sums are written afresh: adding to the old values would give 121
   // and 1101.
   ULong usage = 1, budget = 1;
   // Heap 1 is not device-local and is left out. Usage is 100 + 20 = 120; budget is 800 + 300 =
   // 1100, where heap 2 contributes its size because its budget is 0.
   EXPECT_TRUE(VkSumDeviceLocal(memory, budgets, usage, budget));
   EXPECT_EQ(usage, 120u);
   EXPECT_EQ(budget, 1100u);
   memory.memoryHeapCount = 1;
   memory.memoryHeaps[0].size = 0;
   budgets[0].budget = 0;
   EXPECT_FALSE(VkSumDeviceLocal(memory, budgets, usage, budget)) << "a zero budget in all";

   // The checks up to the restore are EXPECTs, so a failure among them still reaches the line that
   // puts the allocator back. The starting value of 5 shows that both outputs are zeroed even when
   // the query fails.
   const VmaAllocator saved = VkAllocator;
   VkAllocator = nullptr;
   usage = budget = 5;
   EXPECT_FALSE(VkDeviceLocalUsage(usage, budget));
   EXPECT_EQ(usage, 0u);
   EXPECT_EQ(budget, 0u);
   VkAllocator = saved;
}

class PoolBudget : public RendererDevice {
protected:
   // Destroyed with the fixture object, after TearDown has run, so the test's settings still hold
   // during the cleanup there.
   Switches switches;
   void SetUp() override
   {
      RendererDevice::SetUp();
      VkRTPoolStats = VkRTPoolStatistics();
   }
   void TearDown() override
   {
      // The injected query and the changed statistics are globals and must not reach the next
      // test. The pool is emptied while the device is still up, before the base class's TearDown.
      VkDeviceLocalUsageOverride = nullptr;
      VkRTPoolStats = VkRTPoolStatistics();
      Renderer.rtClean();
      RendererDevice::TearDown();
   }
   void settings(std::initializer_list<std::pair<const char *, const char *>> values)
   {
      for(const auto &[name, value] : values) switches.set(name, value);
      VkMemoryWatch().read();
   }
   // Pooled targets of these sides, then released: free elements of the pool.
   void freeTargets(std::initializer_list<Int> sides)
   {
      // All targets are held until the end, so two requests with the same description get two
      // separate pool elements. The vector then releases its references on return, which makes
      // every one of them free.
      std::vector<ImageRTPtr> held(sides.size());
      Int i = 0;
      for(const Int side : sides) { ImageRTDesc d = desc(side, side, IMAGE_RT_RGBA); ASSERT_TRUE(held[size_t(i++)].find(d)); }
   }
};

TEST_F(PoolBudget, aZeroCapRemovesEveryFreeTargetAndIsAnnouncedOnce)
{
   settings({{"TG_VK_RT_POOL_MB", "0"}, {"TG_VK_RT_POOL_PERCENT", "0"}});
   LogLines log;
   freeTargets({16, 32, 64});
   ASSERT_EQ(Renderer.rts.elms(), 3);
   VkRenderTargetPoolBudget();
   EXPECT_EQ(Renderer.rts.elms(), 0);
   VkRenderTargetPoolBudget();
   EXPECT_EQ(log.count("[RTPool] available-target cache budget=0 MiB (largest unused targets reclaimed at the next-frame boundary)"), 1u);
}

TEST_F(PoolBudget, aCapRemovesTheLargestFreeTargetsFirst)
{
   // A share of 0 keeps the pressure trim out, so the cap alone decides what goes. At 4 bytes per
   // pixel the pool holds 4 + 1 + 4 = 9 MiB; removing one 4 MiB target leaves 5, which no longer
   // exceeds the cap.
   settings({{"TG_VK_RT_POOL_MB", "5"}, {"TG_VK_RT_POOL_PERCENT", "0"}});
   freeTargets({1024, 512, 1024});         // 4, 1 and 4 MiB
   ASSERT_EQ(Renderer.rts.elms(), 3);
   std::vector<const ImageRT *> big, kept; // in pool order
   for(Int i = 0; i < 3; i++) (Renderer.rts[i].memUsage() == (4u << 20) ? big : kept).push_back(&Renderer.rts[i]);
   ASSERT_EQ(big.size(), 2u);
   ASSERT_EQ(kept.size(), 1u);
   ASSERT_EQ(kept[0]->memUsage(), 1u << 20);
   VkRenderTargetPoolBudget();
   ASSERT_EQ(Renderer.rts.elms(), 2) << "9 MiB free against a cap of 5: one 4 MiB target goes";
   // Targets are recognised by address, which relies on the pool not moving the remaining elements
   // when one is removed.
   std::vector<const ImageRT *> left = {&Renderer.rts[0], &Renderer.rts[1]};
   EXPECT_TRUE(std::find(left.begin(), left.end(), big[1]) != left.end()) << "of equal sizes, the first goes";
   EXPECT_TRUE(std::find(left.begin(), left.end(), kept[0]) != left.end());
}

TEST_F(PoolBudget, theStatisticsLineEvery120Frames)
{
   settings({{"TG_VK_RT_POOL_LOG", "1"}, {"TG_VK_RT_POOL_PERCENT", "0"}});
   LogLines log;
   for(Int f = 0; f < 119; f++) VkRenderTargetPoolBudget();
   EXPECT_EQ(log.count("[RTPool] frame="), 0u);
   Renderer.purge = 1;                     // the renderer's own trim request counts as trimmed
   // Freed after 119 begins, so that the trim falls in the 120th, the one that writes the line and
   // then resets the counters. The target takes 16 x 16 x 4 bytes = 1 KiB and is reported as 1
   // MiB, because sizes are rounded up.
   freeTargets({16});
   VkRenderTargetPoolBudget();
   ASSERT_EQ(log.count("[RTPool] frame="), 1u);
   EXPECT_NE(log.starting("[RTPool] frame=").find(" trimmed(120f)=1/1MiB"), std::string::npos) << log.starting("[RTPool] frame=");
   EXPECT_EQ(VkRTPoolStats.trimmedCount, 0);
   EXPECT_EQ(VkRTPoolStats.frames, 0);
}

// Kept at namespace scope because the override is a plain function and cannot carry values of its
// own.
ULong InjectedUsage = 0, InjectedBudget = 0;
Bool Injected(ULong &usage, ULong &budget) { usage = InjectedUsage; budget = InjectedBudget; return true; }

TEST_F(PoolBudget, thePressureTrimStartsAtTheHighWaterShare)
{
   settings({{"TG_VK_RT_POOL_PERCENT", "90"}});
   VkDeviceLocalUsageOverride = Injected;
   InjectedBudget = 1000ull << 20;
   struct Case { ULong usage; Bool trims; };
   // The high water is 90% of 1000 MiB. One byte below 900 MiB trims nothing, and exactly 900
   // does. The request is what leads back to the 85% target: 900 - 850 = 50 MiB, although the lone
   // free 64 x 64 target can offer only an estimated 1.
   for(const Case c : {Case{(900ull << 20) - 1, false}, Case{900ull << 20, true}}) {
      SCOPED_TRACE(c.trims);
      LogLines log;
      freeTargets({64});
      InjectedUsage = c.usage;
      // At 0 the next call is one of those that check the pressure.
      VkRTPoolStats.trimCounter = 0;
      VkRenderTargetPoolBudget();
      EXPECT_EQ(Renderer.rts.elms(), c.trims ? 0 : 1);
      if(c.trims)
         EXPECT_EQ(log.starting("[VkMemory] pressure trim:"),
                   "[VkMemory] pressure trim: retired 1 unreferenced pooled render target(s), requested=50 MiB estimated=1 MiB at 900/1000 MiB (high/target=90/85%)");
      else EXPECT_EQ(log.count("[VkMemory] pressure trim:"), 0u);
      // Removes the target that the first case leaves in the pool, so the second case also starts
      // with exactly one.
      Renderer.rtClean();
   }
   VkRTPoolStats.trimCounter = 1;          // between the every-64th checks nothing is trimmed
   freeTargets({64});
   // Usage equal to the whole budget is far above the high water, so only the skipped check can
   // explain the target surviving.
   InjectedUsage = InjectedBudget;
   VkRenderTargetPoolBudget();
   EXPECT_EQ(Renderer.rts.elms(), 1);
}

TEST_F(PoolBudget, theMemoryLineOnTheFirstAnd65thBegin)
{
   settings({{"TG_VK_MEM_BUDGET", "1"}});
   LogLines log;
   // The buffer is queued on slot 1 and stays there through all 65 calls, which gives the line its
   // one deferred buffer. Retiring the slot at the end destroys it.
   VkDeletionSlot = 1;
   VkDeferDestroyBuffer(buffer());
   for(Int f = 0; f < 65; f++) VkMemoryBudgetLog();
   EXPECT_EQ(log.count("[VkMemory] device-local usage="), 2u);
   const std::string line = log.starting("[VkMemory] device-local usage=");
   EXPECT_NE(line.find(" deferred(images/buffers)=0/1"), std::string::npos) << line;
   EXPECT_NE(line.find(" vma-allocation="), std::string::npos) << line;
   VkRetireFrameSlot(1);
   VkDeletionSlot = 0;
}

class Reclaim : public RendererDevice {
protected:
   // The renderer's own fences, put back in TearDown once the tests have used a fence of their
   // own.
   VkFence saved[2] = {VkFrameFences[0], VkFrameFences[1]};
   VkFence fence = VK_NULL_HANDLE;
   void SetUp() override
   {
      RendererDevice::SetUp();
      VkFenceCreateInfo info = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      // Created signalled, so slot 1 looks finished to the reclaim without any work being
      // submitted.
      info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      ASSERT_EQ(vkCreateFence(VkLogicalDevice, &info, nullptr, &fence), VK_SUCCESS);
      VkFrameFences[0] = VK_NULL_HANDLE;   // the current slot's: not waited on
      VkFrameFences[1] = fence;
      VkDeletionSlot = 0;
   }
   void TearDown() override
   {
      // Both slots are retired first, so buffers still queued are destroyed while the device
      // exists. The fence array gets its old handles back before the test fence is destroyed and
      // so never holds a dead one.
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkFrameFences[0] = saved[0];
      VkFrameFences[1] = saved[1];
      if(fence) vkDestroyFence(VkLogicalDevice, fence, nullptr);
      Renderer.rtClean();
      RendererDevice::TearDown();
   }
   void deferOnOtherSlot()
   {
      // The buffer goes to the slot that is not current, the one whose fence the reclaim looks at;
      // then slot 0 becomes current again.
      VkDeletionSlot = 1;
      VkDeferDestroyBuffer(buffer());
      VkDeletionSlot = 0;
   }
};

TEST_F(Reclaim, aSignalledSlotWithDeferredObjectsIsFlushed)
{
   LogLines log;
   deferOnOtherSlot();
   EXPECT_TRUE(VkReclaimDeviceLocal("test buffer"));
   const std::string line = log.starting("[VkMemory] device-local reclaim for ");
   EXPECT_EQ(line.rfind("[VkMemory] device-local reclaim for test buffer: flushed 1/1 retired slot(s), recovered ", 0), 0u) << line;
   EXPECT_EQ(VkDeferredBuffers[1].elms(), 0);

   // An injected allocation failure succeeds on its one retry once the reclaim freed something.
   deferOnOtherSlot();
   // A countdown of 1 makes the next allocation fail. The buffer just deferred gives the reclaim
   // something to free, and the retry then succeeds. The value -1 below switches the injection off
   // again.
   VkOomInjectCountdown = 1;
   VkGpuBuffer *const b = VkCreateBuffer(256, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, nullptr, "retried");
   EXPECT_NE(b, nullptr);
   VkOomInjectCountdown = -1;
   // Queued on the current slot 0, which TearDown retires.
   if(b) VkDeferDestroyBuffer(b);
}

TEST_F(Reclaim, aBusySlotIsWaitedOnFor100MsAndPooledTargetsStillGo)
{
   // Nothing is submitted with this fence, so once reset it stays unsignalled and the wait runs to
   // its limit.
   ASSERT_EQ(vkResetFences(VkLogicalDevice, 1, &fence), VK_SUCCESS);
   {
      // The scope drops the only reference, which leaves the target free in the pool for the
      // reclaim to trim.
      ImageRTPtr target;
      ImageRTDesc d = desc(32, 32, IMAGE_RT_RGBA);
      ASSERT_TRUE(target.find(d));
   }
   LogLines log;
   const auto start = std::chrono::steady_clock::now();
   VkReclaimDeviceLocal("busy");
   const auto waited = std::chrono::steady_clock::now() - start;
   // 10 ms below the nominal wait, to allow for timer granularity.
   EXPECT_GE(waited, std::chrono::milliseconds(90));
   const std::string line = log.starting("[VkMemory] device-local reclaim for busy:");
   EXPECT_NE(line.find("flushed 0/1 retired slot(s) (1 still busy)"), std::string::npos) << line;
   EXPECT_NE(line.find(", trimmed 1 pooled render target(s) / 1 MiB (deferred; helps the NEXT allocation, not this one)"), std::string::npos) << line;
   EXPECT_EQ(Renderer.rts.elms(), 0);
}

TEST_F(Reclaim, nothingToFreeAndTheCasesThatDoNothing)
{
   LogLines log;
   // The slot's fence is signalled but nothing is queued on it, so it counts as 0 of 1 flushed and
   // the result is false. A null name is logged as "unknown".
   EXPECT_FALSE(VkReclaimDeviceLocal(nullptr));
   const std::string line = log.starting("[VkMemory] device-local reclaim for unknown:");
   EXPECT_EQ(line.rfind("[VkMemory] device-local reclaim for unknown: flushed 0/1 retired slot(s), recovered 0 MiB, trimmed 0 pooled render target(s) / 0 MiB", 0), 0u) << line;

   // Entered again from inside a reclaim (its usage query stands for an allocation made there):
   // false at once, without a line of its own.
   static Int inner = -1;
   // The lambda captures nothing, so it converts to a plain function pointer; inner is static to
   // be reachable from it. The test on inner lets the nested call happen once, however often the
   // query runs.
   VkDeviceLocalUsageOverride = [](ULong &usage, ULong &budget) {
      if(inner < 0) inner = VkReclaimDeviceLocal("inner");
      usage = 0; budget = 1;
      return true;
   };
   VkReclaimDeviceLocal("outer");
   VkDeviceLocalUsageOverride = nullptr;
   // 0 is the nested call's false; -1 would mean that the query was never called.
   EXPECT_EQ(inner, 0);
   EXPECT_EQ(log.count("[VkMemory] device-local reclaim for inner"), 0u);

   // With a buffer waiting on a signalled slot a reclaim would have work to do, so the false
   // results and the unchanged line count below come from the early exits.
   deferOnOtherSlot();
   const size_t before = log.count("[VkMemory] device-local reclaim for ");
   // Each condition is undone before the next is set, so every call meets just one of them. The
   // allocator must also be back before TearDown destroys the waiting buffer.
   VkShuttingDown = true;
   EXPECT_FALSE(VkReclaimDeviceLocal("shutting down"));
   VkShuttingDown = false;
   VkDevicePoisoned = true;
   EXPECT_FALSE(VkReclaimDeviceLocal("poisoned"));
   VkDevicePoisoned = false;
   const VmaAllocator allocator = VkAllocator;
   VkAllocator = nullptr;
   EXPECT_FALSE(VkReclaimDeviceLocal("no allocator"));
   VkAllocator = allocator;
   EXPECT_EQ(log.count("[VkMemory] device-local reclaim for "), before);
}

} // namespace
} // namespace TG
