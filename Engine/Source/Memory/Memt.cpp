/*
 * Copies the current elements, inline or on the heap, into a new heap buffer, optionally leaving
 * one slot open for an insertion.
 */
#include "Memory/Memt.h"

#include "Misc/Numeric.h"

namespace TG {

void MemtGrow(Ptr &heap, CPtr storage, Int elms, UInt &max_elms, Int n, Int elm_size, Int gap_at)
{
   const UInt   capacity = CeilPow2(UInt(n));
   const size_t size     = size_t(elm_size);
   auto *const  fresh    = static_cast<Byte *>(AllocElms(capacity, size));
   auto *const  from     = static_cast<const Byte *>(storage);
   if(gap_at < 0) std::memcpy(fresh, from, size_t(elms) * size);
   else
   {
      std::memcpy(fresh, from, size_t(gap_at) * size);
      // With 4 elements and a gap at 1, elements 1 to 3 land at 2 to 4.
      std::memcpy(fresh + size_t(gap_at + 1) * size, from + size_t(gap_at) * size, size_t(elms - gap_at) * size);
   }
   MemFree(heap); // the old heap buffer; the inline buffer is never freed
   heap     = fresh;
   max_elms = capacity;
}

} // namespace TG
