/*
 * Creates and destroys the placeholder buffer, images and sampler as one set held in globals.
 * VkCreateDummyResources runs CreateAll, which hands an ImageKind per image to CreateImage; that
 * allocates, tracks, clears and transitions the image, then makes its view. Each image's clear is
 * submitted and waited for before the next image is started. The buffer handle doubles as the mark
 * that the set exists, and the resource tracker is told of the buffer and the images but not of
 * the sampler.
 */
#include "Graphics/Gpu/Placeholders.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"

namespace TG {

VkBuffer           VkDummyBuffer = VK_NULL_HANDLE;
VmaAllocation      VkDummyBufferAllocation = nullptr;
VkDummyImageRecord VkDummyImage, VkDummyCubeImage, VkDummyStorImage;
VkSampler          VkDummySampler = VK_NULL_HANDLE;

namespace {

// What differs between the placeholder images. CreateAll fills it by position, so a new or moved
// field must be matched in its initialisers. The two context texts are used when the frame pool
// supplies the command buffer; the one-shot path has labels of its own.
struct ImageKind {
   CChar8           *label, *submitContext, *waitContext;
   UInt              layers;
   VkImageCreateFlags flags;
   VkImageUsageFlags usage;
   VkImageViewType   viewType;
   VkImageLayout     resting;
};

void CreateBuffer()
{
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = 256;
   info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   if(VkAsyncComputeActive()) VkShareGraphicsAndCompute(info); // both families use it while compute has a queue of its own
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_GPU_ONLY;
   if(vmaCreateBuffer(VkAllocator, &info, &memory, &VkDummyBuffer, &VkDummyBufferAllocation, nullptr) != VK_SUCCESS)
   {
      VkDummyBuffer = VK_NULL_HANDLE;
      VkDummyBufferAllocation = nullptr;
      return;
   }
   // The owner is null because the handle lives in a global here and not in a VkGpuBuffer record.
   VkResourceTracker.addBuffer(VkDummyBuffer, "VkDummyBuffer", nullptr, VkDummyBufferAllocation);
}

// Accepts a record at any stage: empty, without a view after a failed transition, or whole.
// Resetting it at the end makes a second call do nothing.
void DestroyImage(VkDummyImageRecord &record)
{
   if(record.view) vkDestroyImageView(VkLogicalDevice, record.view, nullptr);
   if(record.image)
   {
      // Untracked before it is destroyed: once the image is gone the driver may give the same
      // handle value to another image, and a late removal could then drop that newer entry.
      VkResourceTracker.removeImage(record.image);
      vmaDestroyImage(VkAllocator, record.image, record.allocation);
   }
   record = {};
}

// Zeroed (transparent black) and moved into its resting layout: a draw that samples the
// placeholder for a missing image reads defined pixels, never what the memory held before.
void ClearAndRest(VkCommandBuffer commands, const VkDummyImageRecord &record, const ImageKind &kind)
{
   VkTransitionImageLayout(commands, record.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
   const VkClearColorValue zero{};
   const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
   vkCmdClearColorImage(commands, record.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &whole);
   VkTransitionImageLayout(commands, record.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kind.resting, VK_IMAGE_ASPECT_COLOR_BIT);
}

// The clear and the move out of the undefined layout, submitted and waited for: in a command
// buffer of the frame pool, or in a one-shot transfer when none can be had there. False: the
// image stays unusable and creation stops.
Bool Transition(const VkDummyImageRecord &record, const ImageKind &kind)
{
   VkCommandBufferAllocateInfo alloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   alloc.commandPool = VkFrameCommandPool;
   alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   alloc.commandBufferCount = 1;
   VkCommandBuffer commands = VK_NULL_HANDLE;
   if(!VkFrameCommandPool || vkAllocateCommandBuffers(VkLogicalDevice, &alloc, &commands) != VK_SUCCESS)
   {
      const VkCommandBuffer once = VkBeginOneShotTransfer();
      if(!once) return false;
      ClearAndRest(once, record, kind);
      Dbl seconds = 0;
      // VkRunOneShotTransfer ends, submits, waits and frees the command buffer itself, so nothing
      // is freed on this path. The measured time is dropped.
      return VkRunOneShotTransfer(once, seconds);
   }
   VkCommandBufferBeginInfo begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
   Bool done = vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS;
   if(done)
   {
      ClearAndRest(commands, record, kind);
      VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &commands;
      // The chain stops at its first failure, so a buffer that did not end is not submitted. The
      // wait comes before the free below because Vulkan forbids freeing a command buffer that is
      // still pending.
      done = vkEndCommandBuffer(commands) == VK_SUCCESS && VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, kind.submitContext, -1, -1) &&
             VkCheckedQueueWaitIdle(kind.waitContext, -1, -1);
   }
   vkFreeCommandBuffers(VkLogicalDevice, VkFrameCommandPool, 1, &commands);
   return done;
}

// One placeholder image in its resting layout with its view; false stops creation.
Bool CreateImage(VkDummyImageRecord &record, const ImageKind &kind)
{
   VkImageCreateInfo info = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   info.flags = kind.flags;
   info.imageType = VK_IMAGE_TYPE_2D;
   info.format = VK_FORMAT_R8G8B8A8_UNORM;
   info.extent = {1, 1, 1};
   info.mipLevels = 1;
   info.arrayLayers = kind.layers;
   info.samples = VK_SAMPLE_COUNT_1_BIT;
   info.tiling = VK_IMAGE_TILING_OPTIMAL;
   info.usage = kind.usage;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   VkApplyAsyncConcurrentSharing(info);
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_GPU_ONLY;
   if(vmaCreateImage(VkAllocator, &info, &memory, &record.image, &record.allocation, nullptr) != VK_SUCCESS)
   {
      record = {};
      return true;                         // no placeholder of this kind; the others are still made
   }
   // Tracked before the transition, so that DestroyImage finds an entry to remove when the
   // transition fails.
   VkResourceTracker.addImage(record.image, kind.label);
   if(!Transition(record, kind))
   {
      DestroyImage(record);
      return false;
   }
   VkImageViewCreateInfo view = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
   view.image = record.image;
   view.viewType = kind.viewType;
   view.format = info.format;
   view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kind.layers};
   if(vkCreateImageView(VkLogicalDevice, &view, nullptr, &record.view) != VK_SUCCESS) record.view = VK_NULL_HANDLE;
   // addImage stored neither allocation nor view. They are filled in here because forceDestroy
   // frees just those images whose entry has an allocation. findImage takes no lock itself, so the
   // guard must span both the search and the writes.
   const ScopedSyncLock guard(VkResourceTracker.lock);
   if(VkResourceTrackerClass::Entry *entry = VkResourceTracker.findImage(record.image))
   {
      entry->allocation = record.allocation;
      entry->view = ULong(reinterpret_cast<uintptr_t>(record.view));
   }
   return true;
}

void CreateSampler()
{
   VkSamplerCreateInfo info = VkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
   info.magFilter = info.minFilter = VK_FILTER_NEAREST;
   info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
   info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
   info.minLod = 0;
   info.maxLod = 1;
   if(vkCreateSampler(VkLogicalDevice, &info, nullptr, &VkDummySampler) != VK_SUCCESS) VkDummySampler = VK_NULL_HANDLE;
}

// The order decides what exists after a failure. If the cube's transition fails, for example, the
// buffer and the 2D image remain while the sampler and the storage image are not made. The last
// result is ignored because nothing follows it.
void CreateAll()
{
   const VkImageLayout sampled = VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
   const VkImageUsageFlags read = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
   CreateBuffer();
   if(!CreateImage(VkDummyImage, {"VkDummyImage", "dummy-sampled-image/vkQueueSubmit", "dummy-sampled-image/vkQueueWaitIdle",
                                  1, 0, read, VK_IMAGE_VIEW_TYPE_2D, sampled})) return;
   if(!CreateImage(VkDummyCubeImage, {"VkDummyCubeImage", "dummy-cube-image/vkQueueSubmit", "dummy-cube-image/vkQueueWaitIdle",
                                      6, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, read, VK_IMAGE_VIEW_TYPE_CUBE, sampled})) return;
   CreateSampler();
   // Shaders access storage images in the general layout, so this one rests there whatever
   // VkRtLayoutsEnabled says.
   CreateImage(VkDummyStorImage, {"VkDummyStorImage", "dummy-storage-image/vkQueueSubmit", "dummy-storage-image/vkQueueWaitIdle",
                                  1, 0, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_LAYOUT_GENERAL});
}

} // namespace

void VkCreateDummyResources()
{
   if(VkDummyBuffer || !VkLogicalDevice || !VkAllocator) return;
   // Saved and put back around CreateAll, whose early returns come back here, so a failure cannot
   // leave the scope switched on for later resources.
   const Bool scope = VkConcurrentScope;
   VkSetConcurrentScope(true);             // what is made now is shared with the compute queue when async compute runs
   CreateAll();
   VkSetConcurrentScope(scope);
}

// The GPU must have finished with the placeholders before this runs. Handles are nulled as they
// go, so a repeat call finds nothing and VkCreateDummyResources can build the set again.
void VkDestroyDummyResources()
{
   if(!VkLogicalDevice) return;
   DestroyImage(VkDummyImage);
   DestroyImage(VkDummyCubeImage);
   DestroyImage(VkDummyStorImage);
   if(VkDummyBuffer)
   {
      VkResourceTracker.removeBuffer(VkDummyBuffer);
      vmaDestroyBuffer(VkAllocator, VkDummyBuffer, VkDummyBufferAllocation);
   }
   VkDummyBuffer = VK_NULL_HANDLE;
   VkDummyBufferAllocation = nullptr;
   if(VkDummySampler) vkDestroySampler(VkLogicalDevice, VkDummySampler, nullptr);
   VkDummySampler = VK_NULL_HANDLE;
}

} // namespace TG
