/*
 * Records the render targets that scopes use and looks up tracked images by linear search in one
 * global registry. note and reset take the lock themselves, while the find methods rely on the
 * caller holding it. The pointers these return lead into the lists, so they must not be kept
 * across a change to them.
 */
#include "Graphics/RenderGraph/TargetRegistry.h"

#include "Graphics/Renderer/ImageRT.h"

namespace TG {

VkRGTargetRegistryClass VkRGTargetRegistry;

void VkRGTargetRegistryClass::note(const ImageRT *target, VkImage image, VkImageView view, Int width, Int height)
{
   const ScopedSyncLock guard(lock);
   // All five fields must match, so a resized target gets a new entry. Reviving a known one leaves
   // changed alone.
   if(VkRGTargetEntry *const known = find(target, image, view, width, height))
   {
      known->live = true;
      return;
   }
   entries.add({target, image, view, width, height, true});
   changed = true;
}

VkRGTargetEntry *VkRGTargetRegistryClass::find(const ImageRT *target, VkImage image, VkImageView view, Int width, Int height)
{
   for(Int i = 0; i < entries.elms(); i++)
   {
      VkRGTargetEntry &e = entries[i];
      if(e.target == target && e.image == image && e.view == view && e.width == width && e.height == height) return &e;
   }
   return nullptr;
}

VkRGImage *VkRGTargetRegistryClass::findTracked(VkImage image)
{
   for(Int i = tracked.elms(); --i >= 0;)
      if(tracked[i].vkImage == image) return &tracked[i];
   return nullptr;
}

VkRGImage *VkRGTargetRegistryClass::findTracked(VkImage image, VmaAllocation allocation, Int width, Int height)
{
   for(Int i = tracked.elms(); --i >= 0;)
   {
      VkRGImage &t = tracked[i];
      if(t.vkImage == image && t.allocation == allocation && t.width == width && t.height == height) return &t;
   }
   return nullptr;
}

void VkRGTargetRegistryClass::reset()
{
   const ScopedSyncLock guard(lock);
   entries.del();
   tracked.del();
   trackedBuffers.del();
   changed = false;
}

} // namespace TG
