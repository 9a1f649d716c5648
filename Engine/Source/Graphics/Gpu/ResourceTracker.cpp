/*
 * Keeps two lists of live Vulkan buffers and images under one lock, fed by the code that creates
 * and destroys them. Adding and removing change only the lists; the Vulkan objects are destroyed
 * by their creators, except in forceDestroy, which is for what the teardown still finds listed.
 * reportLive has to run before forceDestroy to have anything to log, because the latter empties
 * both lists.
 */
#include "Graphics/Gpu/ResourceTracker.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Misc/Log.h"

namespace TG {

VkResourceTrackerClass VkResourceTracker;

namespace {

// The round trip goes through an integer of pointer size, so it needs handle types that are
// pointers, as Vulkan's are on 64-bit targets.
template<typename H> ULong Handle(H handle) { return ULong(reinterpret_cast<uintptr_t>(handle)); }
template<typename H> H     Typed (ULong handle) { return reinterpret_cast<H>(uintptr_t(handle)); }

// The lists are oldest first, so walking backwards meets the newest match. That matters when a
// driver reuses a handle value while an older entry with it is still listed.
void RemoveNewest(Memc<VkResourceTrackerClass::Entry> &list, ULong handle)
{
   if(!handle) return;
   for(Int i = list.elms() - 1; i >= 0; i--)
      if(list[i].handle == handle) { list.remove(i, true); return; }
}

Str Origin(CChar8 *origin) { return Str(origin ? origin : "?"); }

} // namespace

Str8 VkTrackerHandleText(ULong handle)
{
   static constexpr char Hex[] = "0123456789ABCDEF";
   char text[13];
   // Digit i takes the four bits at (11 - i) * 4: the first shifts by 44, the last by 0. 0x1A2B
   // gives 000000001A2B, and the top 16 bits are dropped.
   for(Int i = 0; i < 12; i++) text[i] = Hex[(handle >> ((11 - i) * 4)) & 15];
   text[12] = 0;
   return Str8(text);
}

void VkResourceTrackerClass::addBuffer(VkBuffer buffer, CChar8 *origin, VkGpuBuffer *owner, VmaAllocation allocation)
{
   if(!buffer) return;
   const ScopedSyncLock guard(lock);
   // The origin is kept as a pointer, so the text must outlive the entry.
   buffers.add(Entry{Handle(buffer), origin, owner, allocation, 0, 0});
}

void VkResourceTrackerClass::addImage(VkImage image, CChar8 *origin)
{
   if(!image) return;
   const ScopedSyncLock guard(lock);
   images.add(Entry{Handle(image), origin, nullptr, nullptr, 0, 0});
}

// Takes no lock: the caller holds it for the search and for as long as it uses the pointer, which
// leads into the list.
VkResourceTrackerClass::Entry *VkResourceTrackerClass::findImage(VkImage image)
{
   for(Int i = images.elms() - 1; i >= 0; i--) if(images[i].handle == Handle(image)) return &images[i];
   return nullptr;
}

void VkResourceTrackerClass::removeBuffer(VkBuffer buffer) { const ScopedSyncLock guard(lock); RemoveNewest(buffers, Handle(buffer)); }
void VkResourceTrackerClass::removeImage (VkImage  image ) { const ScopedSyncLock guard(lock); RemoveNewest(images, Handle(image)); }

void VkResourceTrackerClass::forceDestroy()
{
   if(!VkLogicalDevice || !VkAllocator) return;
   const ScopedSyncLock guard(lock);
   if(buffers.elms())
   {
      LogLine(Str("[VkResourceTracker] force-destroying ") + buffers.elms() + " leaked VkBuffer(s) (user-global Mesh / GPU-resource destructors will run after main() returns)");
      for(Int i = 0; i < buffers.elms(); i++)
      {
         VkGpuBuffer *owner = buffers[i].owner;
         if(!owner) continue;
         vmaDestroyBuffer(VkAllocator, Typed<VkBuffer>(buffers[i].handle), buffers[i].allocation);
         // Nulling the owner's record keeps a destructor that runs after the device is gone from
         // seeing handles that no longer exist.
         owner->buffer = VK_NULL_HANDLE;
         owner->allocation = nullptr;
         owner->mapped = nullptr;
      }
      buffers.clear();
   }
   if(images.elms())
   {
      LogLine(Str("[VkResourceTracker] force-destroying ") + images.elms() + " leaked VkImage(s) (static/engine Image whose del() never ran before device teardown)");
      for(Int i = 0; i < images.elms(); i++)
      {
         const Entry &e = images[i];
         if(e.secondView) vkDestroyImageView(VkLogicalDevice, Typed<VkImageView>(e.secondView), nullptr);
         if(e.view) vkDestroyImageView(VkLogicalDevice, Typed<VkImageView>(e.view), nullptr);
         if(e.allocation) vmaDestroyImage(VkAllocator, Typed<VkImage>(e.handle), e.allocation);
      }
      images.clear();
   }
}

void VkResourceTrackerClass::reportLive()
{
   const ScopedSyncLock guard(lock);
   if(!buffers.elms() && !images.elms()) return;
   LogLine(Str("[VkResourceTracker] === LIVE AT SHUTDOWN: ") + buffers.elms() + " VkBuffer, " + images.elms() + " VkImage ===");
   for(Int i = 0; i < buffers.elms(); i++)
      LogLine(Str("[VkResourceTracker] BUFFER 0x") + VkTrackerHandleText(buffers[i].handle) + " origin=" + Origin(buffers[i].origin));
   for(Int i = 0; i < images.elms(); i++)
      LogLine(Str("[VkResourceTracker] IMAGE  0x") + VkTrackerHandleText(images[i].handle) + " origin=" + Origin(images[i].origin));
}

} // namespace TG
