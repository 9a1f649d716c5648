// Allocations: the memory type a request gets, dedicated memory or a place in a block, buffers
// and images created with their memory, and the flushes and invalidations of their ranges.
#include "allocator.h"

#include <algorithm>
#include <bit>

namespace {

using gpualloc::alignDown;
using gpualloc::alignUp;
using gpualloc::Block;
using gpualloc::Kind;

struct TypeWish {
   VkMemoryPropertyFlags required = 0, preferred = 0, unwanted = 0;
};

TypeWish wishFor(const VmaAllocationCreateInfo &info)
{
   TypeWish     wish{info.requiredFlags, info.preferredFlags, 0};
   const bool   sequential = info.flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
   const bool   random     = info.flags & VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
   const bool   mapped     = info.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT;
   switch(info.usage)
   {
      case VMA_MEMORY_USAGE_GPU_ONLY: wish.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
      case VMA_MEMORY_USAGE_CPU_ONLY: wish.required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT; break;
      case VMA_MEMORY_USAGE_AUTO:
         if(random)
         {
            wish.required  |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            wish.preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
         } else if(sequential)
         {
            wish.required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            wish.unwanted |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
         } else if(mapped)
            wish.required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT; // a mapping was asked for: the CPU must see it
         else
         {
            wish.preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            wish.unwanted  |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
         }
         break;
      default: break;
   }
   return wish;
}

// The allowed types that have every required flag, the fewest missed preferences and unwanted
// flags first (lower index on a tie).
std::vector<uint32_t> candidateTypes(const VmaAllocator allocator, const uint32_t typeBits, const TypeWish &wish)
{
   std::vector<std::pair<int, uint32_t>> ranked;
   for(uint32_t type = 0; type < allocator->memory.memoryTypeCount; ++type)
   {
      const VkMemoryPropertyFlags flags = allocator->memory.memoryTypes[type].propertyFlags;
      if(!(typeBits & (1u << type)) || (flags & wish.required) != wish.required) continue;
      ranked.emplace_back(std::popcount(wish.preferred & ~flags) + std::popcount(wish.unwanted & flags), type);
   }
   std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
   std::vector<uint32_t> types;
   for(const auto &[cost, type] : ranked) types.push_back(type);
   return types;
}

bool hostVisible(const VmaAllocator allocator, const uint32_t type)
{
   return allocator->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

bool nonCoherent(const VmaAllocator allocator, const uint32_t type)
{
   const VkMemoryPropertyFlags flags = allocator->memory.memoryTypes[type].propertyFlags;
   return (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) && !(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

gpualloc::HeapCounters &heapOf(const VmaAllocator allocator, const uint32_t type)
{
   return allocator->heaps[allocator->memory.memoryTypes[type].heapIndex];
}

// vkAllocateMemory within the heap's limit: the bytes are counted as block bytes before the call
// so that threads allocating at once cannot pass the limit together; a failure takes them back.
VkResult allocateDeviceMemory(const VmaAllocator allocator, const uint32_t type, const VkDeviceSize size, const void *next, VkDeviceMemory &memory)
{
   const uint32_t          heap     = allocator->memory.memoryTypes[type].heapIndex;
   gpualloc::HeapCounters &counters = allocator->heaps[heap];
   for(uint64_t bytes = counters.blockBytes.load();;)
   {
      if(bytes + size > allocator->heapLimit[heap]) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      if(counters.blockBytes.compare_exchange_weak(bytes, bytes + size)) break;
   }
   VkMemoryAllocateInfo info{};
   info.sType           = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
   info.pNext           = next;
   info.allocationSize  = size;
   info.memoryTypeIndex = type;
   const VkResult result = allocator->vk.allocateMemory(allocator->device, &info, nullptr, &memory);
   if(result != VK_SUCCESS)
   {
      counters.blockBytes -= size;
      memory = VK_NULL_HANDLE;
      // A driver's host or device shortage is the one shortage callers retry on.
      return result == VK_ERROR_OUT_OF_HOST_MEMORY ? VK_ERROR_OUT_OF_DEVICE_MEMORY : result;
   }
   ++counters.blockCount;
   return VK_SUCCESS;
}

void freeDeviceMemory(const VmaAllocator allocator, const uint32_t type, const VkDeviceMemory memory, const VkDeviceSize size, const bool mapped)
{
   if(mapped) allocator->vk.unmapMemory(allocator->device, memory);
   allocator->vk.freeMemory(allocator->device, memory, nullptr);
   gpualloc::HeapCounters &counters = heapOf(allocator, type);
   --counters.blockCount;
   counters.blockBytes -= size;
}

// What the resource is, for the memory it gets.
struct Request {
   VkMemoryRequirements requirements;
   bool                 driverWantsDedicated;
   Kind                 kind;
   VkBuffer             buffer = VK_NULL_HANDLE; // one of the two, for a dedicated allocation
   VkImage              image  = VK_NULL_HANDLE;
   bool                 deviceAddress = false;   // a buffer with shader device addresses
};

VkResult allocateDedicated(const VmaAllocator allocator, const uint32_t type, const Request &request, const bool map, VmaAllocation_T &allocation)
{
   VkMemoryDedicatedAllocateInfo dedicated{};
   dedicated.sType  = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
   dedicated.buffer = request.buffer;
   dedicated.image  = request.image;
   VkMemoryAllocateFlagsInfo address{};
   address.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
   address.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
   if(request.deviceAddress && (allocator->flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT)) dedicated.pNext = &address;

   const VkDeviceSize size   = request.requirements.size;
   const VkResult     result = allocateDeviceMemory(allocator, type, size, &dedicated, allocation.memory);
   if(result != VK_SUCCESS) return result;
   void *mapping = nullptr;
   if(map)
      if(const VkResult mapped = allocator->vk.mapMemory(allocator->device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &mapping); mapped != VK_SUCCESS)
      {
         freeDeviceMemory(allocator, type, allocation.memory, size, false);
         return mapped;
      }
   allocation.offset           = 0;
   allocation.reserved         = size;
   allocation.memorySize       = size;
   allocation.block            = nullptr;
   allocation.dedicatedMapping = mapping;
   allocation.mapped           = mapping;
   return VK_SUCCESS;
}

// A new block of the heap's block size; when the driver refuses it, half, a quarter and an eighth
// of that size, as long as the request still fits.
VkResult newBlock(const VmaAllocator allocator, const uint32_t type, const Kind kind, const VkDeviceSize needed, Block *&block)
{
   VkMemoryAllocateFlagsInfo address{};
   address.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
   address.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
   const void *next = (allocator->flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) ? &address : nullptr;

   VkDeviceSize size   = allocator->blockSize[allocator->memory.memoryTypes[type].heapIndex];
   VkResult     result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
   for(int attempt = 0; attempt < 4 && size >= needed; ++attempt, size /= 2)
   {
      VkDeviceMemory memory;
      result = allocateDeviceMemory(allocator, type, size, next, memory);
      if(result == VK_SUCCESS)
      {
         auto &blocks = allocator->types[type].blocks[static_cast<int>(kind)];
         blocks.push_back(std::make_unique<Block>(memory, size, kind));
         block = blocks.back().get();
         return VK_SUCCESS;
      }
      if(result != VK_ERROR_OUT_OF_DEVICE_MEMORY) return result;
   }
   return result;
}

void releaseBlock(const VmaAllocator allocator, const uint32_t type, Block *const block)
{
   auto &blocks = allocator->types[type].blocks[static_cast<int>(block->kind)];
   freeDeviceMemory(allocator, type, block->memory, block->space.size(), block->mapped != nullptr);
   std::erase_if(blocks, [block](const auto &owned) { return owned.get() == block; });
}

VkResult allocateInBlock(const VmaAllocator allocator, const uint32_t type, const Request &request, const bool map, VmaAllocation_T &allocation)
{
   const bool         atoms     = nonCoherent(allocator, type);
   const VkDeviceSize atom      = allocator->nonCoherentAtomSize;
   const VkDeviceSize alignment = atoms ? std::max(request.requirements.alignment, atom) : std::max<VkDeviceSize>(request.requirements.alignment, 1);
   const VkDeviceSize reserved  = atoms ? alignUp(request.requirements.size, atom) : request.requirements.size;

   std::lock_guard lock(allocator->types[type].lock);
   Block                   *block = nullptr;
   std::optional<uint64_t> offset;
   for(const auto &candidate : allocator->types[type].blocks[static_cast<int>(request.kind)])
      if((offset = candidate->space.take(reserved, alignment)))
      {
         block = candidate.get();
         break;
      }
   bool made = false;
   if(!block)
   {
      if(const VkResult result = newBlock(allocator, type, request.kind, reserved, block); result != VK_SUCCESS) return result;
      offset = block->space.take(reserved, alignment);
      made   = true;
   }
   if(map && !block->mapped)
      if(const VkResult mapped = allocator->vk.mapMemory(allocator->device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped); mapped != VK_SUCCESS)
      {
         block->mapped = nullptr;
         block->space.give(*offset, reserved);
         if(made) releaseBlock(allocator, type, block);
         return mapped;
      }
   allocation.memory     = block->memory;
   allocation.offset     = *offset;
   allocation.reserved   = reserved;
   allocation.memorySize = block->space.size();
   allocation.block      = block;
   allocation.newBlock   = made;
   allocation.mapped     = map ? static_cast<char *>(block->mapped) + *offset : nullptr;
   return VK_SUCCESS;
}

void linkLive(const VmaAllocator allocator, VmaAllocation_T *const allocation)
{
   std::lock_guard lock(allocator->liveLock);
   allocation->next = allocator->live;
   if(allocator->live) allocator->live->prev = allocation;
   allocator->live = allocation;
}

void unlinkLive(const VmaAllocator allocator, VmaAllocation_T *const allocation)
{
   std::lock_guard lock(allocator->liveLock);
   if(allocation->prev) allocation->prev->next = allocation->next;
   else allocator->live = allocation->next;
   if(allocation->next) allocation->next->prev = allocation->prev;
}

// Memory for a request: dedicated when asked, when the driver wants it, or when it would fill
// more than half a block; else a place in a block. A shortage in the best type tries the next.
VkResult allocate(const VmaAllocator allocator, const Request &request, const VmaAllocationCreateInfo &info, VmaAllocation *pAllocation)
{
   const std::vector<uint32_t> types = candidateTypes(allocator, request.requirements.memoryTypeBits, wishFor(info));
   VkResult                    result = VK_ERROR_FEATURE_NOT_PRESENT; // no memory type has what the request needs
   for(const uint32_t type : types)
   {
      auto allocation         = std::make_unique<VmaAllocation_T>();
      allocation->memoryType  = type;
      allocation->size        = request.requirements.size;
      const bool map          = (info.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT) && hostVisible(allocator, type);
      const bool dedicated    = (info.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) || request.driverWantsDedicated
                             || request.requirements.size > allocator->blockSize[allocator->memory.memoryTypes[type].heapIndex] / 2;
      result = dedicated ? allocateDedicated(allocator, type, request, map, *allocation) : allocateInBlock(allocator, type, request, map, *allocation);
      if(result == VK_SUCCESS)
      {
         gpualloc::HeapCounters &counters = heapOf(allocator, type);
         ++counters.allocationCount;
         counters.allocationBytes += allocation->size;
         linkLive(allocator, allocation.get());
         *pAllocation = allocation.release();
         return VK_SUCCESS;
      }
      if(result != VK_ERROR_OUT_OF_DEVICE_MEMORY) return result;
   }
   return result;
}

// Frees an allocation's memory. An emptied block is released unless the allocator keeps one
// empty block per memory type and this is the only one; `undo`, for a call that fails after its
// allocation and must leave the statistics as they were, releases it exactly when it was made for it.
void release(const VmaAllocator allocator, VmaAllocation_T *const allocation, const bool undo)
{
   unlinkLive(allocator, allocation);
   const uint32_t          type     = allocation->memoryType;
   gpualloc::HeapCounters &counters = heapOf(allocator, type);
   --counters.allocationCount;
   counters.allocationBytes -= allocation->size;
   if(!allocation->block)
      freeDeviceMemory(allocator, type, allocation->memory, allocation->memorySize, allocation->dedicatedMapping != nullptr);
   else
   {
      std::lock_guard lock(allocator->types[type].lock);
      Block *const    block = allocation->block;
      block->space.give(allocation->offset, allocation->reserved);
      if(block->space.empty())
      {
         bool anotherEmpty = false;
         for(const auto &blocks : allocator->types[type].blocks)
            for(const auto &other : blocks) anotherEmpty |= other.get() != block && other->space.empty();
         const bool keep = undo ? !allocation->newBlock : (allocator->flags & VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT) && !anotherEmpty;
         if(!keep) releaseBlock(allocator, type, block);
      }
   }
   delete allocation;
}

void describe(const VmaAllocation_T &allocation, VmaAllocationInfo *const info)
{
   if(!info) return;
   info->memoryType   = allocation.memoryType;
   info->deviceMemory = allocation.memory;
   info->offset       = allocation.offset;
   info->size         = allocation.size;
   info->pMappedData  = allocation.mapped;
}

// Rounded out to the atom, clamped to the allocation's reserved bytes and to its memory, so that
// a neighbour's bytes are never written back or discarded. Coherent memory needs no call, and
// memory that was never mapped holds nothing the CPU wrote or will read.
VkResult flushOrInvalidate(const VmaAllocator allocator, const VmaAllocation allocation, const VkDeviceSize offset, const VkDeviceSize size, const bool flush)
{
   if(!allocator || !allocation) return VK_ERROR_INITIALIZATION_FAILED;
   if(!nonCoherent(allocator, allocation->memoryType)) return VK_SUCCESS;
   if(!(allocation->block ? allocation->block->mapped : allocation->dedicatedMapping)) return VK_SUCCESS;
   if(offset >= allocation->size || size == 0) return VK_SUCCESS;
   const VkDeviceSize end   = size == VK_WHOLE_SIZE || size > allocation->size - offset ? allocation->size : offset + size;
   const VkDeviceSize atom  = allocator->nonCoherentAtomSize;
   const VkDeviceSize first = alignDown(allocation->offset + offset, atom);
   const VkDeviceSize last  = std::min({alignUp(allocation->offset + end, atom), allocation->offset + allocation->reserved, allocation->memorySize});
   VkMappedMemoryRange range{};
   range.sType  = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
   range.memory = allocation->memory;
   range.offset = first;
   range.size   = last - first;
   return flush ? allocator->vk.flushMappedMemoryRanges(allocator->device, 1, &range)
                : allocator->vk.invalidateMappedMemoryRanges(allocator->device, 1, &range);
}

template<class Requirements2, class Info2> Request requestFrom(Requirements2 &&query, Info2 &info, const Kind kind)
{
   VkMemoryDedicatedRequirements dedicated{};
   dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;
   VkMemoryRequirements2 requirements{};
   requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
   requirements.pNext = &dedicated;
   query(&info, &requirements);
   Request request{};
   request.requirements         = requirements.memoryRequirements;
   request.driverWantsDedicated = dedicated.requiresDedicatedAllocation || dedicated.prefersDedicatedAllocation;
   request.kind                 = kind;
   return request;
}

} // namespace

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo *pBufferCreateInfo, const VmaAllocationCreateInfo *pAllocationCreateInfo,
                         VkBuffer *pBuffer, VmaAllocation *pAllocation, VmaAllocationInfo *pAllocationInfo)
{
   if(!allocator || !pBufferCreateInfo || !pAllocationCreateInfo || !pBuffer || !pAllocation) return VK_ERROR_INITIALIZATION_FAILED;
   *pBuffer     = VK_NULL_HANDLE;
   *pAllocation = VK_NULL_HANDLE;
   if(pBufferCreateInfo->size == 0) return VK_ERROR_INITIALIZATION_FAILED;

   VkBuffer buffer;
   if(const VkResult result = allocator->vk.createBuffer(allocator->device, pBufferCreateInfo, nullptr, &buffer); result != VK_SUCCESS) return result;
   VkBufferMemoryRequirementsInfo2 query{};
   query.sType  = VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2;
   query.buffer = buffer;
   Request request = requestFrom([allocator](auto *info, auto *out) { allocator->vk.getBufferMemoryRequirements2(allocator->device, info, out); }, query, Kind::Linear);
   request.buffer        = buffer;
   request.deviceAddress = pBufferCreateInfo->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

   VmaAllocation  allocation = VK_NULL_HANDLE;
   VkResult       result     = allocate(allocator, request, *pAllocationCreateInfo, &allocation);
   if(result == VK_SUCCESS)
   {
      result = allocator->vk.bindBufferMemory(allocator->device, buffer, allocation->memory, allocation->offset);
      if(result != VK_SUCCESS) release(allocator, allocation, true);
   }
   if(result != VK_SUCCESS)
   {
      allocator->vk.destroyBuffer(allocator->device, buffer, nullptr);
      return result;
   }
   *pBuffer     = buffer;
   *pAllocation = allocation;
   describe(*allocation, pAllocationInfo);
   return VK_SUCCESS;
}

VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo *pImageCreateInfo, const VmaAllocationCreateInfo *pAllocationCreateInfo,
                        VkImage *pImage, VmaAllocation *pAllocation, VmaAllocationInfo *pAllocationInfo)
{
   if(!allocator || !pImageCreateInfo || !pAllocationCreateInfo || !pImage || !pAllocation) return VK_ERROR_INITIALIZATION_FAILED;
   *pImage      = VK_NULL_HANDLE;
   *pAllocation = VK_NULL_HANDLE;
   const VkExtent3D &extent = pImageCreateInfo->extent;
   if(!extent.width || !extent.height || !extent.depth || !pImageCreateInfo->mipLevels || !pImageCreateInfo->arrayLayers) return VK_ERROR_INITIALIZATION_FAILED;

   VkImage image;
   if(const VkResult result = allocator->vk.createImage(allocator->device, pImageCreateInfo, nullptr, &image); result != VK_SUCCESS) return result;
   VkImageMemoryRequirementsInfo2 query{};
   query.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
   query.image = image;
   const Kind kind = pImageCreateInfo->tiling == VK_IMAGE_TILING_OPTIMAL ? Kind::Optimal : Kind::Linear;
   Request request = requestFrom([allocator](auto *info, auto *out) { allocator->vk.getImageMemoryRequirements2(allocator->device, info, out); }, query, kind);
   request.image = image;

   VmaAllocation allocation = VK_NULL_HANDLE;
   VkResult      result     = allocate(allocator, request, *pAllocationCreateInfo, &allocation);
   if(result == VK_SUCCESS)
   {
      result = allocator->vk.bindImageMemory(allocator->device, image, allocation->memory, allocation->offset);
      if(result != VK_SUCCESS) release(allocator, allocation, true);
   }
   if(result != VK_SUCCESS)
   {
      allocator->vk.destroyImage(allocator->device, image, nullptr);
      return result;
   }
   *pImage      = image;
   *pAllocation = allocation;
   describe(*allocation, pAllocationInfo);
   return VK_SUCCESS;
}

void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation)
{
   if(!allocator) return;
   if(buffer) allocator->vk.destroyBuffer(allocator->device, buffer, nullptr);
   if(allocation) release(allocator, allocation, false);
}

void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation)
{
   if(!allocator) return;
   if(image) allocator->vk.destroyImage(allocator->device, image, nullptr);
   if(allocation) release(allocator, allocation, false);
}

void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation)
{
   if(allocator && allocation) release(allocator, allocation, false);
}

VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size)
{
   return flushOrInvalidate(allocator, allocation, offset, size, true);
}

VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size)
{
   return flushOrInvalidate(allocator, allocation, offset, size, false);
}

void vmaGetAllocationInfo(VmaAllocator, VmaAllocation allocation, VmaAllocationInfo *pAllocationInfo)
{
   if(allocation) describe(*allocation, pAllocationInfo);
}

void vmaGetAllocationMemoryProperties(VmaAllocator allocator, VmaAllocation allocation, VkMemoryPropertyFlags *pFlags)
{
   if(allocator && allocation && pFlags) *pFlags = allocator->memory.memoryTypes[allocation->memoryType].propertyFlags;
}
