// The bindless texture table's bookkeeping: which image holds which slot, the slots waiting for
// their frame slot to come round, the free list and the usage the texture budget asks for. Every
// descriptor write happens under the table's lock: the set is written from image, streaming and
// frame threads, and a descriptor set's updates must not overlap.
#include "Graphics/Gpu/Bindless.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/TexBudget.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Time.h"

#include <cstdint>

namespace TG {

VkBindlessTableState VkBindless;
VkBindlessWriteFunc  VkBindlessWriteHook = nullptr;

Int VkBindlessCompareImage(const Image *const &a, const Image *const &b)
{
   const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
   return x < y ? -1 : x > y;
}

namespace {

// The GPU may still read the slot in a frame in flight: it waits for the frame slot that receives
// deferred objects now, and is rewritten only when that slot begins again. Table lock held.
void RetireLocked(const UInt slot)
{
   Int frameSlot;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      frameSlot = VkDeletionSlot & 1;
   }
   VkBindless.retired[frameSlot].add(slot);
}

void NoteUse(VkBindlessEntry &entry, Image *image, const Flt factor, const Int frame)
{
   if(factor > entry.factor) entry.factor = factor;
   if(entry.lastFrame == frame) return;
   entry.lastFrame = frame;
   if(entry.listed) return;
   entry.listed = 1;
   VkBindless.usage.add(image);
}

// A slot for the entry's view; written when there is one. Table lock held.
void GiveSlot(VkBindlessEntry &entry, const VkImageView view)
{
   entry.view = view;
   entry.slot = VkBindlessAllocSlot();
   if(entry.slot) VkBindlessWrite(entry.slot, view);
}

void DropListed(const Image *image)
{
   Memc<Image *> &usage = VkBindless.usage;
   for(Int i = usage.elms(); --i >= 0;)
      if(usage[i] == image) { usage.remove(i, true); return; }
}

void DestroyTableObjects()
{
   if(VkLogicalDevice)
   {
      if(VkBindlessPool) vkDestroyDescriptorPool(VkLogicalDevice, VkBindlessPool, nullptr);
      if(VkBindlessLayout) vkDestroyDescriptorSetLayout(VkLogicalDevice, VkBindlessLayout, nullptr);
   }
   VkBindlessPool = VK_NULL_HANDLE;
   VkBindlessLayout = VK_NULL_HANDLE;
   VkBindlessSet = VK_NULL_HANDLE;
   VkBindlessEnabled = false;
}

} // namespace

Bool VkBindlessOn() { return VkBindlessEnabled && VkBindlessTableSize > 0; }

void VkBindlessWrite(const UInt slot, const VkImageView view)
{
   if(VkBindlessWriteHook) { VkBindlessWriteHook(slot, view); return; }
   if(!VkLogicalDevice || !VkBindlessSet || !view || slot >= VkBindlessTableSize) return;
   VkDescriptorImageInfo image{};
   image.imageView = view;
   image.imageLayout = VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
   VkWriteDescriptorSet write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
   write.dstSet = VkBindlessSet;
   write.dstBinding = 0;
   write.dstArrayElement = slot;
   write.descriptorCount = 1;
   write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
   write.pImageInfo = &image;
   vkUpdateDescriptorSets(VkLogicalDevice, 1, &write, 0, nullptr);
}

UInt VkBindlessAllocSlot()
{
   VkBindlessTableState &t = VkBindless;
   if(const Int n = t.freeSlots.elms())
   {
      const UInt slot = t.freeSlots[n - 1];
      t.freeSlots.removeLast();
      return slot;
   }
   if(t.nextUnused < VkBindlessTableSize) return t.nextUnused++;
   if(!t.fullReported)
   {
      t.fullReported = true;
      LogLine(Str("[Bindless] texture table full (") + VkBindlessTableSize + u") \u2014 further textures sample the dummy slot");
   }
   return 0;
}

UInt VkBindlessGetSlot(Image *const image, const Flt screenFactor)
{
   if(!VkBindlessOn() || !image || !image->vkView) return 0;
   const VkImageView view = image->vkView;
   VkBindlessTableState &t = VkBindless;
   const ScopedSyncLock guard(t.lock);
   const Int frame = Time.frame;
   if(VkBindlessEntry *const entry = t.entries.find(image))
   {
      if(t.usageTracking) NoteUse(*entry, image, screenFactor, frame);
      if(entry->view == view && entry->slot) return entry->slot;
      if(entry->slot) RetireLocked(entry->slot);
      GiveSlot(*entry, view);
      return entry->slot;
   }
   VkBindlessEntry &entry = *t.entries.get(image);
   entry.lastFrame = frame;
   entry.factor = screenFactor;
   entry.listed = 0;
   GiveSlot(entry, view);
   TexBudgetRegister(image, frame);        // takes the budget's lock inside the table's, while the budget runs
   if(t.usageTracking)
   {
      entry.listed = 1;
      t.usage.add(image);
   }
   return entry.slot;
}

Bool VkBindlessUpdateView(Image *const image, const VkImageView oldView, const VkImageView newView)
{
   if(!image || oldView == newView || !VkBindlessOn()) return false;
   const ScopedSyncLock guard(VkBindless.lock);
   VkBindlessEntry *const entry = VkBindless.entries.find(image);
   if(!entry || entry->view != oldView) return false;
   const UInt before = entry->slot;
   if(before) RetireLocked(before);
   entry->view = newView;
   entry->slot = 0;
   if(newView) GiveSlot(*entry, newView);
   return before && entry->slot;
}

void VkBindlessGatherUsage(Memc<Image *> &images, Memc<Int> &lastFrames, Memc<Flt> &factors)
{
   images.clear();
   lastFrames.clear();
   factors.clear();
   if(!VkBindlessOn()) return;
   VkBindlessTableState &t = VkBindless;
   const ScopedSyncLock guard(t.lock);
   for(Int i = 0; i < t.usage.elms(); i++)
   {
      VkBindlessEntry *const entry = t.entries.find(t.usage[i]);
      if(!entry) continue;
      images.add(t.usage[i]);
      lastFrames.add(entry->lastFrame);
      factors.add(entry->factor);
      entry->factor = 0;
      entry->listed = 0;
   }
   t.usage.clear();
}

void VkBindlessSetUsageTracking(const Bool on)
{
   if(!VkBindlessOn()) return;
   const ScopedSyncLock guard(VkBindless.lock);
   VkBindless.usageTracking = on;
}

void VkBindlessRelease(const Image &image)
{
   // The budget's own tests run it without a table: its entry still goes with the image.
   if(!VkBindlessOn()) { if(TexBudgetActive()) TexBudgetForget(&image); return; }
   VkBindlessTableState &t = VkBindless;
   const ScopedSyncLock guard(t.lock);
   const Int at = t.entries.findIndex(&image);
   if(at >= 0)
   {
      const VkBindlessEntry &entry = t.entries[at];
      if(entry.slot) RetireLocked(entry.slot);
      // A new image at this address must not find itself listed twice.
      if(entry.listed) DropListed(&image);
      t.entries.removeAt(at);
   }
   if(TexBudgetActive()) TexBudgetForget(&image); // under TexBudgetLock, inside the table's lock
}

Int VkBindlessImageCount()
{
   if(!VkBindlessOn()) return 0;
   const ScopedSyncLock guard(VkBindless.lock);
   return VkBindless.entries.elms();
}

void VkBindlessRetireSlot(const Int frameSlot)
{
   if(!VkBindlessOn()) return;
   VkBindlessTableState &t = VkBindless;
   const ScopedSyncLock guard(t.lock);
   Memc<UInt> &list = t.retired[frameSlot & 1];
   for(Int i = list.elms(); --i >= 0;)
   {
      VkBindlessWrite(list[i], VkDummyImage.view);
      t.freeSlots.add(list[i]);
   }
   list.clear();
}

void VkBindlessCreated()
{
   if(!VkBindlessOn()) return;
   const ScopedSyncLock guard(VkBindless.lock);
   VkBindlessWrite(0, VkDummyImage.view);
}

void VkBindlessDestroy()
{
   VkBindlessTableState &t = VkBindless;
   {
      const ScopedSyncLock guard(t.lock);
      t.usageTracking = false;
   }
   // The budget only runs beside a table: its reload slots, registry, lists, counters and this
   // thread's reload values go first, outside the table's lock (freeing a slot releases an image).
   TexBudgetDeactivate();
   DestroyTableObjects();
   const ScopedSyncLock guard(t.lock);
   t.entries.del();
   t.freeSlots.clear();
   t.usage.clear();
   for(Memc<UInt> &list : t.retired) list.clear();
   t.nextUnused = 1;
}

void VkBindlessFullLogReset()
{
   const ScopedSyncLock guard(VkBindless.lock);
   VkBindless.fullReported = false;
}

} // namespace TG
