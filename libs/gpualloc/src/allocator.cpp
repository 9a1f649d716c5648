// The allocator object: its Vulkan entry points, heaps and block sizes, the per-heap budgets, and
// its destruction.
#include "allocator.h"

#include <cstdio>

namespace {

// The 64-bit type carries into the constants below, so block sizes are computed in VkDeviceSize
// from the start.
constexpr VkDeviceSize MiB = 1024 * 1024;
constexpr VkDeviceSize SmallHeap = 1024 * MiB;       // heaps up to this size get blocks of an eighth of it
constexpr VkDeviceSize DefaultBlockSize = 256 * MiB;

// Vulkan hands back a generic function pointer, so the cast restores the type of the member it is
// stored in. A null result means the name is not available and makes the fetch fail.
template<class F> bool fetchInstance(const VmaAllocatorCreateInfo &info, F &out, const char *name)
{
   out = reinterpret_cast<F>(info.pVulkanFunctions->vkGetInstanceProcAddr(info.instance, name));
   return out != nullptr;
}

// Asks for the device's own entry point, which may only be called with this device or objects that
// belong to it.
template<class F> bool fetchDevice(const VmaAllocatorCreateInfo &info, F &out, const char *name)
{
   out = reinterpret_cast<F>(info.pVulkanFunctions->vkGetDeviceProcAddr(info.device, name));
   return out != nullptr;
}

// The chain stops at the first name that cannot be fetched, and vmaCreateAllocator then fails. The
// second memory-properties query is needed only with the budget flag, the condition under which
// refreshBudget runs.
bool fetchFunctions(const VmaAllocatorCreateInfo &info, gpualloc::Functions &vk)
{
   const bool budget = info.flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
   return fetchInstance(info, vk.getPhysicalDeviceProperties, "vkGetPhysicalDeviceProperties")
       && fetchInstance(info, vk.getPhysicalDeviceMemoryProperties, "vkGetPhysicalDeviceMemoryProperties")
       && (!budget || fetchInstance(info, vk.getPhysicalDeviceMemoryProperties2, "vkGetPhysicalDeviceMemoryProperties2"))
       && fetchDevice(info, vk.allocateMemory, "vkAllocateMemory")
       && fetchDevice(info, vk.freeMemory, "vkFreeMemory")
       && fetchDevice(info, vk.mapMemory, "vkMapMemory")
       && fetchDevice(info, vk.unmapMemory, "vkUnmapMemory")
       && fetchDevice(info, vk.flushMappedMemoryRanges, "vkFlushMappedMemoryRanges")
       && fetchDevice(info, vk.invalidateMappedMemoryRanges, "vkInvalidateMappedMemoryRanges")
       && fetchDevice(info, vk.createBuffer, "vkCreateBuffer")
       && fetchDevice(info, vk.destroyBuffer, "vkDestroyBuffer")
       && fetchDevice(info, vk.createImage, "vkCreateImage")
       && fetchDevice(info, vk.destroyImage, "vkDestroyImage")
       && fetchDevice(info, vk.bindBufferMemory, "vkBindBufferMemory")
       && fetchDevice(info, vk.bindImageMemory, "vkBindImageMemory")
       && fetchDevice(info, vk.getBufferMemoryRequirements2, "vkGetBufferMemoryRequirements2")
       && fetchDevice(info, vk.getImageMemoryRequirements2, "vkGetImageMemoryRequirements2");
}

// Counters are kept per memory type, so a heap's figures are the sum over the types that sit on
// it: two types with 256 MiB and 64 MiB of blocks give 320 MiB. The loads take no lock, so the
// four sums may belong to slightly different moments while other threads allocate.
VmaStatistics heapStatistics(const VmaAllocator allocator, const uint32_t heap)
{
   VmaStatistics sum{};
   for(uint32_t type = 0; type < allocator->memory.memoryTypeCount; ++type)
   {
      if(allocator->memory.memoryTypes[type].heapIndex != heap) continue;
      const gpualloc::Counters &counters = allocator->types[type].counters;
      sum.blockCount      += counters.blockCount.load(std::memory_order_relaxed);
      sum.allocationCount += counters.allocationCount.load(std::memory_order_relaxed);
      sum.blockBytes      += counters.blockBytes.load(std::memory_order_relaxed);
      sum.allocationBytes += counters.allocationBytes.load(std::memory_order_relaxed);
   }
   return sum;
}

// The driver's usage and budget per heap, and the block bytes they were taken at: later block
// allocations are added to the driver's usage until the next refresh.
void refreshBudget(VmaAllocator allocator)
{
   // Chained through pNext, so the one query below fills it along with the plain memory
   // properties. Of the result only the budget half is used; the heap layout was stored at
   // creation.
   VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
   budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
   VkPhysicalDeviceMemoryProperties2 properties{};
   properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
   properties.pNext = &budget;
   allocator->vk.getPhysicalDeviceMemoryProperties2(allocator->physicalDevice, &properties);
   for(uint32_t heap = 0; heap < allocator->memory.memoryHeapCount; ++heap)
   {
      gpualloc::HeapCounters &counters = allocator->heaps[heap];
      // Dedicated memory is counted in blockBytes as well, so the growth measured from here covers
      // both kinds of device memory.
      counters.blockBytesAtRefresh = heapStatistics(allocator, heap).blockBytes;
      counters.driverUsage         = budget.heapUsage[heap];
      counters.driverBudget        = budget.heapBudget[heap];
   }
}

} // namespace

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo *pCreateInfo, VmaAllocator *pAllocator)
{
   // Without an output pointer there is nowhere to put a handle. With one, it is nulled before the
   // other checks, so a failed call leaves a null handle behind.
   if(!pAllocator) return VK_ERROR_INITIALIZATION_FAILED;
   *pAllocator = VK_NULL_HANDLE;
   if(!pCreateInfo || !pCreateInfo->pVulkanFunctions || !pCreateInfo->pVulkanFunctions->vkGetInstanceProcAddr
      || !pCreateInfo->pVulkanFunctions->vkGetDeviceProcAddr || !pCreateInfo->instance || !pCreateInfo->physicalDevice || !pCreateInfo->device)
      return VK_ERROR_INITIALIZATION_FAILED;

   // Owned by the unique_ptr until the release at the end, so an early return frees the object.
   // Value-initialisation also zeroes the members that have no initialiser.
   auto allocator = std::make_unique<VmaAllocator_T>();
   allocator->instance       = pCreateInfo->instance;
   allocator->physicalDevice = pCreateInfo->physicalDevice;
   allocator->device         = pCreateInfo->device;
   allocator->flags          = pCreateInfo->flags;
   // Has to come before the queries below, which already go through the fetched pointers.
   if(!fetchFunctions(*pCreateInfo, allocator->vk)) return VK_ERROR_INITIALIZATION_FAILED;

   VkPhysicalDeviceProperties properties;
   allocator->vk.getPhysicalDeviceProperties(allocator->physicalDevice, &properties);
   // The atom is used as a divisor when offsets and sizes are aligned, so a reported 0 becomes 1,
   // which leaves values unchanged.
   allocator->nonCoherentAtomSize = properties.limits.nonCoherentAtomSize ? properties.limits.nonCoherentAtomSize : 1;
   allocator->vk.getPhysicalDeviceMemoryProperties(allocator->physicalDevice, &allocator->memory);

   const VkDeviceSize large = pCreateInfo->preferredLargeHeapBlockSize ? pCreateInfo->preferredLargeHeapBlockSize : DefaultBlockSize;
   for(uint32_t heap = 0; heap < allocator->memory.memoryHeapCount; ++heap)
   {
      const VkDeviceSize size  = allocator->memory.memoryHeaps[heap].size;
      const VkDeviceSize limit = pCreateInfo->pHeapSizeLimit ? pCreateInfo->pHeapSizeLimit[heap] : VK_WHOLE_SIZE;
      // VK_WHOLE_SIZE is the largest 64-bit value, so "no limit" falls through to the heap size,
      // and a limit above the heap size has no effect either.
      allocator->heapLimit[heap] = limit < size ? limit : size;
      // A 256 MiB heap gets 32 MiB blocks and one of exactly 1 GiB gets 128 MiB; an 8 GiB heap
      // gets the preferred size or 256 MiB. Rounding up to 32 matters for odd sizes: a preferred
      // 1000 bytes becomes 1024.
      allocator->blockSize[heap] = gpualloc::alignUp(size <= SmallHeap ? size / 8 : large, 32);
   }
   // Needs the heap count read above. Running it here gives vmaGetHeapBudgets driver figures
   // before the first vmaSetCurrentFrameIndex.
   if(allocator->flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT) refreshBudget(allocator.get());
   *pAllocator = allocator.release();
   return VK_SUCCESS;
}

// Takes no lock, so no other thread may still be using the allocator. Only memory is freed: a
// record does not know its buffer or image, so destroying those remains the caller's task, and
// handles to allocations dangle afterwards.
void vmaDestroyAllocator(VmaAllocator allocator)
{
   if(!allocator) return;
   size_t alive = 0;
   // Dedicated memory belongs to no block and is reachable only through the live lists, so it is
   // freed here. Allocations inside blocks are merely counted; their memory goes with the block in
   // the next loop.
   for(gpualloc::MemoryType &type : allocator->types)
      for(const VmaAllocation_T *allocation = type.live; allocation; allocation = allocation->next, ++alive)
         if(!allocation->block)
         {
            if(allocation->dedicatedMapping) allocator->vk.unmapMemory(allocator->device, allocation->memory);
            allocator->vk.freeMemory(allocator->device, allocation->memory, nullptr);
         }
   for(gpualloc::MemoryType &type : allocator->types)
      for(auto &blocks : type.blocks)
         for(const auto &block : blocks)
         {
            // One mapping serves the whole block, so it is unmapped once, however many mapped
            // allocations were placed in it.
            if(block->mapped) allocator->vk.unmapMemory(allocator->device, block->memory);
            allocator->vk.freeMemory(allocator->device, block->memory, nullptr);
         }
   if(alive) std::fprintf(stderr, "vmaDestroyAllocator: %zu allocations were still alive; their memory is freed\n", alive);
   // Deletes the block objects and allocation records with their containers. Block has no
   // destructor that frees device memory, which is why the loops above must run first.
   delete allocator;
}

// The array must have room for one entry per memory heap of the device.
void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget *pBudgets)
{
   const bool driver = allocator->flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
   for(uint32_t heap = 0; heap < allocator->memory.memoryHeapCount; ++heap)
   {
      const gpualloc::HeapCounters &counters = allocator->heaps[heap];
      VmaBudget                    &budget   = pBudgets[heap];
      budget.statistics = heapStatistics(allocator, heap);
      if(driver)
      {
         // The unsigned difference wraps when blocks were freed since the refresh, and the cast
         // turns it into a negative number: from 512 MiB down to 256 MiB gives -256 MiB, so a
         // driver usage of 600 MiB is reported as 344 MiB.
         const int64_t grown = static_cast<int64_t>(budget.statistics.blockBytes - counters.blockBytesAtRefresh.load());
         const int64_t usage = static_cast<int64_t>(counters.driverUsage.load()) + grown;
         // The driver's figure and the counters are sampled separately, so the sum can fall below
         // zero; 100 MiB with a growth of -256 MiB is reported as 0 instead of wrapping to a huge
         // value.
         budget.usage  = usage > 0 ? static_cast<VkDeviceSize>(usage) : 0;
         budget.budget = counters.driverBudget;
      } else
      {
         // Counts whole blocks, so free room inside a block is usage too.
         budget.usage  = budget.statistics.blockBytes;
         budget.budget = allocator->heapLimit[heap];
      }
   }
}

// With the budget flag this queries the driver, and the figures then stand until the next call;
// without it only the index is stored.
void vmaSetCurrentFrameIndex(VmaAllocator allocator, const uint32_t frameIndex)
{
   allocator->frameIndex = frameIndex;
   if(allocator->flags & VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT) refreshBudget(allocator);
}
