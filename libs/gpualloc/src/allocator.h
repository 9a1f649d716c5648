#pragma once
// The allocator's inside: per memory type two lists of blocks (linear resources, optimal-tiling
// images: resources of the two kinds never share a block, so bufferImageGranularity never applies),
// dedicated memory beside them, and statistics that are read without a lock.
#include "vk_mem_alloc.h"

#include "block_space.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct VmaAllocation_T;

namespace gpualloc {

struct Functions {
   PFN_vkGetPhysicalDeviceProperties        getPhysicalDeviceProperties;
   PFN_vkGetPhysicalDeviceMemoryProperties  getPhysicalDeviceMemoryProperties;
   PFN_vkGetPhysicalDeviceMemoryProperties2 getPhysicalDeviceMemoryProperties2;
   PFN_vkAllocateMemory                     allocateMemory;
   PFN_vkFreeMemory                         freeMemory;
   PFN_vkMapMemory                          mapMemory;
   PFN_vkUnmapMemory                        unmapMemory;
   PFN_vkFlushMappedMemoryRanges            flushMappedMemoryRanges;
   PFN_vkInvalidateMappedMemoryRanges       invalidateMappedMemoryRanges;
   PFN_vkCreateBuffer                       createBuffer;
   PFN_vkDestroyBuffer                      destroyBuffer;
   PFN_vkCreateImage                        createImage;
   PFN_vkDestroyImage                       destroyImage;
   PFN_vkBindBufferMemory                   bindBufferMemory;
   PFN_vkBindImageMemory                    bindImageMemory;
   PFN_vkGetBufferMemoryRequirements2       getBufferMemoryRequirements2;
   PFN_vkGetImageMemoryRequirements2        getImageMemoryRequirements2;
};

enum class Kind { Linear, Optimal };

struct Block {
   VkDeviceMemory memory = VK_NULL_HANDLE;
   BlockSpace     space;
   void          *mapped = nullptr; // mapped with its first mapped allocation, until the block is freed
   Kind           kind;

   Block(const VkDeviceMemory memory, const VkDeviceSize size, const Kind kind) : memory(memory), space(size), kind(kind) {}
};

// A memory type's statistics: written only under the type's lock (so a plain load and store
// each, no read-modify-write), read by vmaGetHeapBudgets without it.
struct Counters {
   std::atomic<uint32_t> blockCount{0};
   std::atomic<uint32_t> allocationCount{0};
   std::atomic<uint64_t> blockBytes{0};
   std::atomic<uint64_t> allocationBytes{0};
};

template<class T, class D> void bump(std::atomic<T> &counter, const D delta)
{
   counter.store(static_cast<T>(counter.load(std::memory_order_relaxed) + static_cast<T>(delta)), std::memory_order_relaxed);
}

struct HeapCounters {
   std::atomic<uint64_t> reservedBytes{0};       // device memory taken or being taken: the heap limit's account
   std::atomic<uint64_t> driverUsage{0};         // budget extension: the driver's figures at the last refresh,
   std::atomic<uint64_t> driverBudget{0};
   std::atomic<uint64_t> blockBytesAtRefresh{0}; // and the block bytes then
};

struct MemoryType {
   std::mutex                                      lock;      // everything below, and the blocks' spaces and mappings
   std::vector<std::unique_ptr<Block>>             blocks[2]; // by Kind
   VmaAllocation_T                                *live  = nullptr; // this type's live allocations
   VmaAllocation_T                                *spare = nullptr; // records to reuse, linked through next
   std::vector<std::unique_ptr<VmaAllocation_T[]>> records;   // every record, freed with the allocator
   Counters                                        counters;
};

} // namespace gpualloc

struct VmaAllocation_T {
   uint32_t             memoryType;
   VkDeviceMemory       memory;
   VkDeviceSize         offset;
   VkDeviceSize         size;      // the resource's requirement, as reported
   VkDeviceSize         reserved;  // bytes taken in the block: size rounded up to the atom in non-coherent memory
   VkDeviceSize         memorySize; // of the block or the dedicated memory: flushes are clamped to it
   void                *mapped;    // pMappedData
   gpualloc::Block     *block;     // null: dedicated memory
   uint32_t             range;     // its range in the block's space
   bool                 newBlock;  // the block was made for this allocation (a failed create releases it)
   void                *dedicatedMapping; // dedicated memory mapped at creation, unmapped when freed
   VmaAllocation_T     *prev = nullptr, *next = nullptr; // the memory type's list of live allocations
};

struct VmaAllocator_T {
   VkInstance                       instance;
   VkPhysicalDevice                 physicalDevice;
   VkDevice                         device;
   VmaAllocatorCreateFlags          flags;
   gpualloc::Functions              vk;
   VkPhysicalDeviceMemoryProperties memory;
   VkDeviceSize                     nonCoherentAtomSize;
   VkDeviceSize                     heapLimit[VK_MAX_MEMORY_HEAPS]; // heap size, or its lower limit
   VkDeviceSize                     blockSize[VK_MAX_MEMORY_HEAPS];
   gpualloc::HeapCounters           heaps[VK_MAX_MEMORY_HEAPS];
   gpualloc::MemoryType             types[VK_MAX_MEMORY_TYPES];
   std::atomic<uint32_t>            frameIndex{0};
};
