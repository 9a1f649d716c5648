#pragma once
// Resize filters and the samplers that evaluate them: one Image member per filter, value kind and
// dimension, each with its kernel fixed in it, so that a copy picks one function pointer and calls it
// per destination pixel. Positions are in pixels of the locked level, the centre of pixel i at i.
// Samplers read the locked level only and never lock; they keep no state and take no lock.
#include "Misc/Vec.h"

namespace TG {

struct Image;

enum FILTER_TYPE : Byte {
   FILTER_POINT,                           // nearest pixel
   FILTER_LINEAR,                          // bilinear, trilinear for volumes
   FILTER_CUBIC_MITCHELL,                  // radial cubic B = C = 1/3
   FILTER_CUBIC_BSPLINE,                   // radial cubic B = 1, C = 0
   FILTER_CUBIC_SOFT,                      // radial cubic B = 0, C = 1/3
   FILTER_CUBIC_CATMULL_ROM,               // radial cubic B = 0, C = 1/2
   FILTER_CUBIC_WIDE,                      // radial cubic B = 0, C = 0.4 stretched to radius 2.5
   FILTER_CUBIC_WIDE_SHARP,                // radial Catmull-Rom stretched to radius 2.5
   FILTER_ADAPTIVE_A,                      // this and every further value samples as FILTER_CUBIC_WIDE
   FILTER_ADAPTIVE_B,
   FILTER_ADAPTIVE_C,
   FILTER_NO_SCALE,                        // copies unscaled: never reaches a sampler
};

// Kernel weights of the squared distance s; the caller skips taps at or beyond the radius (s >= 4).
Flt CubicMitchell  (Flt s);
Flt CubicBSpline   (Flt s);
Flt CubicSoft      (Flt s);
Flt CubicCatmullRom(Flt s);
Flt CubicWide      (Flt s);
constexpr Flt WideKernelScale = 0.64000005f; // 1 / 1.25^2: the wide filters take kernel(WideKernelScale * s), s < 6.25

Flt FilterAlphaLimit(FILTER_TYPE filter);  // filtered alpha below which colours drift to the plain average; 0 for FILTER_POINT

// The sums of a colour filter into its result: acc the weighted (alpha-weighted) colour, plain the
// unweighted colour sum (used only with alphaWeight), W the weight sum.
void FinishAlphaWeighted          (Vec4 &acc, const Vec &plain, Flt W, Bool alphaWeight, Flt limit);
void FinishAlphaWeightedNormalized(Vec4 &acc, const Vec &plain, Bool alphaWeight, Flt limit); // weights adding up to 1

// One sampler of each kind; clamp false wraps taps around the edges, alphaWeight weights colours by alpha.
using PixelFilter   = Flt  (Image::*)(Flt x, Flt y, Bool clamp)const;
using Pixel3DFilter = Flt  (Image::*)(Flt x, Flt y, Flt z, Bool clamp)const;
using ColorFilter   = Vec4 (Image::*)(Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
using Color3DFilter = Vec4 (Image::*)(Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;

ColorFilter   ColorFilterFunc  (FILTER_TYPE filter);
Color3DFilter Color3DFilterFunc(FILTER_TYPE filter);
PixelFilter   PixelFilterFunc  (FILTER_TYPE filter);
Pixel3DFilter Pixel3DFilterFunc(FILTER_TYPE filter);

} // namespace TG
