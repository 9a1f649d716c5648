#include "Memory/Memt.h"

#include "Misc/Numeric.h"

namespace TG {

void MemtGrow(Ptr &heap, CPtr storage, Int elms, UInt &max_elms, Int n, Int elm_size, Int gap_at)
{
   const UInt   capacity = CeilPow2(UInt(n));
   const size_t size     = size_t(elm_size);
   auto *const  fresh    = static_cast<Byte *>(AllocElms(capacity, size));
   auto *const  from     = static_cast<const Byte *>(storage);
   const Int before = gap_at < 0 ? elms : gap_at; // elements that keep their index
   if(before) std::memcpy(fresh, from, size_t(before) * size);
   if(elms > before) std::memcpy(fresh + size_t(before + 1) * size, from + size_t(before) * size, size_t(elms - before) * size);
   MemFree(heap); // the old heap buffer; the inline buffer is never freed
   heap     = fresh;
   max_elms = capacity;
}

} // namespace TG
