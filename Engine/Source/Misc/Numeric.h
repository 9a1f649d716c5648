#pragma once
// Small integer and float helpers that containers and compressors size their buffers with.
#include "Misc/Base.h"

namespace TG {

struct LongRange { Long start, length; };            // a byte range of a file

Int  BytesNeeded (ULong x);                          // low-order bytes that hold x: 0 for 0, else 1..8
UInt CeilPow2    (UInt  x);                          // smallest power of two >= x; 1 below 2, 2^31 above 2^30
UInt NearestPow2 (UInt  x);                          // nearer of CeilPow2(x) and its half, the larger on a tie; 0 for 0, 2^31 above 2^30

Int &MaxAssign   (Int &var, Int value);              // raises var to value
Int &MinAssign   (Int &var, Int value);              // lowers var to value
Flt &MinAssign   (Flt &var, Flt value);              // stores value unless value >= var, so a NaN value is stored

Flt  Clamp       (Flt x, Flt min, Flt max);          // a NaN x gives min
Int  CompareRange(const LongRange &a, const LongRange &b); // -1, 0, 1 by start, then by length

} // namespace TG
