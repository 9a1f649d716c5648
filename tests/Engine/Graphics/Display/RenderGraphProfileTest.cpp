// The render-graph profiler on the display's own device (lavapipe, validation on): its set-up at
// display creation, what each frame leaves in its frame slot, and a failed pool creation that a
// later creation recovers from. The validation log must stay empty throughout.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Engine/TempFolder.h"
#include "LogLines.h"
#include "RealDisplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::LogLines;
using Fixture::RealDisplay;

// Keeps the log's order and takes only lines that begin with the tag, so a test can compare the
// whole list and notice an extra line as well as a missing one.
std::vector<std::string> ProfileLines(const LogLines &log)
{
   std::vector<std::string> found;
   for(const auto &line : log.all()) if(line.rfind("[VkRG/Profile]", 0) == 0) found.push_back(line);
   return found;
}

// The variables are set here but the display is not created until the test calls D.create(), so a
// test can still change or remove them first.
class RenderGraphProfile : public RealDisplay {
protected:
   Fixture::TempFolder reports;            // where a completed capture's report lands

   void SetUp() override
   {
      // A skip inside the base set-up returns from that function only. The variables below are
      // then set all the same, and TearDown, which also runs for a skipped test, removes them.
      RealDisplay::SetUp();
      setenv("TG_VK_RG_PROFILE", "1", 1);
      setenv("TG_VK_RG_PROFILE_OUT", (reports / "profile.json").c_str(), 1);
   }
   void TearDown() override
   {
      // The display goes first, while the profiler's replaced entry points are still in place.
      // They are reset next, so a hook cannot outlast a test that stopped at a failed assertion.
      RealDisplay::TearDown();
      GpuProfileVk = {};
      unsetenv("TG_VK_RG_PROFILE");
      unsetenv("TG_VK_RG_PROFILE_WARMUP");
      unsetenv("TG_VK_RG_PROFILE_FRAMES");
      unsetenv("TG_VK_RG_PROFILE_OUT");
   }
};

// Slot 0's pool is the second the set-up makes (slot 1 comes first); GpuProfile's pool passes.
struct FailingSecondPool {
   // Shared by the whole process, so a test has to set it back to 0 before it installs Create.
   static inline int made = 0;
   static VKAPI_ATTR VkResult VKAPI_CALL Create(VkDevice d, const VkQueryPoolCreateInfo *info, const VkAllocationCallbacks *a, VkQueryPool *pool)
   {
      // The size is compared first, so pools of another size do not advance the count. The second
      // match fails without writing to pool; a third and later one would be created normally.
      if(info->queryCount == 16384 && ++made == 2) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      return vkCreateQueryPool(d, info, a, pool);
   }
};

} // namespace

// Two frame slots take turns. Ending a frame closes its slot, whose contents can then be read, and
// opens the other one for the next frame.
TEST_F(RenderGraphProfile, everyFrameLeavesItsScopesSubmissionAndHostPhasesInItsSlot)
{
   unsetenv("TG_VK_RG_PROFILE_OUT");       // the default path in the line; nothing is captured
   const LogLines log;
   const UInt requestsBefore = VkRGProfile.reportRequests;    // counted since the program started
   ASSERT_TRUE(D.create());
   ASSERT_TRUE(VkDeviceCaps.calibratedTimestampsExt) << "lavapipe offers calibrated timestamps";
   ASSERT_TRUE(VkRGProfile.setUp);
   // ElementsAre accepts exactly one tagged line, so a second announcement or a warning beside it
   // fails too.
   EXPECT_THAT(ProfileLines(log), testing::ElementsAre(
      "[VkRG/Profile] enabled: warmup=300 samples=900 queries/queue/slot=16384 output=vulkan-rg-profile.json calibrated-alignment=1 "
      "max-calibration-deviation-ns=100000.000000000 host-alignment=clock_monotonic"));
   for(const VkRGProfileSlot &slot : VkRGProfile.slots) {
      EXPECT_NE(slot.pools[0], VK_NULL_HANDLE);
      EXPECT_EQ(slot.pools[1], VK_NULL_HANDLE) << "one queue family";
   }

   for(Int frame = 1; frame <= 10; frame++) {
      SCOPED_TRACE(frame);
      // Taken before the call, because VulkanEndFrame moves VkFrameSlot on to the other slot: 0
      // becomes 1 and 1 becomes 0.
      const Int ended = VkFrameSlot;
      VulkanEndFrame();
      ASSERT_EQ(VkFrameSlot, ended ^ 1);
      const VkRGProfileSlot &slot = VkRGProfile.slots[ended];
      ASSERT_TRUE(slot.open && slot.closed);
      // Profiled frames are numbered from 1, and the frame already open after D.create() is the
      // first of them.
      EXPECT_EQ(slot.profileFrame, ULong(frame));
      ASSERT_EQ(slot.scopes.elms(), 3);
      const struct { const char *name; Byte kind; } scopes[] = {{"Frame/GPU", 0}, {"Queue/GraphicsChunk0", 3}, {"Vulkan/FinalizeSubmission", 2}};
      for(Int i = 0; i < 3; i++) {
         EXPECT_STREQ(slot.scopes[i].name.data(), scopes[i].name);
         EXPECT_EQ(slot.scopes[i].kind, scopes[i].kind);
         EXPECT_TRUE(slot.scopes[i].ended && slot.scopes[i].cpuValid && !slot.scopes[i].crossSubmit);
      }
      ASSERT_EQ(slot.submissions.elms(), 1);
      const ProfileSubmission &final = slot.submissions[0];
      EXPECT_STREQ(final.reason.data(), "final");
      // A begin of 0 means the phase was never stamped. Equal begin and end are accepted, since a
      // short phase may fit within one clock step.
      for(Int phase = 0; phase < 3; phase++) EXPECT_TRUE(final.phaseBegin[phase] && final.phaseEnd[phase] >= final.phaseBegin[phase]) << phase;
      EXPECT_NE(final.submitTick, 0u);
      // The fourth phase is an instant, not a span: its begin and its end are both the submit
      // tick.
      EXPECT_EQ(final.phaseBegin[3], final.submitTick);
      EXPECT_EQ(final.phaseEnd[3], final.submitTick);
      EXPECT_TRUE(slot.poolSubmitted[0]);
      // The host row is stored under the same slot index; its serial shows that it belongs to this
      // frame and not to the one that used the slot before.
      const HostPhaseRow &row = VkRGProfile.submit.current[ended];
      EXPECT_EQ(row.serial, slot.profileFrame);
      EXPECT_TRUE(row.fenceWaitBegin && row.fenceWaitEnd >= row.fenceWaitBegin);
      EXPECT_TRUE(row.acquireBegin && row.acquireEnd >= row.acquireBegin);
      EXPECT_TRUE(row.presentBegin && row.presentEnd >= row.presentBegin);
      EXPECT_TRUE(VkRGProfile.slots[VkFrameSlot].open && !VkRGProfile.slots[VkFrameSlot].closed) << "the next frame is open";
   }
   D.del();
   EXPECT_FALSE(VkRGProfile.setUp);
   EXPECT_EQ(VkRGProfile.reportRequests, requestsBefore) << "nothing was captured";
}

// One refused pool switches the detailed profiler off as a whole, yet the display is still
// created. A later GpuProfile.create() tries the set-up again from the start.
TEST_F(RenderGraphProfile, aRefusedPoolIsReleasedWithTheOthersAndTheNextCreationSetsUp)
{
   FailingSecondPool::made = 0;
   // Has to be installed before D.create(), which is where the pools are first made.
   GpuProfileVk.createQueryPool = FailingSecondPool::Create;
   const LogLines log;
   ASSERT_TRUE(D.create());
   EXPECT_THAT(ProfileLines(log), testing::ElementsAre("[VkRG/Profile] query-pool creation failed; detailed profiling disabled"));
   EXPECT_FALSE(VkRGProfile.setUp);
   // Slot 1 already had its pool when slot 0 was refused, so a null handle in both slots shows
   // that the finished one was released as well.
   for(const VkRGProfileSlot &slot : VkRGProfile.slots) EXPECT_EQ(slot.pools[0], VK_NULL_HANDLE);
   VulkanEndFrame();
   EXPECT_EQ(VkRGProfile.slots[0].scopes.elms(), 0) << "nothing recorded while off";

   GpuProfileVk.createQueryPool = nullptr;
   // A second log, so that the earlier failure line is not counted with what the retry writes.
   const LogLines again;
   GpuProfile.create();                    // the next demand for the phase profiler
   ASSERT_EQ(ProfileLines(again).size(), 1u);
   EXPECT_THAT(ProfileLines(again)[0], testing::StartsWith("[VkRG/Profile] enabled: warmup=300 "));
   EXPECT_TRUE(VkRGProfile.setUp);
   VulkanEndFrame();
   VulkanEndFrame();
   // The frame ended while the profiler was off is not in this count; only the two ended after the
   // retry are.
   EXPECT_EQ(VkRGProfile.profileFrameCounter, 2u);
}

// Two warm-up frames and five samples make seven read-backs, of which the last five are kept as
// frames 3 to 7.
TEST_F(RenderGraphProfile, readBacksAfterTheWarmUpCaptureResolvedFrames)
{
   // Both limits must be in the environment before D.create() sets the profiler up.
   setenv("TG_VK_RG_PROFILE_WARMUP", "2", 1);
   setenv("TG_VK_RG_PROFILE_FRAMES", "5", 1);
   ASSERT_TRUE(D.create());
   ASSERT_TRUE(VkRGProfile.setUp);
   ASSERT_EQ(VkRGProfile.hostTimeDomain, UInt(VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT)) << "the enabled line named clock_monotonic";
   // Results are read back some frames after they were recorded, so more than seven frames may
   // have to end. The limit of 20 makes the test fail rather than hang if they never arrive.
   for(Int frame = 0; frame < 20 && VkRGProfile.collectedFrames < 7; frame++) VulkanEndFrame();
   ASSERT_EQ(VkRGProfile.collectedFrames, 7u);
   ASSERT_EQ(VkRGProfile.frames.elms(), 5);
   EXPECT_TRUE(VkRGProfile.captureComplete || (VkRGProfile.reportRequests == 1 && VkRGProfile.lastReportComplete))
      << "set at the 7th read-back; the frame begin's trigger may have taken it already";
   for(Int i = 0; i < VkRGProfile.frames.elms(); i++) {
      SCOPED_TRACE(i);
      const ProfileFrame &f = VkRGProfile.frames[i];
      EXPECT_EQ(f.profileFrame, ULong(i + 3)) << "two warm-up frames first";
      ASSERT_EQ(f.events.elms(), 3);
      // The events are looked up by name because their order in a captured frame is not part of
      // what is checked; each name must occur exactly once.
      for(const char *name : {"Frame/GPU", "Queue/GraphicsChunk0", "Vulkan/FinalizeSubmission"}) {
         Int found = 0;
         for(Int e = 0; e < f.events.elms(); e++)
            if(std::string(f.events[e].name.data()) == name) { found++; EXPECT_STREQ(f.events[e].status.data(), "complete") << name; }
         EXPECT_EQ(found, 1) << name;
      }
      EXPECT_TRUE(f.gpuResolved);
      EXPECT_GE(f.gpuMs, 0);
      EXPECT_TRUE(f.gpuAligned);
      // The calibration deviation is measured at run time and differs between runs, so the flag is
      // compared with the rule and not with a fixed value.
      EXPECT_EQ(f.hostAligned, f.calibrationDeviationNs <= VkRGProfile.maxCalibrationDeviationNs);
      // Both counts are unsigned, so one comparison of their sum with zero covers the two.
      EXPECT_EQ(f.missingQueries + f.incompleteEvents, 0u);
      ASSERT_EQ(f.submissions.elms(), 1);
      EXPECT_STREQ(f.submissions[0].reason.data(), "final");
      for(Int phase = 0; phase < 4; phase++) EXPECT_TRUE(f.submissions[0].phaseValid[phase]) << phase;
      EXPECT_TRUE(f.fenceWait.valid && f.acquire.valid);
      EXPECT_TRUE(f.cpuValid);
   }
   EXPECT_EQ(VkRGProfile.submit.lifecycleErrors, 0u);
   D.del();
   EXPECT_FALSE(VkRGProfile.setUp);
}

} // namespace TG
