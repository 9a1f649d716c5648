/*
 * Gives an Image its Vulkan side: image, memory and view, the transfer of single faces through
 * staging buffers, and the release of the handles. Creation leaves the image in the undefined
 * layout; ImageInitialLayout or a first upload then brings it to its resting layout.
 * Image::vkLayout records the layout that the next transition starts from, so code that moves an
 * image elsewhere must bring it back or update that field. Uploads, downloads and the initial
 * transition hold D.GpuLock while they record and submit. Created images are entered in the
 * resource tracker before their view exists, and the record is completed afterwards.
 */
#include "Graphics/Image/ImageDevice.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/MemoryReclaim.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

// Smallest estimated size in bytes that asks for a dedicated allocation: -1 until first needed, 0
// for no dedicated requests.
std::atomic<Long> VkDedicatedImageBytes{-1};

namespace {

constexpr UInt HeapsCounted       = 16;    // heaps whose blocks count against the cut-off
constexpr UInt DedicatedBlockCap  = 2500;  // blocks after which dedicated requests stop: drivers limit allocations

Int AtLeast1(const Int v) { return v < 1 ? 1 : v; }

// Reads the setting on first use. Without the variable the threshold is 4096 KiB, or 4194304
// bytes; zero or a negative number turns dedicated requests off.
ULong DedicatedThreshold()
{
   Long bytes = VkDedicatedImageBytes.load();
   if(bytes >= 0) return ULong(bytes);
   CChar8 *const text = Platform::GetEnv("TG_VK_DEDICATED_IMAGE_KB");
   const Long kib = text ? TextToInt(text) : 4096;
   // Stores only if the value is still the one loaded above, so a threshold set meanwhile by
   // another thread wins; the reload below returns whichever was kept.
   VkDedicatedImageBytes.compare_exchange_strong(bytes, kib > 0 ? kib * 1024 : 0);
   return ULong(VkDedicatedImageBytes.load());
}

// Memory blocks already allocated in the first heaps, from the allocator's counters.
UInt AllocatedBlocks()
{
   VkPhysicalDeviceMemoryProperties memory{};
   vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &memory);
   VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
   vmaGetHeapBudgets(VkAllocator, budgets);
   UInt blocks = 0;
   for(UInt i = 0; i < memory.memoryHeapCount && i < HeapsCounted; i++) blocks += budgets[i].statistics.blockCount;
   return blocks;
}

// The estimate is layers x depth x height x width x 4 bytes, a third more with mips.
Bool WantsDedicated(const VkImageCreateInfo &info)
{
   const ULong threshold = DedicatedThreshold();
   if(!threshold) return false;
   // The first factor is widened so the product is formed in 64 bits. A single-level 1024 x 1024
   // image gives 4194304 and just meets the default threshold, while 512 x 512 with mips gives
   // about 1.4 million and does not.
   ULong estimate = ULong(info.arrayLayers) * info.extent.depth * info.extent.height * info.extent.width * 4;
   if(info.mipLevels > 1) estimate += estimate / 3;
   estimate *= ULong(info.samples);
   // The block count queries the device and the allocator, so it is asked only for images that are
   // large enough.
   return estimate >= threshold && AllocatedBlocks() < DedicatedBlockCap;
}

VkResult Attempt(const VkImageCreateInfo &info, const VmaAllocationCreateInfo &memory, VkImage &image, VmaAllocation &allocation, VmaAllocationInfo &allocated)
{
   // When the tick says so, the attempt fails as if device memory had run out, which sends
   // VkCreateImage through its real fallback steps.
   if(VkOomInjectTick()) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
   if(!VkAllocator) return VK_ERROR_INITIALIZATION_FAILED;
   return vmaCreateImage(VkAllocator, &info, &memory, &image, &allocation, &allocated);
}

Bool HasDepth(const IMAGE_TYPE type) { return ImageTypeInfos[type].d > 0; }

// A copy between buffer and image may name only one aspect, so depth-stencil types transfer their
// depth alone.
VkImageAspectFlags CopyAspect(const IMAGE_TYPE type) { return HasDepth(type) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT; }

// Layout transitions of a depth-stencil format cover both aspects.
VkImageAspectFlags BarrierAspect(const IMAGE_TYPE type)
{
   if(!HasDepth(type)) return VK_IMAGE_ASPECT_COLOR_BIT;
   return VK_IMAGE_ASPECT_DEPTH_BIT | (ImageTypeInfos[type].s ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
}

// Shared by upload and download, so both see the same layout of a face in the staging buffer. A
// row length or image height of 0 means tightly packed rows or slices to Vulkan.
VkBufferImageCopy FaceRegion(const Image &image, const Int mip, const Int face)
{
   Int gw, gh, gd;
   image.gpuSize(gw, gh, gd);
   UInt rowLength, imageHeight;
   image.copyRowLength(mip, rowLength, imageHeight);
   VkBufferImageCopy region{};
   region.bufferRowLength = rowLength;
   region.bufferImageHeight = imageHeight;
   // Only cubes have more than one layer; for other modes the face number is ignored.
   region.imageSubresource = {CopyAspect(image.hwType), UInt(mip), UInt(IsCubeMode(image.mode) ? face : 0), 1};
   // Small levels shift down to 0 on the shorter side, but an extent must be at least 1: level 3
   // of a 16 x 4 image is 2 x 1.
   region.imageExtent = {UInt(AtLeast1(gw >> mip)), UInt(AtLeast1(gh >> mip)), UInt(AtLeast1(gd >> mip))};
   return region;
}

// A staging buffer of the size, or null (sizes past what one buffer holds included).
VkGpuBuffer *Staging(const ULong bytes)
{
   // The pool takes its size as an Int, so larger requests must be turned away before the cast.
   if(!bytes || bytes > ULong(INT_MAX_)) return nullptr;
   VkGpuBuffer *staging = VkStagingPool::get(Int(bytes));
   if(staging && !staging->mapped) VkStagingPool::release(staging);
   return staging;
}

// Records the copy between two transitions, so the image is back in its resting layout once the
// commands have run. from must be the layout the image has at that point of execution; an
// undefined one lets the driver drop the existing contents.
void RecordUpload(VkCommandBuffer commands, const Image &image, VkImageLayout from, const VkBufferImageCopy &region, VkBuffer source)
{
   const VkImageAspectFlags aspect = BarrierAspect(image.hwType);
   VkTransitionImageLayout(commands, image.vkImage, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, aspect);
   vkCmdCopyBufferToImage(commands, source, image.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
   VkTransitionImageLayout(commands, image.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, ImageRestingLayout(image), aspect);
}

CChar8 *TrackerLabel(const IMAGE_MODE mode)
{
   switch(mode) {
      case IMAGE_2D:         return "Image::createEx(2D)";
      case IMAGE_RT:         return "Image::createEx(RT)";
      case IMAGE_RT_CUBE:    return "Image::createEx(RTC)";
      case IMAGE_DS:         return "Image::createEx(DS)";
      case IMAGE_SHADOW_MAP: return "Image::createEx(SHM)";
      case IMAGE_3D:         return "Image::createEx(3D)";
      case IMAGE_CUBE:       return "Image::createEx(C)";
      default:               return "Image::createEx(?)";
   }
}

// The sRGB or linear twin of a type, IMAGE_NONE when it has none.
IMAGE_TYPE GammaTwin(const IMAGE_TYPE type)
{
   // The type helper only leads from sRGB to linear, so the other direction is found by searching
   // for an sRGB type that maps to this one.
   if(IsSRGB(type)) return ImageTypeExcludeSRGB(type);
   for(Int t = 1; t < IMAGE_TYPES; t++)
      if(IsSRGB(IMAGE_TYPE(t)) && ImageTypeExcludeSRGB(IMAGE_TYPE(t)) == type) return IMAGE_TYPE(t);
   return IMAGE_NONE;
}

VkImageUsageFlags Usage(const Image &image)
{
   // Transfers are allowed for every mode, because ImageUploadFace and ImageDownloadFace copy into
   // and out of the image.
   VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
   // Plain textures stop here; the remaining modes are drawn to and need an attachment bit.
   if(image.mode == IMAGE_2D || image.mode == IMAGE_3D || image.mode == IMAGE_CUBE) return usage;
   const Bool depth = HasDepth(image.hwType);
   usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
   const VkFormat format = VkFormat(ImageTypeInfos[image.hwType].format);
   // Asked only where the format supports it, since creating an image with an unsupported usage is
   // invalid.
   if(image.mode == IMAGE_RT && !depth && format && VkFormatSupportsStorage(format)) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
   return usage;
}

// The tracker's record of a created image completed with its allocation and view.
void CompleteTrackerRecord(VkImage vkImage, VmaAllocation allocation, VkImageView view)
{
   // The entry found is a pointer into the tracker, so the lock is held until both fields are
   // written.
   const ScopedSyncLock guard(VkResourceTracker.lock);
   if(VkResourceTrackerClass::Entry *const entry = VkResourceTracker.findImage(vkImage))
   {
      entry->allocation = allocation;
      entry->view = ULong(reinterpret_cast<uintptr_t>(view));
   }
}

// The image's Vulkan image and memory, undefined in layout and listed in the tracker.
Bool CreateTracked(Image &image, const VkImageCreateInfo &info, const VmaAllocationCreateInfo &memory, CChar8 *label, CChar8 *origin)
{
   VmaAllocationInfo allocated{};
   VkImage vkImage = VK_NULL_HANDLE;
   VmaAllocation allocation = nullptr;
   if(VkCreateImage(info, memory, vkImage, allocation, allocated, label) != VK_SUCCESS) return false;
   // The handles go into the record at once, so ImageReleaseDevice can still hand them over if a
   // later step such as the view fails.
   image.vkImage = vkImage;
   image.vkMemory = allocation;
   image.vkLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   VkResourceTracker.addImage(vkImage, origin);
   return true;
}

} // namespace

// Tries up to three times: as asked, then without a dedicated allocation, then once more after
// device memory was reclaimed. Only the final failure is logged.
VkResult VkCreateImage(const VkImageCreateInfo &info, const VmaAllocationCreateInfo &memory, VkImage &image, VmaAllocation &allocation,
                       VmaAllocationInfo &allocated, CChar8 *label)
{
   VmaAllocationCreateInfo asked = memory;
   VkResult r = Attempt(info, asked, image, allocation, allocated);
   // Any error leads here, not just lack of memory, because an ordinary shared block may still
   // serve.
   if(r != VK_SUCCESS && (asked.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT))
   {
      asked.flags &= ~VkFlags(VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT);
      r = Attempt(info, asked, image, allocation, allocated);
   }
   // Reclaiming helps only when device memory ran out, and the retry is made only if it reports
   // success. By now the dedicated flag is gone from asked.
   if(r == VK_ERROR_OUT_OF_DEVICE_MEMORY && VkReclaimDeviceLocal(label)) r = Attempt(info, asked, image, allocation, allocated);
   if(r != VK_SUCCESS)
   {
      // Callers get null handles on failure, never values left by an attempt.
      image = VK_NULL_HANDLE;
      allocation = nullptr;
      LogLine(Str("[VkMemory] ") + label + " allocation failed: result=" + Int(r) + ", " + UInt(info.extent.width) + "x" + UInt(info.extent.height) +
              " format=" + Int(info.format) + " mips=" + UInt(info.mipLevels) + " layers=" + UInt(info.arrayLayers));
   }
   return r;
}

VkImageLayout ImageRestingLayout(const Image &image) { return VkRestingLayout(HasDepth(image.hwType)); }

// Creates an optimally tiled image in device memory with a view over all its levels and layers. On
// failure, whatever was made stays in the record for ImageReleaseDevice.
Bool ImageCreateDevice(Image &image)
{
   const ImageTypeInfo &row = ImageTypeInfos[image.hwType];
   if(!row.format) return false;           // a type that exists only in system memory
   const VkFormat format = VkFormat(row.format);
   const Bool cube = image.mode == IMAGE_CUBE || image.mode == IMAGE_RT_CUBE;
   const Bool volume = image.mode == IMAGE_3D;
   Int gw, gh, gd;
   image.gpuSize(gw, gh, gd);

   VkImageCreateInfo info = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   info.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
   // Vulkan allows a cube view only on an image made with this flag and at least six layers.
   info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
   info.format = format;
   // Only volumes have a depth here; cube faces are layers instead.
   info.extent = {UInt(gw), UInt(gh), volume ? UInt(gd) : 1u};
   info.mipLevels = image.mips;
   info.arrayLayers = cube ? 6 : 1;
   info.samples = VK_SAMPLE_COUNT_1_BIT;
   info.tiling = VK_IMAGE_TILING_OPTIMAL;
   info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   info.usage = Usage(image);
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

   // Render targets with a gamma twin can get a view of the twin's format later.
   VkFormat formats[2] = {format, VK_FORMAT_UNDEFINED};
   // info.pNext will point at this list and the list at formats, so both must live until
   // CreateTracked returns.
   VkImageFormatListCreateInfo list = VkInfo<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
   const IMAGE_TYPE twin = GammaTwin(image.hwType);
   if((image.mode == IMAGE_RT || image.mode == IMAGE_RT_CUBE) && twin != IMAGE_NONE && ImageTypeInfos[twin].format)
   {
      formats[1] = VkFormat(ImageTypeInfos[twin].format);
      // The mutable flag alone would permit views of any compatible format; the list narrows that
      // to the two really used, which lets the driver keep more of its optimisations.
      info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
      list.viewFormatCount = 2;
      list.pViewFormats = formats;
      info.pNext = &list;
   }
   VkApplyAsyncConcurrentSharing(info);

   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_GPU_ONLY;
   if(WantsDedicated(info)) memory.flags = VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
   if(!CreateTracked(image, info, memory, "Image::createEx", TrackerLabel(image.mode))) return false;
   const VkImage vkImage = image.vkImage;

   VkImageViewCreateInfo view = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
   view.image = vkImage;
   view.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : volume ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
   view.format = format;
   // A view that shaders sample may show only one aspect, so depth-stencil images expose their
   // depth.
   view.subresourceRange = {CopyAspect(image.hwType), 0, image.mips, 0, info.arrayLayers};
   VkImageView created = VK_NULL_HANDLE;
   if(vkCreateImageView(VkLogicalDevice, &view, nullptr, &created) != VK_SUCCESS) return false;
   image.vkView = created;
   CompleteTrackerRecord(vkImage, image.vkMemory, created);
   return true;
}

// A linear, permanently mapped image in host memory that the CPU can address directly. It takes
// part only in transfers, so it has one layer and no view, and its tracker record is completed
// with a null one.
Bool ImageCreateStaging(Image &image)
{
   const ImageTypeInfo &row = ImageTypeInfos[image.hwType];
   if(!row.format) return false;
   Int gw, gh, gd;
   image.gpuSize(gw, gh, gd);
   VkImageCreateInfo info = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   info.imageType = VK_IMAGE_TYPE_2D;
   info.format = VkFormat(row.format);
   info.extent = {UInt(gw), UInt(gh), 1};
   info.mipLevels = image.mips;
   info.arrayLayers = 1;
   info.samples = VK_SAMPLE_COUNT_1_BIT;
   info.tiling = VK_IMAGE_TILING_LINEAR;
   info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_CPU_ONLY;
   memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
   if(!CreateTracked(image, info, memory, "Image::createEx(staging)", "Image::createEx(staging)")) return false;
   CompleteTrackerRecord(image.vkImage, image.vkMemory, VK_NULL_HANDLE);
   return true;
}

// Copies the bytes to a staging buffer, then records into the frame's upload commands if there are
// any, or else runs a transfer of its own and waits for it. data is not needed after the return.
IMAGE_UPLOAD ImageUploadFace(Image &image, const Int mip, const Int face, const Byte *data, const ULong bytes)
{
   const ScopedSyncLock guard(D.GpuLock);
   if(!VkLogicalDevice || !image.vkImage) return IMAGE_UPLOAD_NO_COMMANDS;
   VkGpuBuffer *staging = Staging(bytes);
   if(!staging) return IMAGE_UPLOAD_NO_STAGING;
   std::memcpy(staging->mapped, data, size_t(bytes));
   // Mapped memory need not be coherent, so the written bytes are flushed before the GPU reads
   // them.
   vmaFlushAllocation(VkAllocator, staging->allocation, 0, VkDeviceSize(bytes));
   const VkBufferImageCopy region = FaceRegion(image, mip, face);
   const VkImageLayout resting = ImageRestingLayout(image);

   if(const VkCommandBuffer uploads = VkGetUploadCommandBuffer())
   {
      // If the touch call returns true, the transition starts from the recorded layout; otherwise
      // it starts from the resting one, in which RecordUpload leaves an image.
      const VkImageLayout from = VkUploadTouchImage(image.vkImage, uploads) ? VkImageLayout(image.vkLayout) : resting;
      RecordUpload(uploads, image, from, region, staging->buffer);
      // The GPU reads the buffer only when the commands run, so it is handed to the frame slot
      // instead of being released here.
      VkFrameSlotStates[VkFrameSlot].pendingStaging.add(staging);
      // Set at recording, before the commands run, so that whatever is recorded next starts from
      // the layout this upload will leave.
      image.vkLayout = resting;
      return IMAGE_UPLOAD_DONE;
   }
   const VkCommandBuffer once = VkBeginOneShotTransfer();
   Bool done = false;
   if(once)
   {
      RecordUpload(once, image, VkImageLayout(image.vkLayout), region, staging->buffer);
      Dbl wait = 0;
      done = VkRunOneShotTransfer(once, wait);
      if(done) VkCountSyncUpload(wait);
   }
   // The one-shot transfer has been run or was never started, so the buffer can go back on both
   // paths.
   VkStagingPool::release(staging);
   if(!done) return IMAGE_UPLOAD_NO_COMMANDS;
   // Changed only on success; after a failure the record still names the old layout.
   image.vkLayout = resting;
   return IMAGE_UPLOAD_DONE;
}

Bool ImageDownloadFace(const Image &image, const Int mip, const Int face, Byte *out, const ULong bytes)
{
   const ScopedSyncLock guard(D.GpuLock);
   if(!VkLogicalDevice || !image.vkImage) return false;
   VkFlushPendingUploads();                // what earlier uploads of the frame wrote is read back
   VkGpuBuffer *staging = Staging(bytes);
   if(!staging) return false;
   const VkBufferImageCopy region = FaceRegion(image, mip, face);
   // Padding between rows or slices is not written by the copy, and a pooled buffer may still hold
   // bytes of an earlier transfer.
   if(region.bufferRowLength || region.bufferImageHeight)
   {
      std::memset(staging->mapped, 0, size_t(bytes)); // the padding of the layout reads as zeros
      vmaFlushAllocation(VkAllocator, staging->allocation, 0, VkDeviceSize(bytes));
   }
   const VkCommandBuffer once = VkBeginOneShotTransfer();
   if(!once)
   {
      VkStagingPool::release(staging);
      return false;
   }
   const VkImageAspectFlags aspect = BarrierAspect(image.hwType);
   // The image is const, so its record cannot follow a change: the commands must return it to the
   // layout they found.
   const VkImageLayout held = VkImageLayout(image.vkLayout);
   VkTransitionImageLayout(once, image.vkImage, held, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, aspect);
   vkCmdCopyImageToBuffer(once, image.vkImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, 1, &region);
   // Vulkan does not allow a transition into the undefined layout, so GENERAL takes its place.
   VkTransitionImageLayout(once, image.vkImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, held == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_GENERAL : held, aspect);
   const Bool done = VkFinishDownload(once, *staging, out, Long(bytes));
   VkStagingPool::release(staging);
   return done;
}

// Moves a new image out of the undefined layout so that later users find it resting, even if
// nothing was uploaded. It submits and waits on its own.
Bool ImageInitialLayout(Image &image)
{
   // Nothing to do for an image that already has a layout; without a transfer pool the image stays
   // undefined and this still counts as success.
   if(image.vkLayout != VK_IMAGE_LAYOUT_UNDEFINED || !VkTransferCommandPool) return true;
   const ScopedSyncLock guard(D.GpuLock);
   const VkCommandBuffer commands = VkBeginOneShotTransfer();
   if(!commands) return false;
   const VkImageLayout resting = ImageRestingLayout(image);
   VkTransitionImageLayout(commands, image.vkImage, VK_IMAGE_LAYOUT_UNDEFINED, resting, BarrierAspect(image.hwType));
   Bool done = vkEndCommandBuffer(commands) == VK_SUCCESS;
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   submit.commandBufferCount = 1;
   submit.pCommandBuffers = &commands;
   // A Vulkan queue must not be used from two threads at once, so the submit worker is drained
   // before this direct submit. Each step runs only if the one before succeeded.
   done = done && VkSubmitWorker.drain("image initial-layout transition") &&
          VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, "image-initial-layout/vkQueueSubmit", -1, -1) &&
          VkCheckedQueueWaitIdle("image-initial-layout/vkQueueWaitIdle", -1, -1);
   // Comes after the wait, because a command buffer must not be freed while the GPU may still
   // execute it.
   vkFreeCommandBuffers(VkLogicalDevice, VkTransferCommandPool, 1, &commands);
   if(done) image.vkLayout = resting;
   return done;
}

// Hands the handles to deferred destruction and clears the record in any case, so the image can be
// created again.
void ImageReleaseDevice(Image &image)
{
   // Without an allocation of its own the image handle is withheld and null is passed in its
   // place, while the view is still handed over.
   if(VkLogicalDevice) VkDeferDestroyImage(image.vkView, image.vkMemory ? image.vkImage : VK_NULL_HANDLE, image.vkMemory);
   image.vkImage = nullptr;
   image.vkView = nullptr;
   image.vkMemory = nullptr;
   image.vkLayout = VK_IMAGE_LAYOUT_UNDEFINED;
}

} // namespace TG
