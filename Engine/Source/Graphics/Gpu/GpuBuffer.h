#pragma once
// VkGpuBuffer: the engine's one kind of Vulkan buffer, a handle with its allocator allocation.
// Made only by VkCreateBuffer, destroyed only by VkDestroyBuffer (or late, through the frame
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

// A new buffer of size bytes, or null after one "[VkMemory] " line. Every buffer can be a copy's
// target; hostVisible gives a mapping for its whole life that the CPU writes sequentially.
// dataLength bytes of data go in first (negative or past the size: the whole size). label names
// the origin in messages and in the tracker and must outlive the buffer (may be null).
VkGpuBuffer *VkCreateBuffer (Int size, UInt usage, Bool hostVisible, CPtr data = nullptr, CChar8 *label = nullptr, Int dataLength = -1);
VkGpuBuffer *VkCreateStagingBuffer(Int size, CChar8 *label); // host-visible, transfer-source, in device memory of its own: destroying it gives the memory back, where a place in a shared block would stay resident
void         VkDestroyBuffer(VkGpuBuffer *&buffer); // tracker entry removed, buffer and memory freed, the pointer nulled; null does nothing
Int          VkInitialDataLength(Int size, CPtr data, Int dataLength); // bytes of data creation uploads
Bool         VkOomInjectTick();            // this GPU allocation attempt is the one TG_VK_OOM_INJECT picked
ULong        VkNextBufferId ();            // for buffers made without VkCreateBuffer

extern std::atomic<Int> VkOomInjectCountdown; // attempts left until the injected failure; -1 until the variable is read

} // namespace TG
