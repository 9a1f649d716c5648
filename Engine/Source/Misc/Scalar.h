#pragma once
// Conversions between number formats applied per pixel, vertex or setting. A half is an IEEE binary16
// value held in a UShort.
#include "Misc/Base.h"

namespace TG {

extern const UShort HalfZero;                      // the half 0, the fourth component of positions packed as halves

Int    Abs          (Int i);                       // the most negative value comes back unchanged
inline Byte FltToByte(Flt x);                    // unit float to 0..255, rounded; NaN gives 0
UShort FltToU16     (Flt x);                       // unit float to 0..65535, rounded; NaN gives 0
SByte  SFltToSByte  (Flt x);                       // -1..1 to -127..127, rounded away from zero; NaN gives -127, -128 never
UShort FltToU10     (Flt x);                       // unit float to 0..1023, rounded; NaN gives 0
UInt   FltToU24     (Flt x);                       // unit float to 0..16777215, rounded; NaN gives 0
UInt   FltToU32     (Flt x);                       // unit float to 0..4294967295; NaN gives 0
Flt    HalfToFloat  (const UShort &half);          // exact; NaN keeps its payload
UShort FloatToHalf  (UShort &half, Flt f);         // round to nearest even; every NaN becomes 0x7E00 with its sign
void   NextFloatDown(Flt &f);                      // the largest float below f
void   NextFloatUp  (Flt &f);                      // the smallest float above f
Int    CompareU32   (UInt a, UInt b);              // -1, 0 or 1

// Inline: every pixel writer calls it once per channel.
inline Byte FltToByte(const Flt x)
{
   const Flt t = x * 255 + 0.5f;
   if(!(t >= 1)) return 0;                         // truncates to 0 or below, or NaN
   if(t >= 255) return 255;
   return Byte(Int(t));
}

} // namespace TG
