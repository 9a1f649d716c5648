#pragma once
// The device-local memory watch of the frame begin: the "[VkMemory]" line (TG_VK_MEM_BUDGET), the
// cap on unused pooled render targets (TG_VK_RT_POOL_MB) with its statistics (TG_VK_RT_POOL_LOG),
// and the trim when device-local use nears the budget (TG_VK_RT_POOL_PERCENT, _TARGET_PERCENT).
#include "Misc/Base.h"

#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct VkMemoryWatchSettings {
   Bool memoryLog   = false;               // TG_VK_MEM_BUDGET
   Int  poolCapMb   = -1;                  // TG_VK_RT_POOL_MB, -1 no cap
   Bool poolLog     = false;               // TG_VK_RT_POOL_LOG
   Int  highWater   = 90;                  // TG_VK_RT_POOL_PERCENT, 0..99; 0 no pressure trim
   Int  targetPercent = 85;                // TG_VK_RT_POOL_TARGET_PERCENT, 0..highWater

   void read();                            // the switches, as at start-up
};
VkMemoryWatchSettings &VkMemoryWatch();    // read on the first call

struct VkRTPoolStatistics {
   ULong peakLive = 0, peakAvailable = 0, peakPool = 0;
   Int   trimmedCount = 0;
   ULong trimmedBytes = 0;
   Int   frames = 0;                       // since the last statistics line
   Bool  capAnnounced = false;
   Bool  lineRequested = false;            // the next budget run writes the statistics line
   UInt  memoryLogCounter = 0, trimCounter = 0; // the every-64th-begin checks; both start due
};
extern VkRTPoolStatistics VkRTPoolStats;

// Device-local usage and budget summed over the device-local heaps (a budget of 0 counts as the
// heap's size). False, and both 0, without a device or an allocator, or when the budget sum is 0.
Bool VkDeviceLocalUsage(ULong &usage, ULong &budget);
Bool VkSumDeviceLocal  (const VkPhysicalDeviceMemoryProperties &memory, const VmaBudget *budgets, ULong &usage, ULong &budget);
extern Bool (*VkDeviceLocalUsageOverride)(ULong &usage, ULong &budget); // tests: injected figures

void VkMemoryBudgetLog       ();           // every 64th begin while TG_VK_MEM_BUDGET is on
void VkRenderTargetPoolBudget();           // the frame begin, after the acquire and the fence reset

} // namespace TG
