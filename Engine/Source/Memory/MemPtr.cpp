/*
 * Reads byte flags through container views and turns keep flags into a table of new indices.
 */
#include "Memory/MemPtr.h"

namespace TG {

Long CountTrue(CMemPtr<Byte> flags)
{
   Long sum = 0;
   for(Int i = flags.elms() - 1; i >= 0; i--) if(const Byte *flag = flags[i]) sum += *flag;
   return sum;
}

Bool FlagAt(CMemPtr<Byte> flags, Int index)
{
   if(!flags.validIndex(index)) return false;
   const Byte *flag = flags[index];
   return flag && *flag;
}

void BuildKeepRemap(MemPtr<Int> remap, CMemPtr<Byte> keep, Int n)
{
   remap.setNumDiscard(n);
   const Int total = remap.elms();
   const Int known = n < keep.elms() ? n : keep.elms();
   Int kept = 0, i = 0;
   // Kept elements are numbered in order: flags 1, 0, 1 with n = 4 give 0, -1, 1, -1.
   for(; i < known; i++) *remap[i] = FlagAt(keep, i) ? kept++ : -1;
   for(; i < total; i++) *remap[i] = -1;
}

} // namespace TG
