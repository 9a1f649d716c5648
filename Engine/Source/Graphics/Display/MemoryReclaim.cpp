/*
 * Measures device-local usage, retires the frame slot that is not current, evicts pooled render
 * targets, then measures again to judge the gain. The deferred-deletion lock is held only to read
 * the slot number and list sizes, not during the fence wait or the retirement.
 */
#include "Graphics/Display/MemoryReclaim.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/MemoryWatch.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

namespace TG {

VkReclaimFunc VkReclaimDeviceLocalCall = nullptr;

namespace {

constexpr ULong MiB = 1048576;
thread_local Bool InsideReclaim = false;

Int DeferredObjects(const Int slot)       // deferred-destruction lock held
{
   return VkDeferredBuffers[slot].elms() + VkDeferredImages[slot].elms() + VkDeferredSamplers[slot].elms() + VkDeferredAccelerationStructures[slot].elms();
}

} // namespace

Bool VkReclaimDeviceLocal(CChar8 *label)
{
   if(VkReclaimDeviceLocalCall) return VkReclaimDeviceLocalCall(label);
   if(!VkLogicalDevice || !VkAllocator || VkDevicePoisoned || VkShuttingDown || InsideReclaim) return false;
   // Set after the guards and cleared at the one exit below; a return added in between would make
   // this thread refuse every later reclaim.
   InsideReclaim = true;
   ULong before = 0, budget = 0;
   VkDeviceLocalUsage(before, budget);

   Int current;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      current = VkDeletionSlot;
   }
   Int flushed = 0, busy = 0;
   for(Int slot = 0; slot < 2; slot++)
   {
      if(slot == current || !VkFrameFences[slot]) continue;
      // A plain wait: a time-out is an answer here, and a lost device is reported by the next checked call.
      if(vkWaitForFences(VkLogicalDevice, 1, &VkFrameFences[slot], VK_TRUE, 100000000) != VK_SUCCESS) { busy++; continue; }
      Int deferred;
      {
         const ScopedSyncLock guard(VkDeferredDeletionLock);
         // Counted before the retirement, which destroys what these lists hold.
         deferred = DeferredObjects(slot);
      }
      VkRetireFrameSlot(slot);            // always retired once its work is done
      if(deferred > 0) flushed++;          // but only a retirement that destroyed something freed memory
   }
   ULong evictedBytes = 0;
   const Int evicted = Renderer.rtEvict(~0ull, evictedBytes);
   ULong after = 0;
   VkDeviceLocalUsage(after, budget);
   // Other threads may allocate meanwhile, so usage can rise; the comparison keeps the unsigned
   // difference from wrapping.
   const ULong recovered = before > after ? before - after : 0;
   Str line = Str("[VkMemory] device-local reclaim for ") + (label ? label : "unknown") + ": flushed " + flushed + "/" + "1" + " retired slot(s)";
   if(busy) line += Str(" (") + busy + " still busy)";
   line += Str(", recovered ") + recovered / MiB + " MiB" + ", trimmed " + evicted + " pooled render target(s) / " + (evictedBytes + MiB - 1) / MiB +
           " MiB (deferred; helps the NEXT allocation, not this one)" + ", device-local now " + after / MiB + "/" + budget / MiB + " MiB";
   LogLine(line);
   InsideReclaim = false;
   // Evicted targets do not count as success, because their memory is not back yet when the caller
   // retries.
   return flushed > 0 || recovered > 0;
}

} // namespace TG
