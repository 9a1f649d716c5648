#pragma once
// The 4-byte colour record and the sRGB transfer curves, computed in float.
#include "Misc/Vec.h"

namespace TG {

struct Color {                                     // four unsigned bytes
   Byte r, g, b, a;
};

Int Compare(const Color &x, const Color &y);       // a first, then b, g, r: the order of the bytes read as one little-endian UInt

Flt  LinearToSRGB(Flt  c);
Vec  LinearToSRGB(const Vec  &c);
Vec4 LinearToSRGB(const Vec4 &c);                  // w copied unchanged
Flt  SRGBToLinear(Flt  c);
Vec  SRGBToLinear(const Vec  &c);
Vec4 SRGBToLinear(const Vec4 &c);                  // w copied unchanged
Flt  SignLinearToSRGB(Flt c);                      // the curve on |c|, the sign of c kept
Flt  SignSRGBToLinear(Flt c);                      // the curve on |c|, the sign of c kept

} // namespace TG
