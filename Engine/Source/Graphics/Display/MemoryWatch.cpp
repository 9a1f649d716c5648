/*
 * Reports device-local memory use and keeps the render target pool within its limits.
 * VkMemoryBudgetLog and VkRenderTargetPoolBudget take their switches from VkMemoryWatch and their
 * usage figures from VkDeviceLocalUsage, which sums the device-local heaps. VkRTPoolStats carries
 * counters and peaks from call to call and paces the periodic work. The pool is walked here under
 * D.GpuLock, the deferred lists under VkDeferredDeletionLock.
 */
#include "Graphics/Display/MemoryWatch.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

VkRTPoolStatistics VkRTPoolStats;
Bool (*VkDeviceLocalUsageOverride)(ULong &usage, ULong &budget) = nullptr;

namespace {

constexpr ULong MiB = 1048576;
ULong MbDown(const ULong bytes) { return bytes / MiB; }
// Rounds up so that a small non-zero size does not print as 0: one byte is 1 here and 0 in MbDown.
ULong MbUp  (const ULong bytes) { return (bytes + MiB - 1) / MiB; }

CChar8 *Env(CChar8 *name) { return Platform::GetEnv(name); }
Bool    On (CChar8 *name) { CChar8 *const v = Env(name); return v && TextToInt(v) != 0; }

VkMemoryWatchSettings Settings;
Bool SettingsRead = false;

} // namespace

void VkMemoryWatchSettings::read()
{
   memoryLog = On("TG_VK_MEM_BUDGET");
   CChar8 *const cap = Env("TG_VK_RT_POOL_MB");
   // A cap of 0 is a real cap that leaves no unused target with a size in the pool; only an unset
   // switch gives -1, no cap. Negative numbers become 0.
   poolCapMb = cap ? std::max(TextToInt(cap), 0) : -1;
   poolLog = On("TG_VK_RT_POOL_LOG");
   CChar8 *const high = Env("TG_VK_RT_POOL_PERCENT");
   highWater = std::clamp(high ? TextToInt(high) : 90, 0, 99);
   CChar8 *const target = Env("TG_VK_RT_POOL_TARGET_PERCENT");
   // Needs highWater already read, for both the default and the upper bound. A high water of 90
   // gives 85 by default, 3 gives 0, and a requested 95 is cut to 90.
   targetPercent = std::clamp(target ? TextToInt(target) : std::max(highWater - 5, 0), 0, highWater);
   SettingsRead = true;
}

VkMemoryWatchSettings &VkMemoryWatch()
{
   if(!SettingsRead) Settings.read();
   return Settings;
}

Bool VkSumDeviceLocal(const VkPhysicalDeviceMemoryProperties &memory, const VmaBudget *budgets, ULong &usage, ULong &budget)
{
   usage = budget = 0;
   // Vulkan allows at most 16 heaps, which is also the length of the budget arrays passed in this
   // file.
   const UInt heaps = std::min<UInt>(memory.memoryHeapCount, 16);
   for(UInt i = 0; i < heaps; i++)
   {
      if(!(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
      usage  += budgets[i].usage;
      budget += budgets[i].budget ? budgets[i].budget : memory.memoryHeaps[i].size;
   }
   return budget != 0;
}

namespace {

Bool HeapBudgets(VkPhysicalDeviceMemoryProperties &memory, VmaBudget (&budgets)[VK_MAX_MEMORY_HEAPS])
{
   if(!VkLogicalDevice || !VkAllocator || !VkPhysicalDeviceHandle) return false;
   memory = {};
   vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &memory);
   // VMA fills only the entries of heaps that exist; clearing first leaves the others at zero.
   for(VmaBudget &b : budgets) b = {};
   vmaGetHeapBudgets(VkAllocator, budgets);
   return true;
}

} // namespace

Bool VkDeviceLocalUsage(ULong &usage, ULong &budget)
{
   usage = budget = 0;
   if(VkDeviceLocalUsageOverride) return VkDeviceLocalUsageOverride(usage, budget);
   VkPhysicalDeviceMemoryProperties memory;
   VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
   if(!HeapBudgets(memory, budgets)) return false;
   return VkSumDeviceLocal(memory, budgets, usage, budget);
}

void VkMemoryBudgetLog()
{
   if(!VkMemoryWatch().memoryLog) return;
   // The counter is tested before it is incremented, so calls 1, 65, 129 and so on get through. It
   // also advances when the usage query then fails.
   if(VkRTPoolStats.memoryLogCounter++ % 64) return;
   ULong usage, budget;
   if(!VkDeviceLocalUsage(usage, budget)) return;
   VkPhysicalDeviceMemoryProperties memory;
   VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
   ULong blocks = 0, allocations = 0, blockBytes = 0, allocationBytes = 0;
   // With the usage override set, the query above can succeed without a device; the VMA figures
   // then stay 0.
   if(HeapBudgets(memory, budgets))
      for(UInt i = 0; i < std::min<UInt>(memory.memoryHeapCount, 16); i++)
         if(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
         {
            blocks += budgets[i].statistics.blockCount;
            allocations += budgets[i].statistics.allocationCount;
            blockBytes += budgets[i].statistics.blockBytes;
            allocationBytes += budgets[i].statistics.allocationBytes;
         }
   Int images = 0, buffers = 0;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock); // a leaf: no Vulkan call under it
      for(Int slot = 0; slot < 2; slot++)
      {
         images += VkDeferredImages[slot].elms();
         buffers += VkDeferredBuffers[slot].elms();
      }
   }
   LogLine(Str("[VkMemory] device-local usage=") + MbDown(usage) + "/" + MbDown(budget) + " MiB" + " vma-allocation=" + MbDown(allocationBytes) +
           " MiB vma-block=" + MbDown(blockBytes) + " MiB" + " allocations=" + allocations + " blocks=" + blocks +
           " deferred(images/buffers)=" + images + "/" + buffers);
}

// Works in a fixed order: a requested purge, the cap on unused targets, the statistics line, then
// the pressure trim. The first two also feed the trimmed figures of that line; the pressure trim
// does not.
void VkRenderTargetPoolBudget()
{
   const VkMemoryWatchSettings &s = VkMemoryWatch();
   VkRTPoolStatistics &stats = VkRTPoolStats;
   Int trimmedCount = 0;
   ULong trimmedBytes = 0;
   if(Renderer.purge)
   {
      // Cleared first, so one request causes one purge.
      Renderer.purge = 0;
      ULong freed = 0;
      trimmedCount += Renderer.rtEvict(~0ull, freed);
      trimmedBytes += freed;
   }

   ULong live = 0, available = 0;
   Int liveCount = 0, availableCount = 0, poolSize = 0;
   const Bool capped = s.poolCapMb >= 0;
   if(capped || s.poolLog)
   {
      const ScopedSyncLock guard(D.GpuLock);
      for(Int i = 0; i < Renderer.rts.elms(); i++)
      {
         const ULong bytes = Renderer.rts[i].memUsage();
         if(Renderer.rts[i].refs) { live += bytes; liveCount++; }
         else { available += bytes; availableCount++; }
      }
      const ULong cap = capped ? ULong(s.poolCapMb) * MiB : 0;
      // Drops the largest unused target until the rest fits. With a cap of 100 MiB and unused
      // targets of 80, 60 and 30, removing the 80 leaves 90 and the loop ends. The search starts
      // afresh each round because a removal changes the indexes.
      while(capped && available > cap)
      {
         Int largest = -1;
         ULong largestBytes = 0;
         for(Int i = 0; i < Renderer.rts.elms(); i++)
            if(!Renderer.rts[i].refs)
            {
               const ULong bytes = Renderer.rts[i].memUsage();
               if(largest < 0 || bytes > largestBytes) { largest = i; largestBytes = bytes; }
            }
         if(largest < 0) break;
         Renderer.rts.removeValid(largest, true);
         available -= largestBytes;
         availableCount--;
         trimmedCount++;
         trimmedBytes += largestBytes;
      }
      poolSize = Renderer.rts.elms();
   }
   // Taken after the cap was applied, so peakAvailable shows what stayed in the pool. With neither
   // cap nor log the sums are 0 and the peaks do not move.
   stats.peakLive = std::max(stats.peakLive, live);
   stats.peakAvailable = std::max(stats.peakAvailable, available);
   stats.peakPool = std::max(stats.peakPool, live + available);
   if(capped && !stats.capAnnounced)
   {
      stats.capAnnounced = true;
      LogLine(Str("[RTPool] available-target cache budget=") + s.poolCapMb + " MiB (largest unused targets reclaimed at the next-frame boundary)");
   }
   if(s.poolLog)
   {
      stats.trimmedCount += trimmedCount;
      stats.trimmedBytes += trimmedBytes;
      if(++stats.frames >= 120 || stats.lineRequested)
      {
         LogLine(Str("[RTPool] frame=") + VkFrameNumber + " targets=" + poolSize + " live=" + liveCount + "/" + MbUp(live) + "MiB" +
                 " available=" + availableCount + "/" + MbUp(available) + "MiB" +
                 " peak(live/available/pool)=" + MbUp(stats.peakLive) + "/" + MbUp(stats.peakAvailable) + "/" + MbUp(stats.peakPool) + "MiB" +
                 " trimmed(" + stats.frames + "f)=" + stats.trimmedCount + "/" + MbUp(stats.trimmedBytes) + "MiB");
         // Only the per-period figures restart; the peaks keep running.
         stats.frames = stats.trimmedCount = 0;
         stats.trimmedBytes = 0;
         stats.lineRequested = false;
      }
   }

   if(!s.highWater || stats.trimCounter++ % 64) return;
   ULong usage, budget;
   if(!VkDeviceLocalUsage(usage, budget)) return;
   using Wide = unsigned __int128;        // byte counts times percentages overflow 64 bits near the top
   // For a budget of 8192 MiB and 90/85 percent, trimming starts at 7372.8 MiB. A usage of 7500
   // then requests about 537 MiB, down to the target of 6963.2. The gap between the two keeps a
   // successful trim from being due again at once.
   if(Wide(usage) * 100 < Wide(UInt(s.highWater)) * budget) return;
   const ULong target = ULong(Wide(budget) * UInt(s.targetPercent) / 100);
   // With equal percentages usage can sit exactly on the target, and the request is then 0.
   const ULong request = usage > target ? usage - target : 0;
   ULong freed = 0;
   const Int evicted = Renderer.rtEvict(request, freed);
   if(evicted > 0)
      LogLine(Str("[VkMemory] pressure trim: retired ") + evicted + " unreferenced pooled render target(s), requested=" + MbUp(request) +
              " MiB estimated=" + MbUp(freed) + " MiB" + " at " + MbDown(usage) + "/" + MbDown(budget) + " MiB (high/target=" + s.highWater + "/" + s.targetPercent + "%)");
}

} // namespace TG
