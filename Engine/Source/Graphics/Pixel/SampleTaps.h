#pragma once
// Tap positions of the samplers: computed in 64 bits, so that no position, however far outside
// the image (or NaN), overflows before the edge mapping brings it inside.
#include "Misc/Base.h"

namespace TG {

struct Vec4;

constexpr Long FarTap = -2147483648ll;     // NaN and coordinates beyond the 32-bit range

// The largest integer not above x.
inline Long FloorTap(const Flt x)
{
   if(!(x >= -2147483648.0f && x < 2147483648.0f)) return FarTap;
   const Long t = Long(x);
   return Flt(t) > x ? t - 1 : t;
}

// Rounded half away from zero: 2.5 gives 3, -0.5 gives -1.
inline Long RoundTap(const Flt x)
{
   if(!(x >= -2147483648.0f && x < 2147483648.0f)) return FarTap;
   return x >= 0 ? Long(x + 0.5f) : Long(x - 0.5f);
}

// A tap index on an axis of n > 0 pixels: clamped to the edge, or wrapped around.
inline Int MapTap(const Long t, const Int n, const Bool clamp)
{
   if(clamp) return t < 0 ? 0 : t >= n ? n - 1 : Int(t);
   const Long r = t % n;
   return Int(r < 0 ? r + n : r);
}

// The colour of taps whose weights w add up to 1, weighted by alpha and finished with
// FinishAlphaWeightedNormalized at the alpha limit.
Vec4 AlphaWeightedNormalized(const Vec4 *colors, const Flt *w, Int taps, Flt limit);

} // namespace TG
