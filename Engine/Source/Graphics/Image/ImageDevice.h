#pragma once
// The Vulkan side of images: creation with memory from the device-memory allocator, the upload and
// download of one level's face through a staging buffer, the first layout transition. Used by the
// image's creation, lock and release; every recording and submission runs under GpuLock.
#include "Graphics/Image/Image.h"

#include <atomic>
#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

// A Vulkan image with its memory: one retry without dedicated memory, one after the device-local
// reclaim when memory ran out, then a "[VkMemory]" line and the last result.
VkResult VkCreateImage(const VkImageCreateInfo &info, const VmaAllocationCreateInfo &memory, VkImage &image, VmaAllocation &allocation,
                       VmaAllocationInfo &allocated, CChar8 *label);

extern std::atomic<Long> VkDedicatedImageBytes; // from TG_VK_DEDICATED_IMAGE_KB (unset 4096 KiB, negative 0: off); -1 until read

enum IMAGE_UPLOAD : Byte {
   IMAGE_UPLOAD_DONE,                      // recorded into the frame's uploads or run at once
   IMAGE_UPLOAD_NO_STAGING,                // no staging buffer could be had
   IMAGE_UPLOAD_NO_COMMANDS,               // no command buffer could be had, or the transfer did not run
};

Bool         ImageCreateDevice (Image &image); // the Vulkan image and its view for the image's fields
Bool         ImageCreateStaging(Image &image); // the host-visible linear image of IMAGE_STAGING
IMAGE_UPLOAD ImageUploadFace   (Image &image, Int mip, Int face, const Byte *data, ULong bytes); // laid out like that face of memory
Bool         ImageDownloadFace (const Image &image, Int mip, Int face, Byte *out, ULong bytes);
Bool         ImageInitialLayout(Image &image); // undefined to the resting layout; false when it did not run
void         ImageReleaseDevice(Image &image); // the Vulkan objects queued for destruction, the handles cleared
VkImageLayout ImageRestingLayout(const Image &image);

} // namespace TG
