/*
 * Moves an array's bytes into a new buffer of the exact new size, opening a gap or dropping a
 * stretch at one index; constructing and destroying elements is left to the caller.
 */
#include "Memory/Mems.h"

#include "Memory/Mem.h"

#include <cstring>

namespace TG {

void MemsRebuffer(Ptr &data, Int old_elms, Int new_elms, Int at, Int elm_size)
{
   Ptr fresh = AllocElms(ULong(new_elms), ULong(elm_size)); // null for 0 elements
   const size_t size  = size_t(elm_size);
   const Int    kept  = old_elms < new_elms ? old_elms : new_elms;
   // Growing 5 to 6 at 2 moves 5 - 2 = 3 elements to index 3; shrinking 5 to 4 at 1 moves 4 - 1 =
   // 3 elements down from index 2.
   const Int    tail  = kept - at;                          // elements after the gap or the cut
   auto *const  to    = static_cast<Byte *>(fresh);
   auto *const  from  = static_cast<const Byte *>(data);
   if(at) std::memcpy(to, from, size_t(at) * size);
   if(tail > 0)
   {
      if(new_elms > old_elms) std::memcpy(to + size_t(at + new_elms - old_elms) * size, from + size_t(at) * size, size_t(tail) * size);
      else                    std::memcpy(to + size_t(at) * size, from + size_t(at + old_elms - new_elms) * size, size_t(tail) * size);
   }
   MemFree(data);
   data = fresh;
}

} // namespace TG
