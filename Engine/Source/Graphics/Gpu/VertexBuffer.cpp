/*
 * Creates, locks, loads and frees vertex and index buffers whose storage is a mapped GPU buffer, a
 * device-local one reached through staging, or a plain CPU copy without a device. Both buffer
 * types pass references to their fields to the shared Lock and Unlock, which keep mode, count and
 * data pointer in step. For device-local memory the first lock allocates a copy, downloading into
 * it when the old contents matter, and the last unlock uploads it. Lock and Unlock take GpuLock,
 * and Download and Upload run under it.
 */
#include "Graphics/Gpu/VertexBuffer.h"

#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Lighting/GI.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Platform/Platform.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace TG {

namespace {

// One buffer's lock state, shared by the vertex and index kinds. data is the CPU copy or, while a
// dynamic buffer is locked, its mapping.
struct LockState {
   Byte        &mode;
   Int         &count;
   Byte       *&data;
   VkGpuBuffer *buffer;
   CChar8      *kind;                       // "VtxBuf" or "IndBuf", for the lost-upload line
   std::atomic<Bool> &lostReported;
};

std::atomic<Bool> VtxUploadLostReported{false}, IndUploadLostReported{false};

// The outer mode decides whether a device-local buffer is downloaded and uploaded, and a nested
// lock doesn't change it. A write inside a read lock would never be uploaded, and a read inside a
// write lock would see contents that were not fetched, so both are refused.
Bool NestingAllowed(Byte active, BUF_LOCK wanted)
{
   if(active == BUF_LOCK_READ_WRITE) return true;
   if(active == BUF_LOCK_READ) return wanted == BUF_LOCK_READ;
   return wanted == BUF_LOCK_WRITE || wanted == BUF_LOCK_APPEND;
}

Bool Discards(Byte mode) { return mode == BUF_LOCK_WRITE || mode == BUF_LOCK_APPEND; }

// The whole device-local buffer read back into dest; false when any step is unavailable or fails.
Bool Download(const VkGpuBuffer &buffer, Byte *dest)
{
   const Int size = buffer.size;
   if(size <= 0 || !VkLogicalDevice || !VkTransferCommandPool) return false;
   // Uploads recorded for the open frame have not run yet; without this the one-shot copy would
   // overtake them and read old contents.
   VkFlushPendingUploads();
   VkGpuBuffer *staging = VkStagingPool::get(size);
   if(!staging) return false;
   Bool done = false;
   if(staging->mapped)
      if(const VkCommandBuffer once = VkBeginOneShotTransfer())
      {
         const VkBufferCopy region{0, 0, VkDeviceSize(size)};
         vkCmdCopyBuffer(once, buffer.buffer, staging->buffer, 1, &region);
         done = VkFinishDownload(once, *staging, dest, size);
      }
   VkStagingPool::release(staging);
   return done;
}

// src copied into the device-local buffer: in the frame slot's upload command buffer when one is
// open, else through a one-shot transfer waited for at once. False when the data could not go.
Bool Upload(VkGpuBuffer &buffer, const Byte *src)
{
   const Int size = buffer.size;
   if(size <= 0) return true;
   if(!VkLogicalDevice || !VkTransferCommandPool) return false;
   VkGpuBuffer *staging = VkStagingPool::get(size);
   if(!staging) return false;
   if(!staging->mapped) { VkStagingPool::release(staging); return false; }
   std::memcpy(staging->mapped, src, size_t(size));
   vmaFlushAllocation(VkAllocator, staging->allocation, 0, VkDeviceSize(size));
   const VkBufferCopy region{0, 0, VkDeviceSize(size)};
   if(const VkCommandBuffer uploads = VkGetUploadCommandBuffer())
   {
      VkUploadTouchBuffer(buffer.buffer, uploads); // a second write in the same command buffer waits for the first
      vkCmdCopyBuffer(uploads, staging->buffer, buffer.buffer, 1, &region);
      // The copy is only recorded here and runs at submission, so the slot keeps the staging
      // buffer; back in the pool, it could be refilled by another upload first.
      VkFrameSlotStates[VkFrameSlot].pendingStaging.add(staging);
      return true;
   }
   Bool done = false;
   if(const VkCommandBuffer once = VkBeginOneShotTransfer())
   {
      vkCmdCopyBuffer(once, staging->buffer, buffer.buffer, 1, &region);
      Dbl wait = 0;
      done = VkRunOneShotTransfer(once, wait);
      if(done) VkCountSyncUpload(wait);
   }
   VkStagingPool::release(staging);
   return done;
}

// A null return leaves mode and count as they were, so it must not be paired with an unlock.
Byte *Lock(LockState s, BUF_LOCK mode)
{
   if(mode == BUF_LOCK_NONE) return nullptr;
   if(s.mode != BUF_LOCK_NONE)
   {
      if(!NestingAllowed(s.mode, mode)) return nullptr;
      s.count++;
      return s.data;
   }
   if(!s.buffer)
   {
      if(!s.data) return nullptr;
      s.mode = mode;
      s.count = 1;
      return s.data;
   }
   const ScopedSyncLock guard(D.GpuLock);
   if(s.buffer->mapped) s.data = static_cast<Byte *>(s.buffer->mapped);
   else
   {
      s.data = AllocBytes(s.buffer->size);
      if(!s.data) return nullptr;
      // After a discarding lock the copy isn't filled from the GPU, yet the last unlock uploads
      // the whole buffer: bytes the caller leaves unwritten don't keep their old values.
      if(!Discards(mode) && !Download(*s.buffer, s.data))
      {
         MemFree(s.data);
         return nullptr;
      }
   }
   s.mode = mode;
   s.count = 1;
   return s.data;
}

void ReportLostUpload(LockState s)
{
   if(s.lostReported.exchange(true)) return;
   LogLine(Str("[VkMemory] ") + s.kind + "::unlock upload lost: " + s.buffer->size + " bytes (further reports suppressed)");
}

Int Unlock(LockState s)
{
   // A surplus unlock changes nothing, which lets del() call it without checking for a lock.
   if(s.count < 1) return s.count;
   if(!s.buffer)
   {
      // The copy stays allocated, as it is the buffer's only storage here.
      if(--s.count == 0) s.mode = BUF_LOCK_NONE;
      return s.count;
   }
   const ScopedSyncLock guard(D.GpuLock);
   // Inner unlocks stop here, so two nested write locks give one upload and one version step.
   if(--s.count) return s.count;
   const Bool wrote = s.mode != BUF_LOCK_READ;
   if(s.buffer->mapped) vmaFlushAllocation(VkAllocator, s.buffer->allocation, 0, VkDeviceSize(s.buffer->size));
   else
   {
      if(wrote && !Upload(*s.buffer, s.data)) ReportLostUpload(s);
      MemFree(s.data);
   }
   if(wrote)
   {
      s.buffer->version.fetch_add(1);
      GIRT.noteBufferChange(s.buffer);
   }
   s.data = nullptr;
   s.mode = BUF_LOCK_NONE;
   return 0;
}

// Releases the GPU buffer past the frames that may read it, or at once without a device.
void ReleaseBuffer(VkGpuBuffer *&buffer)
{
   if(!buffer) return;
   // Noted while the pointer is still valid, since the buffer may be destroyed just below.
   GIRT.noteBufferChange(buffer);
   if(VkLogicalDevice) VkDeferDestroyBuffer(buffer);
   else VkDestroyBuffer(buffer);
   buffer = nullptr;
}

// Needed when del() meets nested locks: its single unlock() leaves the data pointer set, either to
// the mapping, which belongs to the GPU buffer, or to a heap copy, which is freed here without an
// upload.
void FreeCopy(Byte *&data, const VkGpuBuffer *buffer)
{
   if(buffer && buffer->mapped == data) data = nullptr; // a locked mapping is not ours to free
   MemFree(data);
}

UInt WithRayTracing(UInt usage) { return VkDeviceCaps.rayTracing ? usage | RayTracingBufferUsage : usage; }

Byte *CopyOf(CPtr data, Int bytes)
{
   Byte *const copy = AllocBytes(bytes);
   if(copy) std::memcpy(copy, data, size_t(bytes));
   return copy;
}

// Up to 64 KiB of file bytes in place, more on the heap.
struct FileBytes {
   Byte  inlined[65536];
   Byte *heap = nullptr;
   Byte *data = nullptr;
   // 65536 bytes still fit inline, 65537 go to the heap. A failed allocation leaves data null,
   // which the loaders test.
   explicit FileBytes(Int bytes) { data = bytes <= Int(sizeof(inlined)) ? inlined : (heap = AllocBytes(bytes)); }
  ~FileBytes() { MemFree(heap); }
};

} // namespace

std::atomic<Int> HeadlessBufferDataSwitch{-1};

// The environment is read while the switch is negative; setting it to 0 or 1 beforehand overrides
// the variable. An unset variable counts as off.
Bool HeadlessBufferData()
{
   Int on = HeadlessBufferDataSwitch.load();
   if(on < 0)
   {
      CChar8 *const text = Platform::GetEnv("TG_HEADLESS_BUFFER_DATA");
      on = text && text[0] == '1';
      HeadlessBufferDataSwitch = on;
   }
   return on != 0;
}

// ---------------------------------------------------------------------------------------------

Bool VtxBuf::create(Int vtxSize, Int vtxNum, Bool dynamic, CPtr data)
{
   // Multiplied as Long so the product can't wrap: 32 bytes by 70,000,000 vertices is
   // 2,240,000,000, above INT_MAX, and is refused before the Int product below.
   if(vtxSize < 0 || vtxNum < 0 || Long(vtxSize) * vtxNum > INT_MAX) { del(); return false; }
   if(vtxSize == _vtx_size && vtxNum == _vtx_num && Bool(_dynamic) == dynamic && !data && !_lock_count) return true;
   const Int size = vtxSize * vtxNum;
   del();
   if(size > 0)
   {
      if(VkLogicalDevice)
      {
         _dynamic = dynamic;
         _buf = VkCreateBuffer(size, WithRayTracing(VtxBufUsage), dynamic, data, "VtxBuf::create", -1);
         if(!_buf) { del(); return false; }
      }
      else if(data && HeadlessBufferData()) _data = CopyOf(data, size);
   }
   // Kept even when no storage was made, as without a device or a CPU copy: vtxs() still answers
   // while lock() returns null. IndBuf stays all zero in that case.
   _vtx_size = vtxSize;
   _vtx_num = vtxNum;
   return true;
}

void VtxBuf::del()
{
   // Comes first, since ending a held lock may still upload into the GPU buffer released below.
   unlock();
   FreeCopy(_data, _buf);
   ReleaseBuffer(_buf);
   _dynamic = _lock_mode = 0;
   _vtx_size = _vtx_num = _lock_count = 0;
}

Byte *VtxBuf::lock(BUF_LOCK mode) { return Lock({_lock_mode, _lock_count, _data, _buf, "VtxBuf", VtxUploadLostReported}, mode); }
Int   VtxBuf::unlock()            { return Unlock({_lock_mode, _lock_count, _data, _buf, "VtxBuf", VtxUploadLostReported}); }

// Swaps in a new buffer of equal size, usage and mapping without carrying the contents over, so
// the caller must refill it. Frames in flight can go on reading the old one. A locked buffer is
// refused because its data pointer belongs to the old storage.
Bool VtxBuf::orphan(CChar8 *label)
{
   if(!_buf || _lock_count) return false;
   VkGpuBuffer *const fresh = VkCreateBuffer(_buf->size, _buf->usage, _buf->mapped != nullptr, nullptr, label);
   if(!fresh) return false;                 // the old buffer stays in use, not queued for destruction
   ReleaseBuffer(_buf);
   _buf = fresh;
   return true;
}

Bool VtxBuf::loadData(File &f)
{
   if(f.getVarUInt() == 0 && f.ok())
   {
      // A stored value above INT_MAX turns negative in the cast and is refused by the range test
      // below.
      const Int vtxSize = Int(f.getUInt()), vtxNum = Int(f.getUInt());
      const Long bytes = Long(vtxSize) * vtxNum;
      if(f.ok() && vtxSize >= 0 && vtxNum >= 0 && bytes <= INT_MAX && f.expectLeft(bytes))
      {
         const FileBytes read{Int(bytes)};
         if((read.data || !bytes) && f.get(read.data, Int(bytes)) && create(vtxSize, vtxNum, false, read.data)) return true;
      }
   }
   // Asking for one byte more than is left cannot be met. Every failed step ends up here,
   // including an unknown version, where the reading itself went well.
   f.expectLeft(f.left() + 1);             // the error state
   del();
   return false;
}

// ---------------------------------------------------------------------------------------------

Bool IndBuf::create(Int indNum, Bool bit16, Bool dynamic, CPtr data)
{
   const Long bytes = Long(indNum) * (bit16 ? 2 : 4);
   if(indNum > 0 && bytes > INT_MAX - 1) { del(); return false; }
   if(indNum == _ind_num && Bool(_bit16) == bit16 && Bool(_dynamic) == dynamic && !data && !_lock_count) return true;
   if(indNum <= 0) { del(); return indNum == 0; }
   del();
   if(VkLogicalDevice)
   {
      // Three 16-bit indices take 6 bytes and get an 8-byte buffer, with 6 passed as the data
      // length. For 1,073,741,823 of them, 2,147,483,646 bytes pass the first test but round up to
      // 2,147,483,648, too large for an Int.
      const Long rounded = (bytes + 3) & ~Long(3);
      if(rounded > INT_MAX) return false;
      _dynamic = dynamic;
      _buf = VkCreateBuffer(Int(rounded), WithRayTracing(IndBufUsage), dynamic, data, "IndBuf::create", Int(bytes));
      if(!_buf) { del(); return false; }
   }
   else
   {
      if(!data || !HeadlessBufferData()) return true; // nothing kept, so no sizes either
      _data = CopyOf(data, Int(bytes));
      _dynamic = dynamic;
   }
   _bit16 = bit16;
   _ind_num = indNum;
   return true;
}

void IndBuf::del()
{
   unlock();
   FreeCopy(_data, _buf);
   ReleaseBuffer(_buf);
   _dynamic = _bit16 = _lock_mode = 0;
   _ind_num = _lock_count = 0;
}

Byte *IndBuf::lock(BUF_LOCK mode) { return Lock({_lock_mode, _lock_count, _data, _buf, "IndBuf", IndUploadLostReported}, mode); }
Int   IndBuf::unlock()            { return Unlock({_lock_mode, _lock_count, _data, _buf, "IndBuf", IndUploadLostReported}); }

Bool IndBuf::loadData(File &f)
{
   if(f.getVarUInt() == 0 && f.ok())
   {
      // Any byte other than 1 selects 32-bit indices.
      const Bool bit16 = f.getByte() == 1;
      const Int indNum = Int(f.getUInt());
      const Long bytes = Long(indNum) * (bit16 ? 2 : 4);
      if(f.ok() && indNum >= 0 && bytes < INT_MAX && f.expectLeft(bytes))
      {
         const FileBytes read{Int(bytes)};
         if((read.data || !bytes) && f.get(read.data, Int(bytes)) && create(indNum, bit16, false, read.data)) return true;
      }
   }
   f.expectLeft(f.left() + 1);
   del();
   return false;
}

} // namespace TG
