/*
 * Reads element bytes and counts from a File, checking each count against the bytes left before
 * the caller or the Memx sizes anything.
 */
#include "Memory/LoadRaw.h"

#include "File/File.h"
#include "Memory/Memx.h"

#include <limits>

namespace TG {

Bool LoadRawBytes(File &f, Ptr data, Long bytes) { return f.getZeroFill(data, bytes); }

Bool LoadRawElements(File &f, Ptr data, Long bytes)
{
   f.getZeroFill(data, bytes);
   return f.ok();
}

Int LoadRawCount(File &f, Long elmSize)
{
   Int count;
   f.getZeroFill(&count, sizeof(count));
   if(count < 0) count = 0;
   if(!f.ok() || !f.expectLeft(count * elmSize)) return -1;
   return count;
}

Bool LoadRawMemx(File &f, MemxCore &x, Int elmSize)
{
   const UInt count  = f.getVarUInt();
   // A count above INT_MAX_ asks for the largest Long, so it fails expectLeft before Int(count)
   // could turn negative.
   const Long needed = count > UInt(INT_MAX_) ? std::numeric_limits<Long>::max() : Long(count) * elmSize; // no container holds more
   if(!f.expectLeft(needed))
   {
      x.clear();
      return false;
   }
   x.setNum(Int(count));
   // Single read results are ignored here; f.ok() after the loop answers for them all.
   for(Int i = 0; i < x.elms(); i++) LoadRawBytes(f, x.elm(i), elmSize);
   if(f.ok()) return true;
   x.clear();
   return false;
}

} // namespace TG
