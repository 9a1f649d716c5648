// The render graph's command-buffer checks over real frames on lavapipe, validation on: images
// deleted between frames, the epochs in a device-fault report, and a display deleted and made again.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/RenderGraph.h"

#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::RealDisplay;

#define EXIT_UNLESS(condition) do { if(!(condition)) { std::fprintf(stderr, "failed: %s\n", #condition); std::_Exit(1); } } while(0)

Int Drops = 0;
void CountDrop(VkImage, VmaAllocation) { Drops++; }

Int RegistryEntries()
{
   VkRGImageRegistry &registry = VkRGImageRegistry::get();
   const ScopedSyncLock guard(registry.lock);
   return registry.records.elms() + registry.retired.elms();
}

// Every frame makes a real image, registers it as a scope would and deletes it before the next
// begin; a long-lived image is registered every frame too. Nothing piles up in the registry.
TEST_F(RealDisplay, theRegistryListsAreEmptyAfterEveryBeginWhileImagesComeAndGo)
{
   ASSERT_TRUE(D.create());
   VulkanEndFrame();                      // what the creation itself released is purged at this begin
   Image kept;
   ASSERT_TRUE(kept.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
   Drops = 0;
   VkRGImagePairDropHook = CountDrop;
   for(int frame = 0; frame < 20; frame++)
   {
      Image churn;
      ASSERT_TRUE(churn.create(8 + frame, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
      Memc<Image *> used;
      VkRGRegisterImage(used, &churn);
      VkRGRegisterImage(used, &kept);
      EXPECT_EQ(RegistryEntries(), 2);
      churn.del();
      VulkanEndFrame();
      EXPECT_EQ(RegistryEntries(), 0) << "frame " << frame;
   }
   VkRGImagePairDropHook = nullptr;
   EXPECT_EQ(Drops, 20);                  // each deleted image purged once, the kept one never
   kept.del();
   D.del();
}

// (stage, epoch, submission ordinal) of every command event in the report, in recording order.
struct CommandEvent { std::string stage; unsigned long long epoch, ordinal, sequence; };

std::vector<CommandEvent> CommandEvents(const std::string &json)
{
   static const std::regex event("\"sequence\":([0-9]+),\"thread_id\":[0-9]+,\"stage\":\"(command_[a-z]+)\",\"queue\":\"[a-z]*\","
                                 "\"logical_frame\":[0-9]+,\"frame_slot\":-?[0-9]+,\"image_index\":-?[0-9]+,\"command_epoch\":([0-9]+),"
                                 "\"command_buffer\":[0-9]+,\"submission_ordinal\":([0-9]+)");
   std::vector<CommandEvent> events;
   for(auto m = std::sregex_iterator(json.begin(), json.end(), event); m != std::sregex_iterator(); ++m)
      events.push_back({(*m)[2], std::stoull((*m)[3]), std::stoull((*m)[4]), std::stoull((*m)[1])});
   std::sort(events.begin(), events.end(), [](const CommandEvent &a, const CommandEvent &b) { return a.sequence < b.sequence; });
   return events;
}

void FaultReportChild(const std::string &path)
{
   setenv("TG_VK_DEVICE_FAULT_OUT", path.c_str(), 1);
   setenv("TG_VK_DEVICE_FAULT_SELFTEST", "5", 1);
   EXIT_UNLESS(D.create());
   for(int i = 0; i < 4; i++) VulkanEndFrame();   // the fifth begin writes the report
   std::ifstream in(path);
   std::stringstream text;
   text << in.rdbuf();
   const std::vector<CommandEvent> events = CommandEvents(text.str());
   for(const CommandEvent &e : events) std::fprintf(stderr, "%s %llu ordinal=%llu\n", e.stage.c_str(), e.epoch, e.ordinal);
   // Four frames, each begun and ended in turn; the frames whose slots were waited for carry their
   // submission's ordinal on both events, rising from frame to frame.
   EXIT_UNLESS(events.size() == 8);
   for(size_t i = 0; i < events.size(); i++)
   {
      EXIT_UNLESS(events[i].stage == (i % 2 ? "command_end" : "command_begin"));
      EXIT_UNLESS(events[i].epoch == i / 2 + 1);
   }
   for(size_t i = 0; i < 4; i += 2)
   {
      EXIT_UNLESS(events[i].ordinal != 0 && events[i].ordinal == events[i + 1].ordinal);
      if(i) EXIT_UNLESS(events[i].ordinal > events[i - 2].ordinal);
   }
   D.del();
   std::_Exit(0);
}

TEST_F(RealDisplay, theDeviceFaultReportListsEachCommandEpochWithItsSubmission)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(FaultReportChild(folder / "fault.json"), ::testing::ExitedWithCode(0), "");
}

// The pre-shutdown ends the open frame's graph command buffer before the device goes, so a pass
// left open is reported once; the next display counts its command buffers from the start.
TEST_F(RealDisplay, aDisplayMadeAgainAfterDelStartsANewEpochCount)
{
   ASSERT_TRUE(D.create());
   for(int frame = 0; frame < 3; frame++) VulkanEndFrame();
   EXPECT_EQ(VkRGEpochCounter, 4u);
   const Fixture::LogLines log;
   VkRGCurrentPass.name = "Bloom";
   VkRGCurrentPass.open = true;
   D.del();
   EXPECT_EQ(log.count("[VkRG]"), 1u);
   EXPECT_TRUE(log.has("[VkRG] RG_ERR_PASS_UNBALANCED: command buffer ended inside pass 'Bloom'"));
   EXPECT_FALSE(VkRGCurrentPass.open);
   EXPECT_EQ(VkRGCounters.validationErrors, 0u); // the teardown's reset came after the report
   EXPECT_EQ(VkRGDeviceSeen, nullptr);

   ASSERT_TRUE(D.create());
   EXPECT_EQ(VkRGEpochCounter, 1u);
   EXPECT_EQ(VkRGCounters.commandBuffers, 1u);
   EXPECT_EQ(VkRGDeviceSeen, VkLogicalDevice);
   VulkanEndFrame();
   EXPECT_EQ(VkRGEpochCounter, 2u);
   EXPECT_EQ(VkRGCounters.commandBuffers, 2u);
   EXPECT_EQ(log.count("[VkRG]"), 1u);
   D.del();
}

// The switch is read at the first command buffer of a device: set later, it waits for the next one.
TEST_F(RealDisplay, theSelfTestPassesOncePerDeviceAtItsFirstCommandBuffer)
{
   unsetenv("TG_VK_RG_SELFTEST");
   const Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   setenv("TG_VK_RG_SELFTEST", "1", 1);
   for(int frame = 0; frame < 3; frame++) VulkanEndFrame();
   EXPECT_EQ(log.count("Vulkan render graph self-test"), 0u);
   D.del();
   for(size_t device = 1; device <= 2; device++)
   {
      ASSERT_TRUE(D.create());
      EXPECT_EQ(log.count("Vulkan render graph self-test: PASS cases=74"), device);
      for(int frame = 0; frame < 3; frame++) VulkanEndFrame();
      EXPECT_EQ(log.count("Vulkan render graph self-test"), device);
      D.del();
   }
   unsetenv("TG_VK_RG_SELFTEST");
   EXPECT_EQ(log.count("[VkRG]"), 0u);
}

} // namespace
} // namespace TG
