/*
 * Orders colours by their bytes and converts channels between linear light and the sRGB curve; the
 * vector overloads run the scalar curve per component and the signed ones mirror it around zero.
 */
#include "Misc/Color.h"

#include <cmath>

namespace TG {

static_assert(sizeof(Color) == 4);

Int Compare(const Color &x, const Color &y)
{
   const Byte xs[4] = {x.a, x.b, x.g, x.r}, ys[4] = {y.a, y.b, y.g, y.r};
   for(Int i = 0; i < 4; i++) if(xs[i] != ys[i]) return xs[i] < ys[i] ? -1 : 1;
   return 0;
}

// Small and negative inputs take the straight part and so stay out of pow; 0.0031308 * 12.92 is
// about 0.04045, where the inverse switches.
Flt LinearToSRGB(Flt c) { return c > 0.0031308f ? 1.055f * std::pow(c, 0.41666666f) - 0.055f : 12.92f * c; }
Flt SRGBToLinear(Flt c) { return c > 0.04045f ? std::pow(0.9478673f * c + 0.052132703f, 2.4f) : 0.07739938f * c; }
Flt SignLinearToSRGB(Flt c) { return c < 0 ? -LinearToSRGB(-c) : LinearToSRGB(c); }
Flt SignSRGBToLinear(Flt c) { return c < 0 ? -SRGBToLinear(-c) : SRGBToLinear(c); }

Vec  LinearToSRGB(const Vec  &c) { return Vec(LinearToSRGB(c.x), LinearToSRGB(c.y), LinearToSRGB(c.z)); }
Vec4 LinearToSRGB(const Vec4 &c) { return Vec4(LinearToSRGB(c.x), LinearToSRGB(c.y), LinearToSRGB(c.z), c.w); }
Vec  SRGBToLinear(const Vec  &c) { return Vec(SRGBToLinear(c.x), SRGBToLinear(c.y), SRGBToLinear(c.z)); }
Vec4 SRGBToLinear(const Vec4 &c) { return Vec4(SRGBToLinear(c.x), SRGBToLinear(c.y), SRGBToLinear(c.z), c.w); }

} // namespace TG
