#pragma once
// The one place where engine images and the Vulkan handles the render graph tracks meet. A record
// remembers which engine image was seen with which Vulkan image, allocation and extent during the
// current command buffer; retiring an image marks its records stale and keeps its handle pair until
// the next command-buffer begin purges the graph state that still names it, so a handle value the
// driver reuses never inherits an old image's layouts.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

namespace TG {

struct Image;

struct VkRGRegistryRecord {                // identity: the first five fields
   const Image  *image;                    // never dereferenced through the record
   VkImage       vkImage;
   VmaAllocation allocation;
   Int           width, height;            // the image's size, not its padded size
   Bool          stale;                    // the image was retired since this identity was registered
};

struct VkRGImagePair {                     // an image's identity pair throughout the graph
   VkImage       vkImage;
   VmaAllocation allocation;
};

struct VkRGImageRegistry {
   SyncLock                 lock;          // guards both lists; re-entrant, so a holder may call find
   Memc<VkRGRegistryRecord> records;       // images seen since the current command buffer began
   Memc<VkRGImagePair>      retired;       // pairs retired since the last purge, each once

   static VkRGImageRegistry &get();        // made on first use, lives until the process ends

   void                note   (const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height); // a live record of that identity
   VkRGRegistryRecord *find   (const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height); // stale or not, null when absent; lock held by the caller
   void                retire (const Image *image, VkImage vkImage, VmaAllocation allocation); // the image is about to lose its Vulkan objects
   void                takeRetired(Memc<VkRGImagePair> &pairs); // the retired list handed over and emptied
   void                clearRecords();     // every command-buffer begin
   void                reset  ();          // device change: both lists emptied and released
};

// Puts the image on the caller's list (a tracked image's engine images, a pass's bound targets)
// once; an image with a Vulkan image also gets a live registry record of its current identity.
// A null image, or one the list already holds, changes nothing.
void VkRGRegisterImage        (Memc<Image *> &list, Image *image);
void VkRGPurgeRetiredImages   ();          // the begin check on an unchanged device: graph state of every retired pair dropped
void VkRGDropImagePair        (VkImage vkImage, VmaAllocation allocation); // identity, subresource states, tracked images, transients, backings; nothing for a null handle
void VkRGDropImageState       (VkImage vkImage, VmaAllocation allocation); // the pair's last identity record
void VkRGDropSubresourceStates(VkImage vkImage, VmaAllocation allocation); // every subresource state of the pair

using VkRGPairDropObserver = void (*)(VkImage vkImage, VmaAllocation allocation);
extern VkRGPairDropObserver VkRGImagePairDropHook; // sees every pair VkRGDropImagePair drops; null outside tests

} // namespace TG
