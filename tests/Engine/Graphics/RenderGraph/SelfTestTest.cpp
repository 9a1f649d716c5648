// The CPU self-test: once per device, inside the command-buffer begin between the rejected-end and
// the open-pass checks, one PASS line or one report, and the graph tables left as it found them.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Misc/Time.h"

#include "Engine/LogLines.h"
#include "GraphTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Fixture;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Both texts are compared with whole log lines, so a change in the number of self-test cases has
// to be made here and in the strict-mode pattern as well.
constexpr const char *Pass   = "Vulkan render graph self-test: PASS cases=74";
constexpr const char *Failed = "[VkRG] RG_ERR_SELF_TEST: CPU access/lifetime tests failed (cases=74)";

// An invented handle: the tests only need devices that differ from one another.
VkDevice DeviceNo(UIntPtr n) { return reinterpret_cast<VkDevice>(n); }

// The member initialisers save the globals when the fixture is built, before SetUp changes them,
// and TearDown puts them back. The environment and the access hook are cleared before the reset
// there, so nothing of a case carries over into the next.
struct SelfTest : testing::Test {
   ULong           savedEpoch  = VkCommandEpoch;
   VkCommandBuffer savedCb     = VkCurrentCommandBuffer;
   VkDevice        savedDevice = VkLogicalDevice;
   Int             savedFrame  = Time.frame;

   void SetUp() override
   {
      unsetenv("TG_VK_RG_SELFTEST");
      unsetenv("TG_VK_RG_STRICT");
      setenv("TG_NO_MSG_BOX", "1", 1);
      VkRGResetState();
      ClearGraphTables();
      VkCurrentCommandBuffer = nullptr;    // no epochs: the flight recorder stays out of it
   }
   void TearDown() override
   {
      unsetenv("TG_VK_RG_SELFTEST");
      VkRGSelfTestAccessHook = nullptr;
      VkRGResetState();
      ClearGraphTables();
      VkCommandEpoch = savedEpoch;
      VkCurrentCommandBuffer = savedCb;
      VkLogicalDevice = savedDevice;
      Time.frame = savedFrame;
   }
   static void begin()
   {
      // Steps the epoch by one and skips 0 when it wraps. Each begin is closed at once, so the
      // cases start from a balanced state.
      if(!++VkCommandEpoch) VkCommandEpoch = 1;
      VkRGCommandBegin();
      VkRGCommandEnd();
   }
};

size_t Count(const std::vector<std::string> &lines, const std::string &line)
{
   size_t n = 0;
   for(const std::string &l : lines) n += l == line;
   return n;
}

TEST_F(SelfTest, runsOncePerDeviceAndTheSwitchIsReadAtTheFirstBeginOnly)
{
   LogLines log;
   // Device 1 reads the switch while it is unset, so setting it afterwards changes nothing.
   // Devices 2 and 3 read it as on and run the test once each, which makes two PASS lines from
   // three begins.
   VkLogicalDevice = DeviceNo(1);
   begin();                                // unset: read here, and not again on this device
   setenv("TG_VK_RG_SELFTEST", "1", 1);
   begin();
   EXPECT_THAT(log.all(), IsEmpty());
   VkLogicalDevice = DeviceNo(2);          // a new device asks again
   begin();
   begin();
   VkLogicalDevice = DeviceNo(3);
   begin();
   EXPECT_THAT(log.all(), ElementsAre(Pass, Pass));
}

// After the rejected-end report of the begin and before its open-pass report.
TEST_F(SelfTest, runsBetweenTheRejectedEndAndTheOpenPassChecks)
{
   setenv("TG_VK_RG_SELFTEST", "1", 1);
   VkLogicalDevice = DeviceNo(1);
   VkRGDeviceSeen = VkLogicalDevice;       // the same device: nothing is reset before the checks
   // The count shows up in the first expected line. Together with the open pass below it gives one
   // report on either side of the PASS line, which fixes the order.
   VkRGRejectedPassEnds = 2;
   VkRGCurrentPass.name = "Bloom";
   VkRGCurrentPass.open = true;
   LogLines log;
   begin();
   EXPECT_THAT(log.all(), ElementsAre("[VkRG] RG_ERR_PASS_REJECTION_UNBALANCED: command buffer began with 2 rejected pass end(s) still pending", Pass,
                                      "[VkRG] RG_ERR_PASS_UNBALANCED: command-buffer epoch changed while pass 'Bloom' was active"));
   VkRGCurrentPass.name.clear();
}

// One text per table row, so a comparison covers the contents, the number and the order of the
// records. Of the valid rectangles only their count is kept, so a changed coordinate would not
// show.
struct Records {
   std::vector<std::string> identity, subresources;
};

Records Snapshot()
{
   Records r;
   for(Int i = 0; i < VkRGImageStates.elms(); i++)
   {
      const VkRGImageState &s = VkRGImageStates[i];
      r.identity.push_back(std::to_string(UIntPtr(s.vkImage)) + "/" + std::to_string(UIntPtr(s.allocation)) + " " + std::to_string(s.width) + "x" +
                           std::to_string(s.height) + " rects=" + std::to_string(s.validRects.elms()));
   }
   for(Int i = 0; i < VkRGSubresourceStates.elms(); i++)
   {
      const VkRGSubresourceState &s = VkRGSubresourceStates[i];
      r.subresources.push_back(std::to_string(UIntPtr(s.vkImage)) + "/" + std::to_string(UIntPtr(s.allocation)) + " a" + std::to_string(s.aspect) +
                               " m" + std::to_string(s.mip) + " l" + std::to_string(s.layer) + " layout=" + std::to_string(s.layout) +
                               " f" + std::to_string(s.flag1) + std::to_string(s.flag2) + " rects=" + std::to_string(s.validRects.elms()));
   }
   return r;
}

// Real records before and after, pass or fail; the drop hook sees only the test's own pair.
TEST_F(SelfTest, leavesTheIdentityAndSubresourceTablesAsItFoundThem)
{
   // Static, because the hook's lambda captures nothing and can still reach it. It outlives the
   // test, so it is emptied first in case the test is repeated.
   static std::vector<UIntPtr> dropped;
   dropped.clear();
   VkRGImagePairDropHook = [](VkImage image, VmaAllocation) { dropped.push_back(UIntPtr(image)); };
   // The two pairs are 0x100 with 0x101 and 0x200 with 0x201. Each gets an identity record and a
   // committed subresource state, so both tables hold something that the self-test could disturb.
   for(UIntPtr n = 1; n <= 2; n++)
   {
      VkRGImageState &s = VkRGImageStates.New();
      s.vkImage = VkNo(0x100 * n);
      s.allocation = MemoryNo(0x100 * n + 1);
      s.width = s.height = 32;
      s.validRects.Memc<PixelRect>::add({0, 0, 8, 8});
      VkRGImage image;
      image.vkImage = s.vkImage;
      image.allocation = s.allocation;
      image.width = image.height = 32;
      VkRGAtom atom;
      atom.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
      atom.layout = VK_IMAGE_LAYOUT_GENERAL;
      atom.flag1 = 1;
      image.commitSubresourceState(atom);
   }
   const Records before = Snapshot();
   for(const bool broken : {false, true})
   {
      SCOPED_TRACE(broken ? "failing" : "passing");
      // The failing round spoils one access entry by clearing its layout; the passing round runs
      // without a hook.
      VkRGSelfTestAccessHook = broken ? VkRGSelfTestAccessObserver([](VkRGImageAccess kind, VkRGImageAccessInfo &info) { if(kind == ShadingRate) info.layout = 0; }) : nullptr;
      setenv("TG_VK_RG_SELFTEST", "1", 1);
      // The test counts as done after its first run, so the flag is cleared to let the second
      // round run too.
      VkRGSelfTestDone = false;
      LogLines log;
      VkRGSelfTest();
      EXPECT_THAT(log.all(), ElementsAre(broken ? Failed : Pass));
      const Records after = Snapshot();
      EXPECT_EQ(after.identity, before.identity);
      EXPECT_EQ(after.subresources, before.subresources);
   }
   // One drop from each round. The same handle both times shows that the self-test uses a fixed
   // pair and removes it even when it fails.
   ASSERT_EQ(dropped.size(), 2u);
   EXPECT_EQ(dropped[0], dropped[1]);
   EXPECT_GT(dropped[0], UIntPtr(0x200));  // a handle of its own, none of the real ones
   EXPECT_EQ(VkRGTargetRegistry.tracked.elms(), 0);
}

TEST_F(SelfTest, oneBrokenAccessEntryGivesOneReport)
{
   // One wrong stage is enough to fail the whole run. The second begin adds no report, so a failed
   // run counts as done just like a passed one.
   VkRGSelfTestAccessHook = [](VkRGImageAccess kind, VkRGImageAccessInfo &info) { if(kind == SampledGraphics) info.stage = 0; };
   setenv("TG_VK_RG_SELFTEST", "1", 1);
   VkLogicalDevice = DeviceNo(1);
   LogLines log;
   begin();
   begin();
   EXPECT_EQ(Count(log.all(), Failed), 1u);
   EXPECT_EQ(Count(log.all(), Pass), 0u);
   EXPECT_EQ(VkRGCounters.validationErrors, 1u);
}

TEST_F(SelfTest, aFailureInStrictModeEndsTheProgram)
{
   // In this style the child starts the test program afresh and runs this test from its beginning,
   // SetUp included, up to the exit statement.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_VK_RG_SELFTEST", "1", 1);
   setenv("TG_VK_RG_STRICT", "1", 1);
   VkRGResetState();
   EXPECT_EXIT(
      {
         VkRGSelfTestAccessHook = [](VkRGImageAccess kind, VkRGImageAccessInfo &info) { if(kind == ShadingRate) info.reads = false; };
         VkRGSelfTest();
      },
      testing::ExitedWithCode(255), "Vulkan render-graph validation failed \\(RG_ERR_SELF_TEST\\): CPU access/lifetime tests failed \\(cases=74\\)");
   // TearDown clears only the self-test variable, so this one has to go before the reset there.
   unsetenv("TG_VK_RG_STRICT");
}

} // namespace
