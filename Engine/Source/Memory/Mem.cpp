/*
 * Counts live heap blocks in App.LiveAllocations while handing out raw memory, both for explicit
 * calls and for global new and delete. Blocks come from HeapTake, HeapTakeAligned or MemTryRealloc
 * and go back through HeapGive, so each successful take adds one and each non-null release
 * subtracts one. When memory runs out, the two HeapTake routines end in OutOfMemoryExit, whereas
 * MemTryRealloc returns false. The remaining helpers copy, swap, reverse and shift elements as
 * plain bytes, without running constructors.
 */
#include "Memory/Mem.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace TG {
namespace {

// Relaxed order is enough because the counter is only a tally: no other data is published through
// it.
inline void CountAlloc() { std::atomic_ref<Int>(App.LiveAllocations).fetch_add(1, std::memory_order_relaxed); }
inline void CountFree () { std::atomic_ref<Int>(App.LiveAllocations).fetch_sub(1, std::memory_order_relaxed); }

inline Ptr HeapTake(size_t size)
{
   Ptr p = std::malloc(size);
   if(!p) OutOfMemoryExit(size);
   CountAlloc();
   return p;
}

// Returns memory that std::free accepts, which lets aligned and ordinary blocks share HeapGive.
inline Ptr HeapTakeAligned(size_t size, std::align_val_t align)
{
   Ptr p = nullptr;
   // posix_memalign rejects alignments below pointer size, so a request for 4 is raised to 8 on a
   // 64-bit system.
   const size_t a = size_t(align) < sizeof(Ptr) ? sizeof(Ptr) : size_t(align);
   if(posix_memalign(&p, a, size ? size : 1) != 0 || !p) OutOfMemoryExit(size);
   CountAlloc();
   return p;
}

inline void HeapGive(Ptr p)
{
   // Deleting null is legal, so it must leave before the counter drops.
   if(!p) return;
   CountFree();
   std::free(p);
}

// Appends 8-bit text to a fixed UTF-16 buffer, widening each byte; cuts at the buffer's end.
struct FixedText {
   Char text[512];
   Int  length = 0;
   void add(CChar8 *s)
   {
      // Stopping at 511 keeps the last slot for the terminator. Going through Byte prevents sign
      // extension: 0xE9 becomes 0x00E9, not 0xFFE9.
      for(; *s && length < 511; s++) text[length++] = Char(Byte(*s));
      text[length] = 0;
   }
};

} // namespace

Int LiveAllocationsNow() { return std::atomic_ref<Int>(App.LiveAllocations).load(std::memory_order_relaxed); }

// The sign test comes before the cast, since a negative size would turn into an enormous size_t.
Ptr MemAlloc(Long size) { return size > 0 ? HeapTake(size_t(size)) : nullptr; }

Byte *AllocBytes(Int n) { return n > 0 ? static_cast<Byte *>(HeapTake(size_t(n))) : nullptr; }
// The old value of p is overwritten, not freed, so a block it owned must be released beforehand.
Byte *&AllocBytesTo(Byte *&p, Int n) { p = AllocBytes(n); return p; }
// n is widened before multiplying: 1,000,000,000 elements give 4,000,000,000 bytes, which a 32-bit
// Int could not hold.
Int *&AllocIntArray(Int *&p, Int n) { p = n > 0 ? static_cast<Int *>(HeapTake(size_t(n) * 4)) : nullptr; return p; }
Ptr Alloc16ByteArray(Int n) { return n > 0 ? HeapTake(size_t(n) * 16) : nullptr; }

void MemFree(Ptr &p)
{
   if(!p) return;
   HeapGive(p);
   p = nullptr;
}

Ptr *MemFreeAddr(Ptr &p) { MemFree(p); return &p; }

void MemRealloc(Ptr &p, Long newSize, Long oldSize)
{
   // Negative sizes become 0 before the unsigned overload sees them, so a negative newSize frees
   // the block.
   if(newSize < 0) newSize = 0;
   if(oldSize < 0) oldSize = 0;
   MemRealloc(p, ULong(newSize), ULong(oldSize));
}

void MemRealloc(Ptr &p, ULong newSize, ULong oldSize)
{
   if(newSize == oldSize) return;
   if(!newSize)
   {
      HeapGive(p);
      p = nullptr;
      return;
   }
   // The new block is taken while the old one still exists, because its bytes are copied next.
   // HeapTake does not return on failure, so no null check follows.
   Ptr const fresh = HeapTake(newSize);
   // Growing from 40 to 100 keeps 40 bytes and leaves the other 60 uninitialised; shrinking from
   // 100 to 40 keeps 40.
   const ULong keep = newSize < oldSize ? newSize : oldSize;
   if(p)
   {
      std::memcpy(fresh, p, keep);
      HeapGive(p);
   }
   else std::memset(fresh, 0, keep);
   p = fresh;
}

// The system's realloc may move large blocks by remapping pages instead of copying them.
Bool MemTryRealloc(Ptr &p, Long newSize)
{
   if(newSize <= 0) return false;
   Ptr const moved = std::realloc(p, size_t(newSize));
   // A failed realloc leaves the old block valid, so p stays untouched and still owns it.
   if(!moved) return false;
   // A resized block was counted when first taken; only a null p means one more live block.
   if(!p) CountAlloc();
   p = moved;
   return true;
}

void OutOfMemoryExit(ULong size)
{
   // Nothing here may allocate: the figures are formatted into stack buffers.
   FixedText report;
   // Shared by all the figures, so each one must be appended to the report before the next is
   // formatted.
   Char8 number[256];
   report.add("Can't allocate ");
   report.add(UIntToText(size, number, 3));
   report.add(" bytes of memory.\nApplication Type: 64-bit");

   MemStats stats;
   if(GetMemStats(stats))
   {
      const auto pair = [&](CChar8 *label, ULong avail, ULong total) {
         report.add(label);
         report.add(IntToText(Long(avail), number, 3));
         report.add(" / ");
         report.add(IntToText(Long(total), number, 3));
      };
      pair("\nPhysical Available: ", stats.availPhys, stats.totalPhys);
      pair("\nVirtual Available: ", stats.availVirtual, stats.totalVirtual);
      if(stats.availPage != stats.availVirtual || stats.totalPage != stats.totalVirtual)
         pair("\nPaged Available: ", stats.availPage, stats.totalPage);
   }
   ShowErrorAndExit(report.text);
}

Bool GetMemStats(MemStats &stats)
{
   Platform::MemoryFigures f;
   if(!Platform::QueryMemory(f))
   {
      stats = {};
      return false;
   }
   // Positional initialisation: the order must match the fields of MemStats, available before
   // total in each pair.
   stats = {f.load, f.availPhys, f.totalPhys, f.availPage, f.totalPage, f.availVirtual, f.totalVirtual};
   return true;
}

void Copy16To8(Ptr dest, CPtr src, Int count)
{
   if(!dest || !src || count <= 0) return;
   auto *d = static_cast<Byte *>(dest);
   auto *s = static_cast<const UShort *>(src);
   // Keeps the low byte only: 0x1234 becomes 0x34.
   for(Int i = 0; i < count; i++) d[i] = Byte(s[i]);
}

void Copy32To16(Ptr dest, CPtr src, Int count)
{
   if(!dest || !src || count <= 0) return;
   auto *d = static_cast<UShort *>(dest);
   auto *s = static_cast<const UInt *>(src);
   for(Int i = 0; i < count; i++) d[i] = UShort(s[i]);
}

void MemSwapFast(Ptr a, Ptr b, Long size)
{
   auto *x = static_cast<Byte *>(a);
   auto *y = static_cast<Byte *>(b);
   for(; size >= 4; size -= 4, x += 4, y += 4)
   {
      // Both words are loaded before either is stored, and memcpy allows unaligned addresses. Ten
      // bytes take two rounds here and two single-byte swaps below.
      UInt t, u;
      std::memcpy(&t, x, 4);
      std::memcpy(&u, y, 4);
      std::memcpy(x, &u, 4);
      std::memcpy(y, &t, 4);
   }
   for(; size > 0; size--, x++, y++)
   {
      const Byte t = *x;
      *x = *y;
      *y = t;
   }
}

void MemSwap(Ptr a, Ptr b, Long size)
{
   if(a && b && a != b && size > 0) MemSwapFast(a, b, size);
}

void MemReverse(Ptr data, Int count, Int elmSize)
{
   if(count <= 0) return;
   auto *d = static_cast<Byte *>(data);
   const auto reverse = [count](auto *e) {
      // The indices meet in the middle: with 5 elements, 0 swaps with 4 and 1 with 3, while 2
      // stays.
      for(Int i = 0, j = count - 1; i < j; i++, j--) { const auto t = e[i]; e[i] = e[j]; e[j] = t; }
   };
   switch(elmSize)
   {
      case 1: reverse(d); return;
      case 4: reverse(static_cast<UInt *>(data)); return;
      case 8: reverse(static_cast<ULong *>(data)); return;
   }
   // Other element sizes are swapped bytewise; MemSwap ignores an elmSize of 0 or less.
   for(Int i = 0, j = count - 1; i < j; i++, j--) MemSwap(d + Long(i) * elmSize, d + Long(j) * elmSize, elmSize);
}

void MoveElement(Ptr data, Int count, Int elmSize, Int from, Int to)
{
   // As unsigned, a negative from becomes huge and fails the same test as one past the end. Unlike
   // from, to is clamped into range.
   if(UInt(from) >= UInt(count)) return;
   if(to < 0) to = 0; else if(to > count - 1) to = count - 1;
   if(from == to || elmSize <= 0) return;

   auto *d = static_cast<Byte *>(data);
   alignas(16) Byte local[65536];
   // Elements up to 65536 bytes are parked on the stack, avoiding an allocation.
   Byte *temp = elmSize <= Int(sizeof(local)) ? local : static_cast<Byte *>(MemAlloc(elmSize));
   std::memcpy(temp, d + Long(from) * elmSize, elmSize);
   // Source and destination overlap, hence memmove. Moving 1 to 3 in A B C D E parks B, shifts C D
   // down one place and writes B at 3, giving A C D B E.
   if(from < to) std::memmove(d + Long(from) * elmSize, d + Long(from + 1) * elmSize, Long(to - from) * elmSize);
   else          std::memmove(d + Long(to + 1) * elmSize, d + Long(to) * elmSize, Long(from - to) * elmSize);
   std::memcpy(d + Long(to) * elmSize, temp, elmSize);
   if(temp != local) { Ptr p = temp; MemFree(p); }
}

} // namespace TG

// Every C++ heap block of the program goes through the counted allocator. Size 0 still gives
// a distinct counted block: the language requires a non-null result.
void *operator new  (std::size_t size)                                    { return TG::HeapTake(size ? size : 1); }
void *operator new[](std::size_t size)                                    { return TG::HeapTake(size ? size : 1); }
void *operator new  (std::size_t size, const std::nothrow_t &) noexcept   { return TG::HeapTake(size ? size : 1); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept   { return TG::HeapTake(size ? size : 1); }
void *operator new  (std::size_t size, std::align_val_t a)                { return TG::HeapTakeAligned(size, a); }
void *operator new[](std::size_t size, std::align_val_t a)                { return TG::HeapTakeAligned(size, a); }
void *operator new  (std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept { return TG::HeapTakeAligned(size, a); }
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept { return TG::HeapTakeAligned(size, a); }

// Every delete form ends here, as HeapGive needs neither the size nor the alignment.
void operator delete  (void *p) noexcept                                  { TG::HeapGive(p); }
void operator delete[](void *p) noexcept                                  { TG::HeapGive(p); }
void operator delete  (void *p, std::size_t) noexcept                     { TG::HeapGive(p); }
void operator delete[](void *p, std::size_t) noexcept                     { TG::HeapGive(p); }
void operator delete  (void *p, const std::nothrow_t &) noexcept          { TG::HeapGive(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept          { TG::HeapGive(p); }
void operator delete  (void *p, std::align_val_t) noexcept                { TG::HeapGive(p); }
void operator delete[](void *p, std::align_val_t) noexcept                { TG::HeapGive(p); }
void operator delete  (void *p, std::size_t, std::align_val_t) noexcept   { TG::HeapGive(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept   { TG::HeapGive(p); }
void operator delete  (void *p, std::align_val_t, const std::nothrow_t &) noexcept { TG::HeapGive(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { TG::HeapGive(p); }
