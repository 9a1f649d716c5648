/*
 * Stateless helpers; NearestPow2 chooses between the power CeilPow2 returns and its half.
 */
#include "Misc/Numeric.h"

namespace TG {

Int BytesNeeded(ULong x)
{
   Int bytes = 0;
   for(; x; x >>= 8) bytes++;
   return bytes;
}

UInt CeilPow2(UInt x)
{
   if(x > (1u << 30)) return 1u << 31;
   if(x < 2) return 1;
   // Lowering x first keeps exact powers unchanged: 8 becomes 7 and returns to 8, while 5 becomes
   // 4, smears to 7 and gives 8.
   x--;
   x |= x >> 1;
   x |= x >> 2;
   x |= x >> 4;
   x |= x >> 8;
   x |= x >> 16;
   return x + 1;
}

UInt NearestPow2(UInt x)
{
   if(!x) return 0;
   const UInt ceil = CeilPow2(x);
   // Past 2^31 the capped ceil is below x, so the unsigned ceil - x further down would wrap.
   if(x > (1u << 30)) return ceil;
   const UInt half = ceil >> 1;
   return x - half < ceil - x ? half : ceil;
}

Int &MaxAssign(Int &var, Int value) { if(value > var) var = value; return var; }
Int &MinAssign(Int &var, Int value) { if(value < var) var = value; return var; }
Flt &MinAssign(Flt &var, Flt value) { if(!(value >= var)) var = value; return var; }

Flt Clamp(Flt x, Flt min, Flt max)
{
   if(x >= max) return max;
   if(x > min) return x;
   return min;
}

Int CompareRange(const LongRange &a, const LongRange &b)
{
   if(a.start  < b.start ) return -1;
   if(a.start  > b.start ) return  1;
   if(a.length < b.length) return -1;
   if(a.length > b.length) return  1;
   return 0;
}

} // namespace TG
