/*
 * Gives containers a fatal exit, overflow-checked allocation and an address range test.
 */
#include "Memory/Element.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

namespace TG {

void ContainerExit(CChar8 *text) { FatalExit(Str(text)); }

Ptr AllocElms(ULong count, ULong elm_size)
{
   constexpr ULong longMax = ULong(~0ull >> 1);
   // Dividing the limit keeps the check itself from wrapping; size 0 skips the division.
   if(elm_size && count > longMax / elm_size) OutOfMemoryExit(longMax);
   return MemAlloc(Long(count * elm_size));
}

Bool Inside(CPtr p, CPtr data, ULong bytes)
{
   const UIntPtr at = UIntPtr(p), start = UIntPtr(data);
   return at >= start && at - start < bytes;
}

} // namespace TG
