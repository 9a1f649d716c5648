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

struct Candidates {
   uint32_t type[VK_MAX_MEMORY_TYPES];
   uint32_t count = 0;
   const uint32_t *begin()const { return type; }
   const uint32_t *end  ()const { return type + count; }
};

// The allowed types that have every required flag, the fewest missed preferences and unwanted
// flags first (lower index on a tie).
Candidates candidateTypes(const VmaAllocator allocator, const uint32_t typeBits, const TypeWish &wish)
{
   Candidates candidates;
   int        cost[VK_MAX_MEMORY_TYPES];
   for(uint32_t type = 0; type < allocator->memory.memoryTypeCount; ++type)
   {
      const VkMemoryPropertyFlags flags = allocator->memory.memoryTypes[type].propertyFlags;
      if(!(typeBits & (1u << type)) || (flags & wish.required) != wish.required) continue;
      cost[type] = std::popcount(wish.preferred & ~flags) + std::popcount(wish.unwanted & flags);
      candidates.type[candidates.count++] = type;
   }
   for(uint32_t i = 1; i < candidates.count; ++i) // insertion sort: a handful of types, ties keep their order
      for(uint32_t j = i; j > 0 && cost[candidates.type[j]] < cost[candidates.type[j - 1]]; --j) std::swap(candidates.type[j], candidates.type[j - 1]);
   return candidates;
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


// A record from the memory type's spares (a new batch when there are none) holding a copy of the
// allocation, linked into the type's live list and counted. The type's lock is held.
VmaAllocation_T *linkLive(gpualloc::MemoryType &type, const VmaAllocation_T &allocation)
{
   constexpr size_t Batch = 64;
   if(!type.spare)
   {
      type.records.push_back(std::make_unique<VmaAllocation_T[]>(Batch));
      for(size_t i = 0; i < Batch; ++i)
      {
         type.records.back()[i].next = type.spare;
         type.spare                  = &type.records.back()[i];
      }
   }
   gpualloc::bump(type.counters.allocationCount, 1);
   gpualloc::bump(type.counters.allocationBytes, allocation.size);
   if(!allocation.block)
   {
      gpualloc::bump(type.counters.blockCount, 1);
      gpualloc::bump(type.counters.blockBytes, allocation.memorySize);
   }
   VmaAllocation_T *const record = type.spare;
   type.spare   = record->next;
   *record      = allocation;
   record->prev = nullptr;
   record->next = type.live;
   if(type.live) type.live->prev = record;
   type.live = record;
   return record;
}

// Out of the live list and the counts, back to the spares. The type's lock is held.
void unlinkLive(gpualloc::MemoryType &type, VmaAllocation_T *const record)
{
   gpualloc::bump(type.counters.allocationCount, -1);
   gpualloc::bump(type.counters.allocationBytes, -static_cast<int64_t>(record->size));
   if(!record->block)
   {
      gpualloc::bump(type.counters.blockCount, -1);
      gpualloc::bump(type.counters.blockBytes, -static_cast<int64_t>(record->memorySize));
   }
   if(record->prev) record->prev->next = record->next;
   else type.live = record->next;
   if(record->next) record->next->prev = record->prev;
   record->next = type.spare;
   type.spare   = record;
}

// vkAllocateMemory within the heap's limit: the bytes are counted as block bytes before the call
// so that threads allocating at once cannot pass the limit together; a failure takes them back.
VkResult allocateDeviceMemory(const VmaAllocator allocator, const uint32_t type, const VkDeviceSize size, const void *next, VkDeviceMemory &memory)
{
   const uint32_t          heap     = allocator->memory.memoryTypes[type].heapIndex;
   gpualloc::HeapCounters &counters = allocator->heaps[heap];
   for(uint64_t bytes = counters.reservedBytes.load();;)
   {
      if(bytes + size > allocator->heapLimit[heap]) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      if(counters.reservedBytes.compare_exchange_weak(bytes, bytes + size)) break;
   }
   VkMemoryAllocateInfo info{};
   info.sType           = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
   info.pNext           = next;
   info.allocationSize  = size;
   info.memoryTypeIndex = type;
   const VkResult result = allocator->vk.allocateMemory(allocator->device, &info, nullptr, &memory);
   if(result != VK_SUCCESS)
   {
      counters.reservedBytes -= size;
      memory = VK_NULL_HANDLE;
      // A driver's host or device shortage is the one shortage callers retry on.
      return result == VK_ERROR_OUT_OF_HOST_MEMORY ? VK_ERROR_OUT_OF_DEVICE_MEMORY : result;
   }
   return VK_SUCCESS;
}

void freeDeviceMemory(const VmaAllocator allocator, const uint32_t type, const VkDeviceMemory memory, const VkDeviceSize size, const bool mapped)
{
   if(mapped) allocator->vk.unmapMemory(allocator->device, memory);
   allocator->vk.freeMemory(allocator->device, memory, nullptr);
   allocator->heaps[allocator->memory.memoryTypes[type].heapIndex].reservedBytes -= size;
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

VkResult allocateDedicated(const VmaAllocator allocator, const uint32_t type, const Request &request, const bool map, VmaAllocation_T &allocation, VmaAllocation &out)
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
   std::lock_guard lock(allocator->types[type].lock);
   out = linkLive(allocator->types[type], allocation);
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
         gpualloc::bump(allocator->types[type].counters.blockCount, 1);
         gpualloc::bump(allocator->types[type].counters.blockBytes, size);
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
   gpualloc::bump(allocator->types[type].counters.blockCount, -1);
   gpualloc::bump(allocator->types[type].counters.blockBytes, -static_cast<int64_t>(block->space.size()));
   std::erase_if(blocks, [block](const auto &owned) { return owned.get() == block; });
}

VkResult allocateInBlock(const VmaAllocator allocator, const uint32_t type, const Request &request, const bool map, VmaAllocation_T &allocation, VmaAllocation &out)
{
   const bool         atoms     = nonCoherent(allocator, type);
   const VkDeviceSize atom      = allocator->nonCoherentAtomSize;
   const VkDeviceSize alignment = atoms ? std::max(request.requirements.alignment, atom) : std::max<VkDeviceSize>(request.requirements.alignment, 1);
   const VkDeviceSize reserved  = atoms ? alignUp(request.requirements.size, atom) : request.requirements.size;

   std::lock_guard lock(allocator->types[type].lock);
   Block                                         *block = nullptr;
   std::optional<gpualloc::BlockSpace::Placement> placed;
   for(const auto &candidate : allocator->types[type].blocks[static_cast<int>(request.kind)])
      if((placed = candidate->space.take(reserved, alignment)))
      {
         block = candidate.get();
         break;
      }
   bool made = false;
   if(!block)
   {
      if(const VkResult result = newBlock(allocator, type, request.kind, reserved, block); result != VK_SUCCESS) return result;
      placed = block->space.take(reserved, alignment);
      made   = true;
   }
   if(map && !block->mapped)
      if(const VkResult mapped = allocator->vk.mapMemory(allocator->device, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped); mapped != VK_SUCCESS)
      {
         block->mapped = nullptr;
         block->space.give(placed->range);
         if(made) releaseBlock(allocator, type, block);
         return mapped;
      }
   allocation.memory     = block->memory;
   allocation.offset     = placed->offset;
   allocation.range      = placed->range;
   allocation.reserved   = reserved;
   allocation.memorySize = block->space.size();
   allocation.block      = block;
   allocation.newBlock   = made;
   allocation.mapped     = map ? static_cast<char *>(block->mapped) + placed->offset : nullptr;
   out = linkLive(allocator->types[type], allocation);
   return VK_SUCCESS;
}

// Memory for a request: dedicated when asked, when the driver wants it, or when it would fill
// more than half a block; else a place in a block. A shortage in the best type tries the next.
VkResult allocate(const VmaAllocator allocator, const Request &request, const VmaAllocationCreateInfo &info, VmaAllocation *pAllocation)
{
   const Candidates types = candidateTypes(allocator, request.requirements.memoryTypeBits, wishFor(info));
   VkResult         result = VK_ERROR_FEATURE_NOT_PRESENT; // no memory type has what the request needs
   for(const uint32_t type : types)
   {
      VmaAllocation_T allocation{};
      allocation.memoryType   = type;
      allocation.size         = request.requirements.size;
      const bool map          = (info.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT) && hostVisible(allocator, type);
      const bool dedicated    = (info.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) || request.driverWantsDedicated
                             || request.requirements.size > allocator->blockSize[allocator->memory.memoryTypes[type].heapIndex] / 2;
      result = dedicated ? allocateDedicated(allocator, type, request, map, allocation, *pAllocation)
                         : allocateInBlock(allocator, type, request, map, allocation, *pAllocation);
      if(result == VK_SUCCESS) return VK_SUCCESS;
      if(result != VK_ERROR_OUT_OF_DEVICE_MEMORY) return result;
   }
   return result;
}

// Frees an allocation's memory. An emptied block is released unless the allocator keeps one
// empty block per memory type and this is the only one; `undo`, for a call that fails after its
// allocation and must leave the statistics as they were, releases it exactly when it was made for it.
void release(const VmaAllocator allocator, VmaAllocation_T *const allocation, const bool undo)
{
   const uint32_t type = allocation->memoryType;
   if(!allocation->block)
   {
      const VkDeviceMemory memory = allocation->memory;
      const VkDeviceSize   size   = allocation->memorySize;
      const bool           mapped = allocation->dedicatedMapping != nullptr;
      {
         std::lock_guard lock(allocator->types[type].lock);
         unlinkLive(allocator->types[type], allocation);
      }
      freeDeviceMemory(allocator, type, memory, size, mapped);
   } else
   {
      std::lock_guard lock(allocator->types[type].lock);
      Block *const    block = allocation->block;
      block->space.give(allocation->range);
      if(block->space.empty())
      {
         bool anotherEmpty = false;
         for(const auto &blocks : allocator->types[type].blocks)
            for(const auto &other : blocks) anotherEmpty |= other.get() != block && other->space.empty();
         const bool keep = undo ? !allocation->newBlock : (allocator->flags & VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT) && !anotherEmpty;
         if(!keep) releaseBlock(allocator, type, block);
      }
      unlinkLive(allocator->types[type], allocation);
   }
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
// a neighbour's bytes are never written back or discarded. Coherent memory needs no call, and an
// allocation without a mapping holds nothing the CPU wrote or will read (its pointer, unlike the
// block's, never changes, so no lock is needed to look).
VkResult flushOrInvalidate(const VmaAllocator allocator, const VmaAllocation allocation, const VkDeviceSize offset, const VkDeviceSize size, const bool flush)
{
   if(!allocator || !allocation) return VK_ERROR_INITIALIZATION_FAILED;
   if(!nonCoherent(allocator, allocation->memoryType)) return VK_SUCCESS;
   if(!allocation->mapped) return VK_SUCCESS;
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

// Binding uses the memory object: resources placed in one block are bound one after another
// under the type's lock, as their memory is shared; dedicated memory is the resource's own.
template<class Call> VkResult bindToMemory(const VmaAllocator allocator, const VmaAllocation_T &allocation, Call &&call)
{
   if(!allocation.block) return call();
   std::lock_guard lock(allocator->types[allocation.memoryType].lock);
   return call();
}

// Memory for a resource just created, bound to it. On any failure the resource is destroyed and
// the allocation undone, so the call leaves nothing behind.
template<class Handle, class Bind, class Destroy>
VkResult bindNewMemory(const VmaAllocator allocator, const Request &request, const VmaAllocationCreateInfo &info, const Handle handle, const Bind bind,
                       const Destroy destroy, Handle *const pHandle, VmaAllocation *const pAllocation, VmaAllocationInfo *const pAllocationInfo)
{
   VmaAllocation allocation = VK_NULL_HANDLE;
   VkResult      result     = allocate(allocator, request, info, &allocation);
   if(result == VK_SUCCESS)
   {
      result = bindToMemory(allocator, *allocation, [&] { return bind(allocator->device, handle, allocation->memory, allocation->offset); });
      if(result != VK_SUCCESS) release(allocator, allocation, true);
   }
   if(result != VK_SUCCESS)
   {
      destroy(allocator->device, handle, nullptr);
      return result;
   }
   *pHandle     = handle;
   *pAllocation = allocation;
   describe(*allocation, pAllocationInfo);
   return VK_SUCCESS;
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
   return bindNewMemory(allocator, request, *pAllocationCreateInfo, buffer, allocator->vk.bindBufferMemory, allocator->vk.destroyBuffer, pBuffer,
                        pAllocation, pAllocationInfo);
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
   return bindNewMemory(allocator, request, *pAllocationCreateInfo, image, allocator->vk.bindImageMemory, allocator->vk.destroyImage, pImage,
                        pAllocation, pAllocationInfo);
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
