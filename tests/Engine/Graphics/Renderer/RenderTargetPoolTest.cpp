// The render-target pool on lavapipe: reuse of free elements, the sRGB and linear views of one
// image, formats the device refuses, eviction, the depth shortcut and the fatal texts.
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FatalText.h"
#include "RendererFixture.h"

#include <cmath>
#include <vector>

namespace TG {
namespace {

using Fixture::RendererDevice;

// Requests render targets from the renderer's pool on a real device and checks which element comes
// back, through which view, and what stays after release. A test fills an ImageRTDesc and asks
// through ImageRTPtr::find, which writes the chosen pooled format back into the desc; the test
// then compares element addresses, reference counts and the size of Renderer.rts. Clearing a
// holder frees its element but leaves it in the pool until eviction or cleaning. The fixture
// resets the candidate tables before a test and deletes the targets after it, so local holders
// must be gone by then.
class Pool : public RendererDevice {
protected:
   // Clears the element through the view it draws with, then reads its first pixel's bytes back.
   std::vector<Byte> clearAndRead(ImageRT &rt, const Flt value)
   {
      VkBufferCreateInfo info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      // Four bytes per pixel, so the helper suits 32-bit colour formats: an 8x8 target needs 256
      // bytes.
      info.size = VkDeviceSize(rt.w) * rt.h * 4;
      info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      memory.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT | VMA_ALLOCATION_CREATE_MAPPED_BIT;
      VkBuffer buffer = VK_NULL_HANDLE;
      VmaAllocation allocation = nullptr;
      VmaAllocationInfo mapping{};
      EXPECT_EQ(vmaCreateBuffer(VkAllocator, &info, &memory, &buffer, &allocation, &mapping), VK_SUCCESS);
      EXPECT_TRUE(gpu.submitOnce([&](VkCommandBuffer cb) {
         auto barrier = vkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
         // An undefined old layout lets the barrier start from whatever state the image is in; the
         // old content may be lost, which is fine because the clear overwrites it.
         barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
         barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
         barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
         barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
         barrier.image = rt.vkImage;
         barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
         vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
         auto attachment = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
         // The view decides how the clear value is encoded: an sRGB view applies the curve on
         // store, a linear one does not.
         attachment.imageView = rt.attachmentView();
         attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
         attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
         attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
         attachment.clearValue.color = {{value, value, value, 1}};
         auto rendering = vkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
         rendering.renderArea = {{0, 0}, {UInt(rt.w), UInt(rt.h)}};
         rendering.layerCount = 1;
         rendering.colorAttachmentCount = 1;
         rendering.pColorAttachments = &attachment;
         // No draw is needed between begin and end: the load operation clears the area and the
         // store operation keeps the result.
         vkCmdBeginRendering(cb, &rendering);
         vkCmdEndRendering(cb);
         barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
         barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
         barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
         barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
         vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
         VkBufferImageCopy copy{};
         copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
         copy.imageExtent = {UInt(rt.w), UInt(rt.h), 1};
         // The copy's row length and offset are zero, so rows are tightly packed and the first
         // pixel is the buffer's first four bytes.
         vkCmdCopyImageToBuffer(cb, rt.vkImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
         if(rt.vkLayout != VK_IMAGE_LAYOUT_UNDEFINED) { // back where the engine believes the image rests
            barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            barrier.newLayout = VkImageLayout(rt.vkLayout);
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
         }
      }));
      // Makes the device's writes visible to the host if the memory is not coherent.
      vmaInvalidateAllocation(VkAllocator, allocation, 0, VK_WHOLE_SIZE);
      const Byte *const mapped = static_cast<const Byte *>(mapping.pMappedData);
      // The bytes are copied out before the buffer is destroyed; without a mapping four zeros come
      // back, so a comparison fails instead of a null pointer being read.
      std::vector<Byte> bytes = mapped ? std::vector<Byte>(mapped, mapped + 4) : std::vector<Byte>(4, 0);
      vmaDestroyBuffer(VkAllocator, buffer, allocation);
      return bytes;
   }
};

TEST_F(Pool, heldElementsAreDistinctAndAFreeOneIsReusedWithoutACreate)
{
   ImageRTPtr a, b, c;
   ImageRTDesc d = desc(64, 64, IMAGE_RT_RGBA);
   ASSERT_TRUE(a.find(d));
   ASSERT_TRUE(b.find(d));
   EXPECT_NE(a.get(), b.get());
   EXPECT_EQ(d.type, IMAGE_R8G8B8A8);
   // Clearing a holder drops its pointer, so the addresses are kept first for the comparison
   // below.
   ImageRT *const first = a.get(), *const second = b.get();
   a.clear();
   b.clear();
   EXPECT_TRUE(first->discardPending);
   const Int images = trackedImages();
   ASSERT_TRUE(c.find(d));
   // Which of the two free elements is handed out is left open; the unchanged image count shows
   // that nothing was created.
   EXPECT_TRUE(c.get() == first || c.get() == second);
   EXPECT_EQ(trackedImages(), images);
   EXPECT_EQ(Renderer.rts.elms(), 2);
   EXPECT_EQ(c->refs, 1);
}

TEST_F(Pool, srgbAndLinearAsksShareOneImageThroughItsTwoViews)
{
   ImageRTPtr holder;
   ImageRTDesc linear = desc(8, 8, IMAGE_RT_RGBA), srgb = desc(8, 8, IMAGE_RT_SRGBA);
   ASSERT_TRUE(holder.find(linear));
   ImageRT *const element = holder.get();
   // The second view exists although only a linear target has been asked for so far.
   ASSERT_NE(element->twinView, VK_NULL_HANDLE);
   holder.clear();

   ASSERT_TRUE(holder.find(srgb));
   ASSERT_EQ(holder.get(), element);
   EXPECT_EQ(srgb.type, IMAGE_R8G8B8A8);   // pooled by its linear twin
   EXPECT_EQ(element->hwType, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(element->currentFormat, UInt(VK_FORMAT_R8G8B8A8_SRGB));
   // The curve gives 1.055 * 0.5^(1/2.4) - 0.055 = 0.735, times 255 is about 188; one step of
   // rounding is allowed.
   const std::vector<Byte> throughSRGB = clearAndRead(*element, 0.5f);
   EXPECT_NEAR(throughSRGB[0], 188, 1);    // linear 0.5 stored by the sRGB curve
   holder.clear();

   ASSERT_TRUE(holder.find(linear));
   ASSERT_EQ(holder.get(), element);
   EXPECT_EQ(element->hwType, IMAGE_R8G8B8A8);
   EXPECT_EQ(element->currentFormat, UInt(VK_FORMAT_R8G8B8A8_UNORM));
   const std::vector<Byte> throughLinear = clearAndRead(*element, 188 / 255.0f);
   EXPECT_EQ(throughLinear[0], throughSRGB[0]); // the linear view stores what the sRGB one read as 0.5
   EXPECT_EQ(Renderer.rts.elms(), 1);
}

TEST_F(Pool, aFormatTheDeviceCannotMakeIsForgottenAPassingFailureIsNot)
{
   ASSERT_FALSE(ImageSupported(IMAGE_F16_3, IMAGE_RT)); // lavapipe: R16G16B16_SFLOAT has no optimal-tiling features
   // Points into the live candidate table, so the read after find sees what the failed attempt
   // changed.
   const Byte *const row = Renderer.rtCandidates[0][IMAGE_RT_SRGB_P];
   ImageRTPtr first, second;
   ImageRTDesc d = desc(16, 16, IMAGE_RT_SRGB_P);
   ASSERT_TRUE(first.find(d));
   EXPECT_EQ(d.type, IMAGE_F16_4);
   EXPECT_EQ(row[0], IMAGE_F16_4);
   // The first target is still held, so this ask has to make another image and starts from the
   // shortened row.
   ASSERT_TRUE(second.find(d));
   EXPECT_EQ(second->hwType, IMAGE_F16_4);

   const Byte *const half = Renderer.rtCandidates[0][IMAGE_RT_SRGBA_H];
   ImageRTPtr passing;
   ImageRTDesc h = desc(32, 32, IMAGE_RT_SRGBA_H);
   VkOomInjectCountdown = 1;               // the F16_4 image's memory fails once
   ASSERT_TRUE(passing.find(h));
   // The ask still succeeds by falling through to the next candidate, but the row keeps its order
   // because an allocation failure says nothing about the format.
   EXPECT_EQ(passing->hwType, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(half[0], IMAGE_F16_4);        // still first for the next ask
   EXPECT_EQ(half[1], IMAGE_R8G8B8A8_SRGB);
   ImageRTPtr later;
   ASSERT_TRUE(later.find(h));
   EXPECT_EQ(later->hwType, IMAGE_F16_4);
}

TEST_F(Pool, evictionTakesTheLargestFreeElementFirstAndNeverAHeldOne)
{
   ImageRTPtr small, large, held;
   ImageRTDesc s = desc(16, 16, IMAGE_RT_RGBA), l = desc(64, 64, IMAGE_RT_RGBA), m = desc(32, 32, IMAGE_RT_RGBA);
   ASSERT_TRUE(small.find(s));
   ASSERT_TRUE(large.find(l));
   ASSERT_TRUE(held.find(m));
   // Read while the elements exist, since eviction destroys them; the real sizes may exceed width
   // * height * 4.
   const ULong largeBytes = large->memUsage(), smallBytes = small->memUsage();
   ImageRT *const kept = small.get();
   small.clear();
   large.clear();

   ULong freed = 0;
   // Asking for zero bytes evicts nothing, even with free elements at hand.
   EXPECT_EQ(Renderer.rtEvict(0, freed), 0);
   // One byte is enough to take a whole element, and the larger free one goes first.
   EXPECT_EQ(Renderer.rtEvict(1, freed), 1);
   EXPECT_EQ(freed, largeBytes);
   ASSERT_EQ(Renderer.rts.elms(), 2);
   EXPECT_TRUE(&Renderer.rts[0] == kept || &Renderer.rts[1] == kept);
   // More than the pool can give: the last free element goes and the held one stays. The freed
   // count covers this call alone and does not add to the earlier one.
   EXPECT_EQ(Renderer.rtEvict(~0ull, freed), 1);
   EXPECT_EQ(freed, smallBytes);
   ASSERT_EQ(Renderer.rts.elms(), 1);
   EXPECT_EQ(&Renderer.rts[0], held.get());
}

TEST_F(Pool, cleaningRemovesEveryFreeElementAndTheDroppedHolders)
{
   ImageRTPtr kept, dropped;
   ImageRTDesc d = desc(16, 16, IMAGE_RT_ONE);
   ASSERT_TRUE(kept.find(d));
   // The renderer's own holder keeps a target too, but cleaning lets go of it first, so of three
   // elements just the one held by the test remains.
   ASSERT_TRUE(Renderer.holders[0].find(d));
   ASSERT_TRUE(dropped.find(d));
   dropped.clear();
   Renderer.rtClean();
   EXPECT_FALSE(Renderer.holders[0]);
   ASSERT_EQ(Renderer.rts.elms(), 1);
   EXPECT_EQ(&Renderer.rts[0], kept.get());
}

TEST_F(Pool, depthAtTheMainDepthsSizeIsTheMainDepthItself)
{
   // The fixture creates no display targets, so the main depth is made by hand and both pointers
   // are set to it.
   ASSERT_TRUE(Renderer.swapchainDepth.ensureRT(64, 48, IMAGE_D32, IMAGE_DS));
   Renderer.mainDepth = Renderer.curMainDepth = &Renderer.swapchainDepth;
   ImageRTPtr depth;
   depth.getDepth(64, 48, 1);
   EXPECT_EQ(depth.get(), &Renderer.swapchainDepth);
   // The shortcut bypasses the pool, which stays empty until a different size is asked for.
   EXPECT_EQ(Renderer.rts.elms(), 0);
   depth.getDepth(32, 32, 1);
   EXPECT_NE(depth.get(), &Renderer.swapchainDepth);
   EXPECT_EQ(depth->hwType, IMAGE_D32);
   EXPECT_EQ(depth->mode, IMAGE_DS);
}

TEST(PoolDeath, fatalTextsNameTheAskAndTheSwap)
{
   // EXPECT_DEATH matches what the child process writes to stderr, so the fatal text must go
   // there.
   Fixture::FatalTextToStderr();
   // No device is brought up here, so no format can be made; get ends the program where find would
   // return false.
   EXPECT_DEATH({
      ImageRTPtr p;
      ImageRTDesc d;
      d.w = d.h = 64;
      d.rtClass = IMAGE_RT_DS_S;
      p.get(d);
   }, "Can't create Render Target 64x64 DS_S, mip_maps:1, samples:1");
   // The plain target has no image and so no second view to swap to. The pattern is a regular
   // expression, hence four backslashes in the source for one in the text.
   EXPECT_DEATH({
      ImageRT plain;
      plain.hwType = IMAGE_R8G8B8A8;
      ImageRTPtr p;
      p.setSRGB(&plain, IMAGE_R8G8B8A8_SRGB);
   }, "Can't swap RT sRGB\nFile: \"Engine\\\\Source\\\\Graphics\\\\Image RT\"\nLine: 538");
}

} // namespace
} // namespace TG
