/*
 * Ties engine images to their Vulkan handle pairs and clears the graph's tables of pairs that were
 * retired. Retiring only queues the pair and marks records stale under the registry's lock; the
 * recording thread later takes the whole queue in one step and drops each pair from the tables.
 * Registering an image records its current identity, and the records last until the next
 * command-buffer begin.
 */
#include "Graphics/RenderGraph/ImageRegistry.h"

#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/TargetRegistry.h"

#include <new>

namespace TG {

namespace {

Bool SameIdentity(const VkRGRegistryRecord &r, const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   return r.image == image && r.vkImage == vkImage && r.allocation == allocation && r.width == width && r.height == height;
}

template<typename Record> Bool Names(const Record &r, VkImage vkImage, VmaAllocation allocation)
{
   return r.vkImage == vkImage && r.allocation == allocation;
}

// From the last to the first, each element destroyed and the others kept in order.
template<typename Record> void RemoveEvery(Memc<Record> &table, VkImage vkImage, VmaAllocation allocation)
{
   // A removal shifts only entries behind i, which were already checked, so neighbours that both
   // match are both found.
   for(Int i = table.elms(); --i >= 0;)
      if(Names(table[i], vkImage, allocation)) table.remove(i, true);
}

} // namespace

// Images are released from any thread until the process ends, after static destructors have
// begun: the registry is never destroyed.
VkRGImageRegistry &VkRGImageRegistry::get()
{
   // A plain byte array has no destructor to run at exit; the pointer's initialiser constructs the
   // registry in it once, even when several threads make the first call.
   alignas(VkRGImageRegistry) static Byte storage[sizeof(VkRGImageRegistry)];
   static VkRGImageRegistry *const registry = new(storage) VkRGImageRegistry;
   return *registry;
}

void VkRGImageRegistry::note(const Image *image, VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   const ScopedSyncLock guard(lock);
   // An image that shows the same handles and size again revives its stale record instead of
   // adding a second one. A change in any of the five fields, such as a new width, adds a new
   // record beside the old one.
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
   // A pair with a null half is not queued, but the image's records still go stale below.
   if(vkImage && allocation)
   {
      Bool known = false;
      for(Int i = retired.elms(); --i >= 0;)
         if(retired[i].vkImage == vkImage && retired[i].allocation == allocation) { known = true; break; }
      if(!known) retired.add({vkImage, allocation});
   }
   // Matched by image alone: every identity the image had in this command buffer goes stale,
   // whatever handles were passed.
   for(Int i = 0; i < records.elms(); i++)
      if(records[i].image == image) records[i].stale = true;
}

void VkRGImageRegistry::takeRetired(Memc<VkRGImagePair> &pairs)
{
   const ScopedSyncLock guard(lock);
   // Copy and clear share one lock hold, so a pair retired by another thread lands either in this
   // batch or in the next, never in neither.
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
   // An image without a Vulkan image still joins the list, just without a record.
   if(image->vkImage) VkRGImageRegistry::get().note(image, image->vkImage, image->vkMemory, image->w, image->h);
   list.add(image);
}

// The graph tables are edited without the registry lock, on the recording thread.
void VkRGPurgeRetiredImages()
{
   // The local copy lets the registry's lock go before the drops take the target registry's.
   Memc<VkRGImagePair> pairs;
   VkRGImageRegistry::get().takeRetired(pairs);
   for(Int i = 0; i < pairs.elms(); i++)
      if(pairs[i].vkImage && pairs[i].allocation) VkRGDropImagePair(pairs[i].vkImage, pairs[i].allocation);
}

VkRGPairDropObserver VkRGImagePairDropHook = nullptr;

// The tracked images are the target registry's; its lock is taken alone, never inside the
// image registry's.
void VkRGDropImagePair(VkImage vkImage, VmaAllocation allocation)
{
   if(!vkImage || !allocation) return;
   // Called before the removals, so the observer still finds the pair in the tables.
   if(VkRGImagePairDropHook) VkRGImagePairDropHook(vkImage, allocation);
   VkRGDropImageState(vkImage, allocation);
   VkRGDropSubresourceStates(vkImage, allocation);
   {
      const ScopedSyncLock guard(VkRGTargetRegistry.lock);
      RemoveEvery(VkRGTargetRegistry.tracked, vkImage, allocation);
   }
   RemoveEvery(VkRGTransients, vkImage, allocation);
   RemoveEvery(VkRGBackings, vkImage, allocation);
}

void VkRGDropImageState(VkImage vkImage, VmaAllocation allocation)
{
   // Stops at the first match from the end, so one call removes at most one record, the newest.
   for(Int i = VkRGImageStates.elms(); --i >= 0;)
      if(Names(VkRGImageStates[i], vkImage, allocation)) { VkRGImageStates.remove(i, true); return; }
}

void VkRGDropSubresourceStates(VkImage vkImage, VmaAllocation allocation) { RemoveEvery(VkRGSubresourceStates, vkImage, allocation); }

} // namespace TG
