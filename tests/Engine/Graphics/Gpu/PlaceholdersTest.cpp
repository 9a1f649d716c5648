// The placeholder resources on lavapipe: what is made, the layouts it rests in, the road of a
// transition without a frame-pool command buffer, and the teardown. The ctest entry
// Placeholders.restInGeneralWithoutReadOnlyLayouts runs the first test with TG_VK_RT_LAYOUTS=0.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Gpu/ResourceTracker.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::AllocationRefusal;
using Fixture::BarrierRecorder;
using Fixture::HandleOf;

std::vector<std::string> Origins(const Memc<VkResourceTrackerClass::Entry> &list)
{
   std::vector<std::string> out;
   for(Int i = 0; i < list.elms(); i++) out.push_back(list[i].origin);
   return out;
}

class Placeholders : public Fixture::EngineDevice {
protected:
   void TearDown() override
   {
      VkDestroyDummyResources();
      EngineDevice::TearDown();
   }
   static VkImageLayout sampledResting()
   {
      const char *const v = std::getenv("TG_VK_RT_LAYOUTS");
      return v && std::atoi(v) == 0 ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
   }
   static void expectRestingLayouts()
   {
      ASSERT_EQ(BarrierRecorder::images.size(), 3u);
      const VkImage images[] = {VkDummyImage.image, VkDummyCubeImage.image, VkDummyStorImage.image};
      const VkImageLayout layouts[] = {sampledResting(), sampledResting(), VK_IMAGE_LAYOUT_GENERAL};
      for(Int i = 0; i < 3; i++)
      {
         EXPECT_EQ(BarrierRecorder::images[size_t(i)].image, images[i]) << i;
         EXPECT_EQ(BarrierRecorder::images[size_t(i)].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED) << i;
         EXPECT_EQ(BarrierRecorder::images[size_t(i)].newLayout, layouts[i]) << i;
      }
   }
};

TEST_F(Placeholders, eachIsMadeOnceInItsRestingLayoutAndTornDownWhole)
{
   {
      const BarrierRecorder barriers;
      VkCreateDummyResources();
      expectRestingLayouts();
   }
   for(const VkDummyImageRecord *r : {&VkDummyImage, &VkDummyCubeImage, &VkDummyStorImage})
      EXPECT_TRUE(r->image && r->allocation && r->view);
   EXPECT_TRUE(VkDummyBuffer && VkDummySampler);
   EXPECT_EQ(Origins(VkResourceTracker.buffers), std::vector<std::string>{"VkDummyBuffer"});
   EXPECT_EQ(Origins(VkResourceTracker.images), (std::vector<std::string>{"VkDummyImage", "VkDummyCubeImage", "VkDummyStorImage"}));

   const VkImage image = VkDummyImage.image;
   {
      const BarrierRecorder barriers;
      VkCreateDummyResources();
      EXPECT_TRUE(BarrierRecorder::images.empty());
   }
   EXPECT_EQ(VkDummyImage.image, image);
   EXPECT_EQ(VkResourceTracker.images.elms(), 3);

   const std::vector<uint64_t> destroyed = {HandleOf(VkDummyImage.image), HandleOf(VkDummyCubeImage.image), HandleOf(VkDummyStorImage.image), HandleOf(VkDummyBuffer)};
   Fixture::DestroyLog::handles.clear();
   VkDestroyDummyResources();
   EXPECT_EQ(Fixture::DestroyLog::handles, destroyed);
   for(const VkDummyImageRecord *r : {&VkDummyImage, &VkDummyCubeImage, &VkDummyStorImage})
      EXPECT_TRUE(!r->image && !r->allocation && !r->view);
   EXPECT_TRUE(!VkDummyBuffer && !VkDummyBufferAllocation && !VkDummySampler);
   EXPECT_EQ(VkResourceTracker.buffers.elms() + VkResourceTracker.images.elms(), 0);
}

TEST_F(Placeholders, withoutAFramePoolCommandBufferTheTransitionsRunAsOneShotTransfers)
{
   const AllocationRefusal refusal(VkFrameCommandPool);
   const Fixture::SubmitCounter submits;
   const BarrierRecorder barriers;
   VkCreateDummyResources();
   expectRestingLayouts();
   EXPECT_EQ(Fixture::SubmitCounter::count, 3);
   EXPECT_TRUE(VkDummyImage.view && VkDummyCubeImage.view && VkDummyStorImage.view && VkDummySampler);
}

TEST_F(Placeholders, aTransitionThatCannotRunDestroysItsImageAndStopsCreation)
{
   const AllocationRefusal refusal(VK_NULL_HANDLE);
   VkCreateDummyResources();
   EXPECT_NE(VkDummyBuffer, VK_NULL_HANDLE);
   for(const VkDummyImageRecord *r : {&VkDummyImage, &VkDummyCubeImage, &VkDummyStorImage}) EXPECT_EQ(r->image, VK_NULL_HANDLE);
   EXPECT_EQ(VkDummySampler, VK_NULL_HANDLE);
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(Origins(VkResourceTracker.buffers), std::vector<std::string>{"VkDummyBuffer"});
}

} // namespace
} // namespace TG
