#include "Graphics/RenderGraph/ImageRegistry.h"

#include "Graphics/Image/Image.h"

#include <new>

namespace TG {

namespace {

Bool SameIdentity(const VkRGRegistryRecord &r, const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   return r.image == image && r.vkImage == vkImage && r.allocation == allocation && r.width == width && r.height == height;
}

} // namespace

// Images are released from any thread until the process ends, after static destructors have
// begun: the registry is never destroyed.
VkRGImageRegistry &VkRGImageRegistry::get()
{
   alignas(VkRGImageRegistry) static Byte storage[sizeof(VkRGImageRegistry)];
   static VkRGImageRegistry *const registry = new(storage) VkRGImageRegistry;
   return *registry;
}

void VkRGImageRegistry::note(const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   const ScopedSyncLock guard(lock);
   if(VkRGRegistryRecord *const known = find(image, vkImage, allocation, width, height))
   {
      known->stale = false;
      return;
   }
   records.add({image, vkImage, allocation, width, height, false});
}

VkRGRegistryRecord *VkRGImageRegistry::find(const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   for(Int i = 0; i < records.elms(); i++)
      if(SameIdentity(records[i], image, vkImage, allocation, width, height)) return &records[i];
   return nullptr;
}

void VkRGImageRegistry::retire(const Image *image, VkImage vkImage, VmaAllocation allocation)
{
   const ScopedSyncLock guard(lock);
   if(vkImage && allocation)
   {
      Bool known = false;
      for(Int i = retired.elms(); --i >= 0;)
         if(retired[i].vkImage == vkImage && retired[i].allocation == allocation) { known = true; break; }
      if(!known) retired.add({vkImage, allocation});
   }
   for(Int i = 0; i < records.elms(); i++)
      if(records[i].image == image) records[i].stale = true;
}

void VkRGImageRegistry::takeRetired(Memc<VkRGImagePair> &pairs)
{
   const ScopedSyncLock guard(lock);
   pairs = retired;
   retired.clear();
}

void VkRGImageRegistry::clearRecords()
{
   const ScopedSyncLock guard(lock);
   records.clear();
}

void VkRGImageRegistry::reset()
{
   const ScopedSyncLock guard(lock);
   records.del();
   retired.del();
}

void VkRGRegisterImage(Memc<Image *> &list, Image *image)
{
   if(!image) return;
   for(Int i = 0; i < list.elms(); i++)
      if(list[i] == image) return;         // known to this list: the registry is not asked again
   if(image->vkImage) VkRGImageRegistry::get().note(image, image->vkImage, image->vkMemory, image->w, image->h);
   list.add(image);
}

// The graph tables are edited without the registry lock, on the recording thread.
void VkRGPurgeRetiredImages()
{
   Memc<VkRGImagePair> pairs;
   VkRGImageRegistry::get().takeRetired(pairs);
   for(Int i = 0; i < pairs.elms(); i++)
      if(pairs[i].vkImage && pairs[i].allocation) VkRGDropImagePair(pairs[i].vkImage, pairs[i].allocation);
}

// The identity, subresource, tracked-image, transient and backing tables come with the graph
// core; until then there is nothing to drop.
void VkRGDropImagePair(VkImage vkImage, VmaAllocation allocation)
{
   if(!vkImage || !allocation) return;
   VkRGDropImageState(vkImage, allocation);
   VkRGDropSubresourceStates(vkImage, allocation);
}

void VkRGDropImageState       (VkImage, VmaAllocation) {}
void VkRGDropSubresourceStates(VkImage, VmaAllocation) {}

} // namespace TG
