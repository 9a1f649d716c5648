/*
 * Creates and destroys Vulkan buffers through the VMA allocator and fills them with their first
 * data. Both public creators go through Create, which allocates, reclaims device memory and tries
 * again when the device has run out, enters the buffer in the resource tracker and then copies the
 * data in. The copy goes straight through the mapping when there is one, otherwise through a
 * staging buffer in Upload, which records into the frame's upload commands or runs a one-shot
 * transfer. A failed allocation or upload is logged and gives null.
 */
#include "Graphics/Gpu/GpuBuffer.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/MemoryReclaim.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <cstring>
#include <new>

namespace TG {

std::atomic<Int> VkOomInjectCountdown{-1};

namespace {

std::atomic<ULong> BufferIds{0};

CChar8 *Origin(CChar8 *label) { return label ? label : "VkCreateBuffer"; }

VkResult Allocate(VkGpuBuffer &b, const VkBufferCreateInfo &info, const VmaAllocationCreateInfo &memory, VmaAllocationInfo &out)
{
   // An injected failure returns the same code as real exhaustion, so it also goes through the
   // reclaim and the retry in Create.
   if(VkOomInjectTick()) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
   return vmaCreateBuffer(VkAllocator, &info, &memory, &b.buffer, &b.allocation, &out);
}

// The copy of the first length bytes from a staging buffer, recorded into the frame's uploads or
// run at once; false when it could not be made to run.
Bool Upload(VkGpuBuffer &b, CPtr data, Int length, CChar8 *label)
{
   const ScopedSyncLock guard(D.GpuLock);
   VkGpuBuffer *staging = VkStagingPool::get(length);
   if(!staging)
   {
      LogLine(Str("[VkMemory] ") + Origin(label) + " initial data upload failed: no staging buffer, " + length + " bytes");
      return false;
   }
   std::memcpy(staging->mapped, data, size_t(length));
   // Host memory need not be coherent; without the flush the GPU could copy stale bytes.
   vmaFlushAllocation(VkAllocator, staging->allocation, 0, VkDeviceSize(length));
   const VkBufferCopy region{0, 0, VkDeviceSize(length)};
   if(const VkCommandBuffer uploads = VkGetUploadCommandBuffer())
   {
      VkUploadTouchBuffer(b.buffer, uploads);
      vkCmdCopyBuffer(uploads, staging->buffer, b.buffer, 1, &region);
      // The recorded copy runs later, so the staging buffer must not return to the pool yet; the
      // frame slot's list keeps it meanwhile.
      VkFrameSlotStates[VkFrameSlot].pendingStaging.add(staging);
      return true;
   }
   const VkCommandBuffer once = VkBeginOneShotTransfer();
   Bool done = false;
   if(once)
   {
      vkCmdCopyBuffer(once, staging->buffer, b.buffer, 1, &region);
      Dbl wait = 0;
      done = VkRunOneShotTransfer(once, wait);
      if(done) VkCountSyncUpload(wait);
   }
   VkStagingPool::release(staging);
   if(!done) LogLine(Str("[VkMemory] ") + Origin(label) + " initial data upload failed: transfer not run, " + length + " bytes");
   return done;
}

} // namespace

// For a size of 256, a dataLength of 64 gives 64, while -1 and 300 both give 256; null data or a
// length of 0 gives 0 and nothing is copied.
Int VkInitialDataLength(Int size, CPtr data, Int dataLength)
{
   if(!data || !dataLength) return 0;
   return dataLength < 0 || dataLength >= size ? size : dataLength;
}

// With the variable at 3, the first call reads it and leaves 2, the second leaves 1, and the third
// finds 1, leaves 0 and returns true. From then on the count stays 0 and the result is false.
Bool VkOomInjectTick()
{
   Int left = VkOomInjectCountdown.load();
   if(left < 0)
   {
      CChar8 *const text = Platform::GetEnv("TG_VK_OOM_INJECT");
      const Int wanted = text ? TextToInt(text) : 0;
      // The exchange succeeds only while the count is still negative, so a second thread reading
      // the variable cannot restart a count that is already running.
      VkOomInjectCountdown.compare_exchange_strong(left, wanted > 0 ? wanted : 0);
      left = VkOomInjectCountdown.load();
   }
   while(left > 0)
      if(VkOomInjectCountdown.compare_exchange_weak(left, left - 1)) return left == 1;
   return false;
}

ULong VkNextBufferId()
{
   // The loop passes over 0, which the counter could only reach by wrapping round.
   for(;;) if(const ULong id = ++BufferIds) return id;
}

namespace {

VkGpuBuffer *Create(Int size, UInt usage, Bool hostVisible, Bool ownMemory, CPtr data, CChar8 *label, Int dataLength)
{
   VkGpuBuffer *b = new(std::nothrow) VkGpuBuffer;
   if(!b) OutOfMemoryExit(sizeof(VkGpuBuffer));
   b->size = size;
   const Int length = VkInitialDataLength(size, data, dataLength);

   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = VkDeviceSize(size < 0 ? 0 : size);
   info.usage = b->usage = usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   if(VkAsyncPassesEnabled() && VkAsyncComputeActive() && (usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) VkShareGraphicsAndCompute(info);
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_AUTO;
   // VMA's automatic usage picks mappable memory only when a host access flag asks for it. Without
   // these flags mapped stays null, and that is what later sends the data through Upload.
   if(hostVisible) memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
   if(ownMemory) memory.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;

   VmaAllocationInfo allocated{};
   // A missing allocator or a size of zero or less never reaches Vulkan, which forbids empty
   // buffers; it ends in the failure branch below with no reclaim attempted.
   VkResult r = VkAllocator && info.size ? Allocate(*b, info, memory, allocated) : VK_ERROR_INITIALIZATION_FAILED;
   if(r == VK_ERROR_OUT_OF_DEVICE_MEMORY)
   {
      // There is one retry, and only after a reclaim that reports success. It passes through
      // Allocate again and so counts as another attempt for the injected failure.
      r = VkReclaimDeviceLocal(Origin(label)) ? Allocate(*b, info, memory, allocated) : VK_ERROR_OUT_OF_DEVICE_MEMORY;
   }
   if(r != VK_SUCCESS)
   {
      LogLine(Str("[VkMemory] ") + Origin(label) + " allocation failed: " + VkResultName(r) + " (" + Int(r) + "), " + size + " bytes usage=" + b->usage);
      delete b;
      return nullptr;
   }
   b->mapped = allocated.pMappedData;
   b->id = VkNextBufferId();
   // Registration comes before the data copy because a failed upload is undone by VkDestroyBuffer,
   // which takes the tracker entry out again.
   VkResourceTracker.addBuffer(b->buffer, label, b, b->allocation);

   if(length > 0)
   {
      if(b->mapped)
      {
         std::memcpy(b->mapped, data, size_t(length));
         vmaFlushAllocation(VkAllocator, b->allocation, 0, VkDeviceSize(length));
      }
      else if(!Upload(*b, data, length, label))
      {
         VkDestroyBuffer(b);
         return nullptr;
      }
   }
   return b;
}

} // namespace

VkGpuBuffer *VkCreateBuffer(Int size, UInt usage, Bool hostVisible, CPtr data, CChar8 *label, Int dataLength)
{
   return Create(size, usage, hostVisible, false, data, label, dataLength);
}

VkGpuBuffer *VkCreateStagingBuffer(Int size, CChar8 *label)
{
   return Create(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, true, nullptr, label, -1);
}

void VkDestroyBuffer(VkGpuBuffer *&buffer)
{
   if(!buffer) return;
   // The entry goes before the handle is destroyed, since Vulkan may give the same handle value to
   // a later buffer. After a force-destroy both handles are null and only the object itself is
   // left to delete.
   if(buffer->buffer) VkResourceTracker.removeBuffer(buffer->buffer);
   if((buffer->buffer || buffer->allocation) && VkAllocator) vmaDestroyBuffer(VkAllocator, buffer->buffer, buffer->allocation);
   delete buffer;
   buffer = nullptr;
}

} // namespace TG
