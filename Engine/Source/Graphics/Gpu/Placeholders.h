#pragma once
// Tiny placeholder resources that every empty descriptor slot points at: a buffer, a sampled 2D
// image, a sampled cube image, a storage image (each 1 x 1, RGBA8) and a nearest clamping
// sampler. Made with the device, destroyed by the display teardown; all null in between.
#include "Misc/Base.h"

#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct VkDummyImageRecord {
   VkImage       image      = VK_NULL_HANDLE;
   VmaAllocation allocation = nullptr;
   VkImageView   view       = VK_NULL_HANDLE;
};

extern VkBuffer           VkDummyBuffer;   // 256 bytes, uniform and storage
extern VmaAllocation      VkDummyBufferAllocation;
extern VkDummyImageRecord VkDummyImage;    // rests shader-read-only, or general without read-only layouts
extern VkDummyImageRecord VkDummyCubeImage; // six layers, as VkDummyImage
extern VkDummyImageRecord VkDummyStorImage; // rests general
extern VkSampler          VkDummySampler;

void VkCreateDummyResources ();            // nothing when the placeholder buffer exists; a failed transition stops at that image
void VkDestroyDummyResources();            // nothing without a device

} // namespace TG
