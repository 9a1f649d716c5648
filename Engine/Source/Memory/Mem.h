#pragma once
// The counted allocator and the raw-memory helpers the containers and strings are built from.
#include "Misc/Base.h"

namespace TG {

struct MemStats {                 // filled by GetMemStats
   Byte  load;                    // percent of physical memory in use
   ULong availPhys, totalPhys, availPage, totalPage, availVirtual, totalVirtual;
};

Ptr  MemAlloc        (Long size);                          // null for size <= 0, never null otherwise
Byte*AllocBytes      (Int n);                              // n bytes, null for n <= 0
Byte*&AllocBytesTo   (Byte *&p, Int n);
Int *&AllocIntArray  (Int *&p, Int n);                     // n 4-byte elements
Ptr  Alloc16ByteArray(Int n);                              // n 16-byte elements
void MemFree         (Ptr &p);                             // frees and nulls; null does nothing
Ptr *MemFreeAddr     (Ptr &p);                             // MemFree, then the variable's address
void MemRealloc      (Ptr &p, Long newSize, Long oldSize); // keeps min(new, old) bytes; zeroes them when p was null
void MemRealloc      (Ptr &p, ULong newSize, ULong oldSize);
Bool MemTryRealloc   (Ptr &p, Long newSize);                // null p allocates; false leaves p as it was: for sizes a peer chooses

template<typename T> void MemFree   (T *&p) { Ptr raw = p; MemFree(raw); p = nullptr; }
template<typename T> void MemRealloc(T *&p, Long newSize, Long oldSize) { Ptr raw = p; MemRealloc(raw, newSize, oldSize); p = static_cast<T *>(raw); }

[[noreturn]] void OutOfMemoryExit(ULong size);             // report with the memory figures, then exit
Bool GetMemStats(MemStats &stats);                         // false and zeros when the system does not answer

void Copy16To8   (Ptr dest, CPtr src, Int count);          // low byte of each 16-bit unit
void Copy32To16  (Ptr dest, CPtr src, Int count);          // low 16 bits of each 32-bit value
void MemSwapFast (Ptr a, Ptr b, Long size);                // no checks
void MemSwap     (Ptr a, Ptr b, Long size);                // nothing for null, same area or size <= 0
void MemReverse  (Ptr data, Int count, Int elmSize);
void MoveElement (Ptr data, Int count, Int elmSize, Int from, Int to); // shifts the elements between

Int  LiveAllocationsNow();                                 // current value of the counter

} // namespace TG

namespace TG {
template<typename T> void MoveElement(T *data, Int count, Int from, Int to) { MoveElement(data, count, Int(sizeof(T)), from, to); }
} // namespace TG
