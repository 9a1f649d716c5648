#include "Graphics/Shader/ShaderParam.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {

constexpr UInt ShaderRingUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
constexpr Long SmallRingBytes  = 2 * 1024 * 1024; // every buffer up to 16384 bytes: 64 uploads of the largest per half
constexpr Int  SmallBufferMax  = 16384;
constexpr Int  LargeRingUploads = 128;           // larger buffers: 64 uploads per half

// Bytes of a new buffer's ring; past what a buffer can hold gives 0.
Int RingBytes(const Int size)
{
   const Long n = std::max(size, 256);
   const Long bytes = n <= SmallBufferMax ? SmallRingBytes : n * LargeRingUploads;
   return bytes <= INT_MAX ? Int(bytes) : 0;
}

// bytes rounded up to the larger device offset alignment and 16. Device alignments are powers of two.
Long AlignedUpload(const Long bytes)
{
   const Long align = std::max({Long(VkUniformBufferAlignment), Long(VkStorageBufferAlignment), Long(16)});
   if(align & (align - 1)) return (bytes + align - 1) / align * align;
   return (bytes + align - 1) & ~(align - 1);
}

// Host-coherent memory needs no flush: the flush of such memory does nothing, so it is not asked for.
Bool NeedsFlush(const VkGpuBuffer &ring)
{
   VkMemoryPropertyFlags flags = 0;
   vmaGetAllocationMemoryProperties(VkAllocator, ring.allocation, &flags);
   return !(flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

Bool Pinned(const Int slot) { return (VkSlotTable.pinned >> slot) & 1; }

// A new handle or range needs a new descriptor set; a new offset alone only new dynamic offsets.
void RecordSlot(const ShaderBuffer &b, const Int slot)
{
   VkBufferSlot &s = VkSlotTable.buffers[slot];
   const VkDeviceSize offset = VkDeviceSize(b.offset), range = VkDeviceSize(b.gpuSize);
   if(s.buffer != b.ring->buffer || s.range != range)
   {
      s = {b.ring->buffer, offset, range};
      VkSlotTable.setDirty = true;
   }
   else if(s.offset != offset)
   {
      s.offset = offset;
      VkSlotTable.offsetsDirty = true;
   }
}

// The frame's half is full: a ring of twice the size, the old one retired with its slot. The
// offset of the upload: the current half's start in the new ring, or in the old one when no
// larger ring can be made (rendering goes on over this frame's older uploads).
[[gnu::noinline]] Long GrowRing(ShaderBuffer &b, const Int frame, const Long base)
{
   const Long grown = Long(b.ring->size) * 2;
   VkGpuBuffer *const bigger = grown <= INT_MAX ? VkCreateBuffer(Int(grown), ShaderRingUsage, true, nullptr, "ShaderBuffer::update(UBO grow)") : nullptr;
   if(!bigger) return base;
   LogLine(Str("Vulkan UBO ring grow: ") + b.ring->size + " -> " + bigger->size + " bytes");
   VkDeferDestroyBuffer(b.ring);           // frames in flight may still read it
   b.ring = bigger;
   b.ringFlush = NeedsFlush(*bigger);
   return Long(bigger->size / 2) * frame;
}

// After the copy: the flush that memory which is not host-coherent needs, and the bind slot's entry.
[[gnu::noinline]] void FinishUpload(const ShaderBuffer &b)
{
   if(b.ringFlush) vmaFlushAllocation(VkAllocator, b.ring->allocation, 0, VkDeviceSize(b.ring->size)); // the whole ring
   if(b.bindSlot >= 0 && b.bindSlot < ShaderBufferSlots && !Pinned(b.bindSlot)) RecordSlot(b, b.bindSlot);
}

} // namespace

void ShaderBuffer::del()
{
   VkDestroyBuffer(ring);
   MemFree(data);
}

void ShaderBuffer::create(const Int bytes)
{
   del();
   gpuSize = 0;
   changed = false;
   bindSlot = -1;
   size = 0;
   if(VkLogicalDevice)
   {
      gpuSize = bytes;
      const Int ringBytes = RingBytes(bytes);
      if(ringBytes) ring = VkCreateBuffer(ringBytes, ShaderRingUsage, true, nullptr, "ShaderBuffer::create(UBO)");
      if(!ring) FatalExit("Can't create Constant Buffer");
      ringFlush = NeedsFlush(*ring);
   }
   size = bytes;
   const Long copy = Long(bytes) + 16;     // room for a whole float4 past the last constant
   if(copy > 0)
   {
      data = static_cast<Byte *>(MemAlloc(copy));
      std::memset(data, 0, size_t(copy));
   }
   changed = true;
}

void ShaderBuffer::update()
{
   VkGpuBuffer *const r = ring;
   if(!r || !r->mapped || r->size <= 0 || gpuSize < 0) [[unlikely]] { changed = false; return; } // a negative size never reaches the copy
   // A ring exists only for a size whose 128 uploads fit an Int, so Int offsets cannot overflow.
   const Int frame = VkFrameSlot;
   const Int half = r->size / 2, base = half * frame;
   if(ringFrameSlot != frame) [[unlikely]] // the first upload of a frame: what this half held two frames ago has retired
   {
      next = base;
      ringFrameSlot = frame;
   }
   const Int aligned = Int(AlignedUpload(gpuSize));
   const Int at = next <= base + half - aligned ? next : Int(GrowRing(*this, frame, base));
   offset = at;
   next = at + aligned;
   std::memcpy(static_cast<Byte *>(ring->mapped) + at, data, size_t(gpuSize));
   if(ringFlush || bindSlot >= 0) FinishUpload(*this);
   changed = false;
}

void ShaderBuffer::bind(const Int slot)
{
   if(slot < 0 || slot >= ShaderBufferSlots || Pinned(slot) || !ring) return; // a slot past the table is never recorded
   RecordSlot(*this, slot);
}

} // namespace TG
