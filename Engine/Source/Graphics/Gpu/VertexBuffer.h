#pragma once
// VtxBuf and IndBuf: vertex and index buffers owning one VkGpuBuffer, with a CPU copy while a
// device-local buffer is locked (downloaded and uploaded through staging) or, in headless runs
// with TG_HEADLESS_BUFFER_DATA=1, instead of the GPU buffer. Not thread-safe per object; lock and
// unlock of a GPU buffer take GpuLock.
#include "Misc/Base.h"

#include <atomic>

namespace TG {

struct File;
struct VkGpuBuffer;

enum BUF_LOCK : Byte {                      // the engine's lock modes
   BUF_LOCK_NONE       = 0,
   BUF_LOCK_READ       = 1,                 // no upload at unlock
   BUF_LOCK_WRITE      = 2,                 // old contents discarded: no download
   BUF_LOCK_READ_WRITE = 3,
   BUF_LOCK_APPEND     = 4,                 // as write
};

constexpr UInt VtxBufUsage = 0x83;          // transfer source and destination, vertex buffer
constexpr UInt IndBufUsage = 0x43;          // transfer source and destination, index buffer
constexpr UInt RayTracingBufferUsage = 0xA0000; // device address and acceleration-structure build input

struct VtxBuf {
   VtxBuf() = default;
   VtxBuf(const VtxBuf &) = delete;
   VtxBuf &operator=(const VtxBuf &) = delete;
  ~VtxBuf() { del(); }

   Bool  create  (Int vtxSize, Int vtxNum, Bool dynamic, CPtr data = nullptr); // false for negative or overflowing sizes and a failed allocation with a device
   void  del     ();                        // everything released, the GPU buffer deferred past the frames that may read it; all zero after
   Byte *lock    (BUF_LOCK mode);           // the contents, or null (refused nesting, no storage, failed download)
   Int   unlock  ();                        // the locks left; the last one uploads what was written
   Bool  loadData(File &f);                 // version 0, size, count, bytes; false sets the file's error state and leaves it empty

   Bool         dynamic ()const { return _dynamic; } // host-visible, mapped for its whole life
   BUF_LOCK     lockMode()const { return BUF_LOCK(_lock_mode); }
   Int          vtxSize ()const { return _vtx_size; }
   Int          vtxs    ()const { return _vtx_num; }
   Int          lockCount()const { return _lock_count; }
   Int          bytes   ()const { return _vtx_size * _vtx_num; }
   VkGpuBuffer *gpu     ()const { return _buf; }
   const Byte  *cpuData ()const { return _data; } // the headless copy, or what the current lock returned

private:
   Byte         _dynamic = 0, _lock_mode = 0;
   Int          _vtx_size = 0, _vtx_num = 0, _lock_count = 0;
   Byte        *_data = nullptr;            // CPU copy, or the mapping while a dynamic buffer is locked
   VkGpuBuffer *_buf = nullptr;
};

struct IndBuf {
   IndBuf() = default;
   IndBuf(const IndBuf &) = delete;
   IndBuf &operator=(const IndBuf &) = delete;
  ~IndBuf() { del(); }

   Bool  create  (Int indNum, Bool bit16, Bool dynamic, CPtr data = nullptr); // the GPU buffer rounded up to 4 bytes, only the real indices copied
   void  del     ();
   Byte *lock    (BUF_LOCK mode);
   Int   unlock  ();
   Bool  loadData(File &f);                 // version 0, 16-bit byte, count, indices

   Bool         dynamic ()const { return _dynamic; }
   Bool         bit16   ()const { return _bit16; }
   BUF_LOCK     lockMode()const { return BUF_LOCK(_lock_mode); }
   Int          inds    ()const { return _ind_num; }
   Int          lockCount()const { return _lock_count; }
   Int          bytes   ()const { return _ind_num * (_bit16 ? 2 : 4); }
   VkGpuBuffer *gpu     ()const { return _buf; }
   const Byte  *cpuData ()const { return _data; }

private:
   Byte         _dynamic = 0, _bit16 = 0, _lock_mode = 0;
   Int          _ind_num = 0, _lock_count = 0;
   VkGpuBuffer *_buf = nullptr;
   Byte        *_data = nullptr;
};

Bool HeadlessBufferData();                  // TG_HEADLESS_BUFFER_DATA begins with '1': buffers keep a CPU copy without a device
extern std::atomic<Int> HeadlessBufferDataSwitch; // the switch as read once, -1 until then

} // namespace TG
