#pragma once
// VkGpuBuffer: the engine's one kind of Vulkan buffer, a handle with its allocator allocation.
// Made only by buffer creation, destroyed only by VkDestroyBuffer (or late, through the frame
// slot's deferred destruction).
#include "Misc/Base.h"

#include <atomic>
#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct VkGpuBuffer {
   VkBuffer          buffer     = VK_NULL_HANDLE; // 0 after the resource tracker force-destroyed it at teardown
   VmaAllocation     allocation = nullptr;        // null after a force-destroy
   void             *mapped     = nullptr;        // persistent mapping of host-visible memory
   Int               size       = 0;              // bytes as asked for
   UInt              usage      = 0;              // as created, transfer-destination included
   ULong             id         = 0;              // process-wide identity, never 0, never reused
   std::atomic<UInt> version{0};                  // contents rewritten by a vertex or index buffer unlock
};

void VkDestroyBuffer(VkGpuBuffer *&buffer); // tracker entry removed, buffer and memory freed, the pointer nulled; null does nothing

} // namespace TG
