/*
 * Holds back the destruction of Vulkan objects that submitted work may still use. The defer
 * functions append to one of two sets of lists, chosen by VkDeletionSlot, and retiring a slot
 * destroys what its lists have gathered. Once shutdown is flagged, objects are destroyed at once
 * instead. One lock guards the lists, so several threads can hand objects over. A slot may be
 * retired only when the GPU has finished the work that used its objects.
 */
#include "Graphics/Display/FrameSlots.h"

#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Lighting/Meshlet.h"

namespace TG {

Int               VkFrameSlot = 0;
Int               VkImageIndex = -1;
SyncLock          VkDeferredDeletionLock;
Int               VkDeletionSlot = 0;
// Atomic because Queue first reads it without the lock.
std::atomic<Bool> VkShuttingDown{false};
Memc<VkGpuBuffer *>                   VkDeferredBuffers[2];
Memc<VkDeferredAccelerationStructure> VkDeferredAccelerationStructures[2];
Memc<VkDeferredImage>                 VkDeferredImages[2];
Memc<VkSampler>                       VkDeferredSamplers[2];

namespace {

// The view goes before the image it refers to. An entry may carry a view alone, and then no image
// is touched.
void DestroyImage(const VkDeferredImage &e)
{
   if(e.view) vkDestroyImageView(VkLogicalDevice, e.view, nullptr);
   if(!e.image || !e.allocation) return;
   // Forgotten before the destruction, after which the driver may give the same handle value to a
   // new image.
   VkResourceTracker.removeImage(e.image);
   vmaDestroyImage(VkAllocator, e.image, e.allocation);
}

// The structure lies in the buffer and the buffer is bound to the memory, so they go in that
// order. The entry point is null where the extension was not loaded.
void DestroyAccelerationStructure(const VkDeferredAccelerationStructure &e)
{
   if(e.structure && vkDestroyAccelerationStructureKHR) vkDestroyAccelerationStructureKHR(VkLogicalDevice, e.structure, nullptr);
   if(e.buffer) vkDestroyBuffer(VkLogicalDevice, e.buffer, nullptr);
   if(e.memory) vkFreeMemory(VkLogicalDevice, e.memory, nullptr);
}

// Appends to VkDeletionSlot's list unless the device is shutting down; false: destroy at once.
template<typename T> Bool Queue(Memc<T> (&lists)[2], const T &element)
{
   if(VkShuttingDown) return false;
   const ScopedSyncLock guard(VkDeferredDeletionLock);
   // Tested again under the lock, to catch a shutdown flagged while this thread waited for it.
   if(VkShuttingDown) return false;
   lists[VkDeletionSlot].add(element);
   return true;
}

} // namespace

void VkDeferDestroyBuffer(VkGpuBuffer *buffer)
{
   if(!buffer) return;
   if(!Queue(VkDeferredBuffers, buffer)) VkDestroyBuffer(buffer);
}

void VkDeferDestroyImage(VkImageView view, VkImage image, VmaAllocation allocation)
{
   // A view alone is enough to go on; an image counts only together with its allocation.
   if(!view && (!image || !allocation)) return;
   const VkDeferredImage e{view, image, allocation};
   if(!Queue(VkDeferredImages, e)) DestroyImage(e);
}

void VkDeferDestroySampler(VkSampler sampler)
{
   if(!sampler) return;
   if(!Queue(VkDeferredSamplers, sampler)) vkDestroySampler(VkLogicalDevice, sampler, nullptr);
}

void VkDeferDestroyAccelerationStructure(VkAccelerationStructureKHR structure, VkBuffer buffer, VkDeviceMemory memory)
{
   if(!structure && !buffer && !memory) return;
   const VkDeferredAccelerationStructure e{structure, buffer, memory};
   if(!Queue(VkDeferredAccelerationStructures, e)) DestroyAccelerationStructure(e);
}

// Never waits: when the lock is held elsewhere it returns false and both counts stay -1. Otherwise
// they are totals over both slots.
Bool VkDeferredCounts(Int &images, Int &buffers)
{
   images = buffers = -1;
   if(!VkDeferredDeletionLock.tryLock()) return false;
   images = VkDeferredImages[0].elms() + VkDeferredImages[1].elms();
   buffers = VkDeferredBuffers[0].elms() + VkDeferredBuffers[1].elms();
   VkDeferredDeletionLock.unlock();
   return true;
}

void VkRetireFrameSlot(Int slot)
{
   Memc<VkGpuBuffer *> buffers;
   Memc<VkDeferredImage> images;
   Memc<VkSampler> samplers;
   Memc<VkDeferredAccelerationStructure> structures;
   {
      // The lists are only swapped out under the lock and destroyed after it is released, so other
      // threads can go on queueing meanwhile. The swap leaves the slot's lists empty for its next
      // use.
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      buffers.swap(VkDeferredBuffers[slot]);
      images.swap(VkDeferredImages[slot]);
      samplers.swap(VkDeferredSamplers[slot]);
      structures.swap(VkDeferredAccelerationStructures[slot]);
   }
   for(Int i = buffers.elms() - 1; i >= 0; i--) VkDestroyBuffer(buffers[i]);
   for(Int i = structures.elms() - 1; i >= 0; i--) DestroyAccelerationStructure(structures[i]);
   for(Int i = 0; i < images.elms(); i++) DestroyImage(images[i]);
   for(Int i = samplers.elms() - 1; i >= 0; i--) vkDestroySampler(VkLogicalDevice, samplers[i], nullptr);
   GpuMeshlet.retireFrameSlot(slot);
}

// Readies the globals for a new device: with the shutdown flag down, the defer functions queue
// again, starting in slot 0. The lists are not emptied here, so entries of the old device must
// have been retired while it existed.
void VkResetDeviceState()
{
   D.swapchainRebuild = false;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      VkDeletionSlot = 0;
      VkShuttingDown = false;
   }
   VkResetFaultState();
}

} // namespace TG
