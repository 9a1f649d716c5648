#pragma once
// Device-memory allocator: buffers and images created together with their memory, sub-allocated
// from large blocks per memory type or given memory of their own, with persistent mappings,
// flush and invalidate, and per-heap budgets. Every entry point is thread-safe.
//
// The program links no Vulkan library: every Vulkan entry point the allocator calls is fetched
// through the two get-proc-address functions of VmaVulkanFunctions.
#include <vulkan/vulkan_core.h>

#ifdef __cplusplus
extern "C" {
#endif

VK_DEFINE_HANDLE(VmaAllocator)
VK_DEFINE_HANDLE(VmaAllocation)

typedef enum VmaAllocatorCreateFlagBits {
   VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT     = 0x00000008, // budgets from VK_EXT_memory_budget, refreshed by vmaSetCurrentFrameIndex
   VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x00000020, // blocks are allocated with the device-address bit
   VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT      = 0x40000000, // one empty block per memory type stays instead of being freed at once
   VMA_ALLOCATOR_CREATE_FLAG_BITS_MAX_ENUM        = 0x7FFFFFFF
} VmaAllocatorCreateFlagBits;
typedef VkFlags VmaAllocatorCreateFlags;

typedef struct VmaVulkanFunctions {
   PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr; // instance and physical-device entry points
   PFN_vkGetDeviceProcAddr   vkGetDeviceProcAddr;   // device entry points
} VmaVulkanFunctions;

typedef struct VmaAllocatorCreateInfo {
   VmaAllocatorCreateFlags   flags;
   VkPhysicalDevice          physicalDevice;
   VkDevice                  device;
   VkDeviceSize              preferredLargeHeapBlockSize; // block size for heaps over 1 GiB; 0: 256 MiB (smaller heaps: an eighth of the heap)
   const VkDeviceSize       *pHeapSizeLimit;              // null, or one limit per heap in bytes (VK_WHOLE_SIZE: none)
   const VmaVulkanFunctions *pVulkanFunctions;            // required
   VkInstance                instance;
   uint32_t                  vulkanApiVersion;            // VK_API_VERSION_1_3
} VmaAllocatorCreateInfo;

typedef enum VmaMemoryUsage {
   VMA_MEMORY_USAGE_UNKNOWN  = 0, // only the create info's flags decide
   VMA_MEMORY_USAGE_GPU_ONLY = 1, // prefers device-local
   VMA_MEMORY_USAGE_CPU_ONLY = 2, // needs host-visible and coherent
   VMA_MEMORY_USAGE_AUTO     = 7, // from the host-access flags: none prefers device-local
   VMA_MEMORY_USAGE_MAX_ENUM = 0x7FFFFFFF
} VmaMemoryUsage;

typedef enum VmaAllocationCreateFlagBits {
   VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT          = 0x00000001, // memory of its own
   VMA_ALLOCATION_CREATE_MAPPED_BIT                    = 0x00000004, // pMappedData set for host-visible memory, for the allocation's lifetime
   VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x00000400, // needs host-visible, prefers uncached
   VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT        = 0x00000800, // needs host-visible, prefers cached
   VMA_ALLOCATION_CREATE_FLAG_BITS_MAX_ENUM            = 0x7FFFFFFF
} VmaAllocationCreateFlagBits;
typedef VkFlags VmaAllocationCreateFlags;

typedef struct VmaAllocationCreateInfo {
   VmaAllocationCreateFlags flags;
   VmaMemoryUsage           usage;
   VkMemoryPropertyFlags    requiredFlags;  // added to what the usage needs
   VkMemoryPropertyFlags    preferredFlags; // added to what the usage prefers
} VmaAllocationCreateInfo;

typedef struct VmaAllocationInfo {
   uint32_t       memoryType;
   VkDeviceMemory deviceMemory;
   VkDeviceSize   offset;      // in deviceMemory
   VkDeviceSize   size;        // the resource's memory requirement
   void          *pMappedData; // null unless mapped and host-visible
} VmaAllocationInfo;

typedef struct VmaStatistics {
   uint32_t     blockCount;      // device-memory objects; a dedicated allocation is one
   uint32_t     allocationCount;
   VkDeviceSize blockBytes;
   VkDeviceSize allocationBytes;
} VmaStatistics;

typedef struct VmaBudget {
   VmaStatistics statistics;
   VkDeviceSize  usage;  // bytes in use on the heap (the driver's figure with the budget extension, else blockBytes)
   VkDeviceSize  budget; // bytes the process may use (the driver's figure, else the heap size or its limit)
} VmaBudget;

VkResult vmaCreateAllocator (const VmaAllocatorCreateInfo *pCreateInfo, VmaAllocator *pAllocator);
void     vmaDestroyAllocator(VmaAllocator allocator); // frees every block; reports on stderr how many allocations were alive

VkResult vmaCreateBuffer (VmaAllocator allocator, const VkBufferCreateInfo *pBufferCreateInfo, const VmaAllocationCreateInfo *pAllocationCreateInfo,
                          VkBuffer *pBuffer, VmaAllocation *pAllocation, VmaAllocationInfo *pAllocationInfo); // pAllocationInfo may be null
VkResult vmaCreateImage  (VmaAllocator allocator, const VkImageCreateInfo *pImageCreateInfo, const VmaAllocationCreateInfo *pAllocationCreateInfo,
                          VkImage *pImage, VmaAllocation *pAllocation, VmaAllocationInfo *pAllocationInfo);
void     vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation); // either may be null
void     vmaDestroyImage (VmaAllocator allocator, VkImage image, VmaAllocation allocation);
void     vmaFreeMemory   (VmaAllocator allocator, VmaAllocation allocation);

VkResult vmaFlushAllocation     (VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size); // size may be VK_WHOLE_SIZE
VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size);
void     vmaGetAllocationInfo   (VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo *pAllocationInfo);
void     vmaGetAllocationMemoryProperties(VmaAllocator allocator, VmaAllocation allocation, VkMemoryPropertyFlags *pFlags);

void     vmaGetHeapBudgets      (VmaAllocator allocator, VmaBudget *pBudgets); // one per memory heap; takes no lock
void     vmaSetCurrentFrameIndex(VmaAllocator allocator, uint32_t frameIndex);

#ifdef __cplusplus
}
#endif
