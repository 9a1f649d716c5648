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

// Copies the origins in list order, so comparing against a vector checks the order of registration
// as well as the names. An entry with a null origin must not come in here, since a std::string is
// built from each one.
std::vector<std::string> Origins(const Memc<VkResourceTrackerClass::Entry> &list)
{
   std::vector<std::string> out;
   for(Int i = 0; i < list.elms(); i++) out.push_back(list[i].origin);
   return out;
}

class Placeholders : public Fixture::EngineDevice {
protected:
   // The placeholders go before the base class tears down, while what they were made from is still
   // there. This also runs after a test that has destroyed them already or that made just some of
   // them, so the call here meets null handles too.
   void TearDown() override
   {
      VkDestroyDummyResources();
      EngineDevice::TearDown();
   }
   // Reads the switch the way a number is read: unset or "1" gives the read-only layout, "0" gives
   // GENERAL, and so does text that is no number, because atoi returns 0 for it.
   static VkImageLayout sampledResting()
   {
      const char *const v = std::getenv("TG_VK_RT_LAYOUTS");
      return v && std::atoi(v) == 0 ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
   }
   // Each image moved out of undefined for the transfer, cleared, then into its resting layout.
   static void expectRestingLayouts()
   {
      // Three images times two barriers. The loop indexes up to entry 5, so a short list has to
      // end this function here; the calling test itself runs on.
      ASSERT_EQ(BarrierRecorder::images.size(), 6u);
      const VkImage images[] = {VkDummyImage.image, VkDummyCubeImage.image, VkDummyStorImage.image};
      // The storage image rests in GENERAL whatever the environment variable says; only the two
      // sampled images follow it.
      const VkImageLayout layouts[] = {sampledResting(), sampledResting(), VK_IMAGE_LAYOUT_GENERAL};
      for(Int i = 0; i < 3; i++)
      {
         // The barriers come in pairs per image, in creation order: for i = 1, the cube image,
         // entry 2 is the way in and entry 3 the way out.
         const VkImageMemoryBarrier2 &in = BarrierRecorder::images[size_t(2 * i)], &out = BarrierRecorder::images[size_t(2 * i + 1)];
         EXPECT_EQ(in.image, images[i]) << i;
         EXPECT_EQ(in.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED) << i;
         EXPECT_EQ(in.newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) << i;
         EXPECT_EQ(out.image, images[i]) << i;
         EXPECT_EQ(out.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) << i;
         EXPECT_EQ(out.newLayout, layouts[i]) << i;
      }
   }
};

// vkCmdClearColorImage wrapped: which image, with what, over which levels and layers.
struct ClearRecorder {
   // The colour and range are held by value, since the pointers passed to the command need not
   // outlive the call.
   struct Clear { VkImage image; VkImageLayout layout; VkClearColorValue color; VkImageSubresourceRange range; };
   static inline std::vector<Clear> clears;

   // The real function is kept twice: in the member for the destructor, and in a static for
   // Record, which has Vulkan's plain signature and so no object to ask. The static is filled
   // before the hook goes in.
   ClearRecorder() : _real(vkCmdClearColorImage) { clears.clear(); Real() = _real; vkCmdClearColorImage = &Record; }
  ~ClearRecorder() { vkCmdClearColorImage = _real; }
   ClearRecorder(const ClearRecorder &) = delete;
   ClearRecorder &operator=(const ClearRecorder &) = delete;

private:
   static PFN_vkCmdClearColorImage &Real() { static PFN_vkCmdClearColorImage f = nullptr; return f; }
   static void VKAPI_CALL Record(VkCommandBuffer commands, VkImage image, VkImageLayout layout, const VkClearColorValue *color, uint32_t count,
                                 const VkImageSubresourceRange *ranges)
   {
      // One entry per range, not per call: a call with two ranges would give two entries, and the
      // test's count of three would no longer match.
      for(uint32_t i = 0; i < count; i++) clears.push_back({image, layout, *color, ranges[i]});
      Real()(commands, image, layout, color, count, ranges);
   }
   PFN_vkCmdClearColorImage _real;
};

TEST_F(Placeholders, eachIsMadeOnceInItsRestingLayoutAndTornDownWhole)
{
   {
      // The recorders live only in this block. Their entries are checked inside it, and the
      // creation below gets a fresh recorder.
      const BarrierRecorder barriers;
      const ClearRecorder clears;
      VkCreateDummyResources();
      expectRestingLayouts();
      // Every level and layer zeroed: a missing image samples as transparent black, not as stale memory.
      ASSERT_EQ(ClearRecorder::clears.size(), 3u);
      const VkImage images[] = {VkDummyImage.image, VkDummyCubeImage.image, VkDummyStorImage.image};
      for(Int i = 0; i < 3; i++)
      {
         const ClearRecorder::Clear &c = ClearRecorder::clears[size_t(i)];
         EXPECT_EQ(c.image, images[i]) << i;
         EXPECT_EQ(c.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) << i;
         for(const uint32_t v : c.color.uint32) EXPECT_EQ(v, 0u) << i;
         EXPECT_EQ(c.range.levelCount, VK_REMAINING_MIP_LEVELS) << i;
         EXPECT_EQ(c.range.layerCount, VK_REMAINING_ARRAY_LAYERS) << i;
      }
   }
   for(const VkDummyImageRecord *r : {&VkDummyImage, &VkDummyCubeImage, &VkDummyStorImage})
      EXPECT_TRUE(r->image && r->allocation && r->view);
   EXPECT_TRUE(VkDummyBuffer && VkDummySampler);
   EXPECT_EQ(Origins(VkResourceTracker.buffers), std::vector<std::string>{"VkDummyBuffer"});
   EXPECT_EQ(Origins(VkResourceTracker.images), (std::vector<std::string>{"VkDummyImage", "VkDummyCubeImage", "VkDummyStorImage"}));

   // Kept to show that a second creation call leaves the first image in place instead of replacing
   // it.
   const VkImage image = VkDummyImage.image;
   {
      // Constructing the recorder empties the static list, so an empty list afterwards means the
      // second call recorded no image barrier at all.
      const BarrierRecorder barriers;
      VkCreateDummyResources();
      EXPECT_TRUE(BarrierRecorder::images.empty());
   }
   EXPECT_EQ(VkDummyImage.image, image);
   EXPECT_EQ(VkResourceTracker.images.elms(), 3);

   // The handles are read before the teardown because it nulls the records. The order is part of
   // the check: the three images as created, then the buffer.
   const std::vector<uint64_t> destroyed = {HandleOf(VkDummyImage.image), HandleOf(VkDummyCubeImage.image), HandleOf(VkDummyStorImage.image), HandleOf(VkDummyBuffer)};
   // Drops whatever was logged earlier, so the comparison covers this teardown alone.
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
   // Refuses only the frame pool; allocations from other pools still reach the driver, which is
   // what lets the one-shot path work.
   const AllocationRefusal refusal(VkFrameCommandPool);
   const Fixture::SubmitCounter submits;
   const BarrierRecorder barriers;
   VkCreateDummyResources();
   expectRestingLayouts();
   // One submission per image: each transition is submitted on its own, not batched with the
   // others.
   EXPECT_EQ(Fixture::SubmitCounter::count, 3);
   EXPECT_TRUE(VkDummyImage.view && VkDummyCubeImage.view && VkDummyStorImage.view && VkDummySampler);
}

TEST_F(Placeholders, aTransitionThatCannotRunDestroysItsImageAndStopsCreation)
{
   // A null pool refuses every allocation, so the one-shot path fails as well as the frame path.
   const AllocationRefusal refusal(VK_NULL_HANDLE);
   VkCreateDummyResources();
   // The buffer is there although no command buffer could be had. Creation stops at the first
   // image, so the later images and the sampler stay null, and the tracker keeps the buffer as its
   // one entry.
   EXPECT_NE(VkDummyBuffer, VK_NULL_HANDLE);
   for(const VkDummyImageRecord *r : {&VkDummyImage, &VkDummyCubeImage, &VkDummyStorImage}) EXPECT_EQ(r->image, VK_NULL_HANDLE);
   EXPECT_EQ(VkDummySampler, VK_NULL_HANDLE);
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(Origins(VkResourceTracker.buffers), std::vector<std::string>{"VkDummyBuffer"});
}

} // namespace
} // namespace TG
