#include "Graphics/Pixel/Filter.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/Pixel/SampleTaps.h"

#include <cmath>

namespace TG {

// ---------------------------------------------------------------------------------------------
// Kernels: members of the Mitchell-Netravali family, radial in the squared distance s.

Flt CubicMitchell(const Flt s)
{
   const Flt r = std::sqrt(s);
   return s <= 1 ? 7.0f / 6 * s * r - 2 * s + 8.0f / 9 : -7.0f / 18 * s * r + 2 * s - 10.0f / 3 * r + 16.0f / 9;
}

Flt CubicBSpline(const Flt s)
{
   const Flt r = std::sqrt(s);
   return s <= 1 ? 0.5f * s * r - s + 2.0f / 3 : -1.0f / 6 * s * r + s - 2 * r + 4.0f / 3;
}

Flt CubicSoft(const Flt s)
{
   const Flt r = std::sqrt(s);
   return s <= 1 ? 5.0f / 3 * s * r - 8.0f / 3 * s + 1 : -1.0f / 3 * s * r + 5.0f / 3 * s - 8.0f / 3 * r + 4.0f / 3;
}

Flt CubicCatmullRom(const Flt s)
{
   const Flt r = std::sqrt(s);
   return s <= 1 ? 1.5f * s * r - 2.5f * s + 1 : -0.5f * s * r + 2.5f * s - 4 * r + 2;
}

Flt CubicWide(const Flt s)
{
   const Flt r = std::sqrt(s);
   return s <= 1 ? 1.6f * s * r - 2.6f * s + 1 : -0.4f * s * r + 2 * s - 3.2f * r + 1.6f;
}

Flt FilterAlphaLimit(const FILTER_TYPE filter)
{
   switch(filter) {
      case FILTER_POINT            : return 0;
      case FILTER_LINEAR           :
      case FILTER_CUBIC_BSPLINE    : return 1.0f / 16;
      case FILTER_CUBIC_MITCHELL   : return 1.0f / 8;
      case FILTER_CUBIC_CATMULL_ROM:
      case FILTER_CUBIC_WIDE_SHARP : return 1.0f / 4;
      default                      : return 1.0f / 6; // soft, wide and every further value
   }
}

void FinishAlphaWeighted(Vec4 &acc, const Vec &plain, const Flt W, const Bool alphaWeight, const Flt limit)
{
   if(!alphaWeight) {
      acc.x /= W; acc.y /= W; acc.z /= W; acc.w /= W;
      return;
   }
   const Flt A = acc.w;
   if(A > 0) {
      acc.x /= A; acc.y /= A; acc.z /= A;
      acc.w = A / W;
   }
   if(acc.w >= limit) return;
   if(A > 0) {
      const Flt t = (acc.w / limit) * (acc.w / limit), u = (1 - t) / W;
      acc.x = t * acc.x + u * plain.x; acc.y = t * acc.y + u * plain.y; acc.z = t * acc.z + u * plain.z;
      return;
   }
   acc = Vec4(plain.x / W, plain.y / W, plain.z / W, 0);
}

void FinishAlphaWeightedNormalized(Vec4 &acc, const Vec &plain, const Bool alphaWeight, const Flt limit)
{
   if(!alphaWeight) return;
   const Flt A = acc.w;
   if(A > 0) { acc.x /= A; acc.y /= A; acc.z /= A; }
   if(A >= limit) return;
   if(A > 0) {
      const Flt t = (A / limit) * (A / limit);
      acc.x = t * acc.x + (1 - t) * plain.x; acc.y = t * acc.y + (1 - t) * plain.y; acc.z = t * acc.z + (1 - t) * plain.z;
      return;
   }
   acc = Vec4(plain.x, plain.y, plain.z, 0);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Cubic and wide samplers: one body for every kernel, kind and dimension.

template<Flt Kernel(Flt), Int Taps, FILTER_TYPE Filter> struct Radial {
   static constexpr Int taps    = Taps;
   static constexpr Flt radius2 = Taps == 4 ? 4 : 6.25f; // squared radius: taps at or beyond it are skipped
   static constexpr Flt scale   = Taps == 4 ? 1 : WideKernelScale;
   static Flt weight(const Flt s) { return Kernel(scale * s); }
   static Flt limit() { return FilterAlphaLimit(Filter); }
};
using MitchellKernel = Radial<CubicMitchell  , 4, FILTER_CUBIC_MITCHELL   >;
using BSplineKernel  = Radial<CubicBSpline   , 4, FILTER_CUBIC_BSPLINE    >;
using SoftKernel     = Radial<CubicSoft      , 4, FILTER_CUBIC_SOFT       >;
using CatmullRomKernel = Radial<CubicCatmullRom, 4, FILTER_CUBIC_CATMULL_ROM>;
using WideKernel     = Radial<CubicWide      , 6, FILTER_CUBIC_WIDE       >;
using WideSharpKernel = Radial<CubicCatmullRom, 6, FILTER_CUBIC_WIDE_SHARP >;

// The taps of one axis: indices mapped by the edge mode, squared distances from the unmapped ones.
template<Int Taps> struct Axis {
   Int index[Taps];
   Flt d2[Taps];

   void set(const Flt x, const Int n, const Bool clamp)
   {
      const Long first = FloorTap(x) - (Taps / 2 - 1);
      for(Int i = 0; i < Taps; i++) {
         const Flt d = x - Flt(first + i);
         d2[i] = d * d;
         index[i] = MapTap(first + i, n, clamp);
      }
   }
   Int nearest()const                      // the tap closest to the position
   {
      Int best = 0;
      for(Int i = 1; i < Taps; i++) if(d2[i] < d2[best]) best = i;
      return best;
   }
};

template<class K, Int NZ> struct Footprint {
   Axis<K::taps> x, y;
   Axis<NZ>      z;                        // one tap at distance 0 in 2D

   Int nearest()const { return (z.nearest() * K::taps + y.nearest()) * K::taps + x.nearest(); }

   // Calls f(tap, weight) for every tap inside the radius; returns the weight sum.
   template<typename F> Flt forEach(const F &f)const
   {
      Flt W = 0;
      Int tap = 0;
      for(Int k = 0; k < NZ; k++)
         for(Int j = 0; j < K::taps; j++)
            for(Int i = 0; i < K::taps; i++, tap++) {
               const Flt s = z.d2[k] + y.d2[j] + x.d2[i];
               if(!(s < K::radius2)) continue;
               const Flt w = K::weight(s);
               f(tap, w);
               W += w;
            }
      return W;
   }
};

template<class K> Footprint<K, 1> Footprint2D(const Image &image, const Flt x, const Flt y, const Bool clamp)
{
   Footprint<K, 1> f;
   f.x.set(x, image.lockW, clamp);
   f.y.set(y, image.lockH, clamp);
   f.z.index[0] = 0;
   f.z.d2[0]    = 0;
   return f;
}

template<class K> Footprint<K, K::taps> Footprint3D(const Image &image, const Flt x, const Flt y, const Flt z, const Bool clamp)
{
   Footprint<K, K::taps> f;
   f.x.set(x, image.lockW, clamp);
   f.y.set(y, image.lockH, clamp);
   f.z.set(z, image.lockD, clamp);
   return f;
}

// A weight sum of exactly 0 (possible for the 3D Catmull-Rom kernels) gives the nearest tap.
template<class K, Int NZ> Flt FilterValues(const Footprint<K, NZ> &f, const Flt *values)
{
   Flt sum = 0;
   const Flt W = f.forEach([&](const Int tap, const Flt w) { sum += w * values[tap]; });
   return W == 0 ? values[f.nearest()] : sum / W;
}

template<class K, Int NZ> Vec4 FilterColors(const Footprint<K, NZ> &f, const Vec4 *colors, const Bool alphaWeight)
{
   Vec4 acc(0, 0, 0, 0);
   Vec  plain(0, 0, 0);
   const Flt W = alphaWeight ? f.forEach([&](const Int tap, const Flt w) {
      const Vec4 &c = colors[tap];
      const Flt wa = w * c.w;
      acc.x += wa * c.x; acc.y += wa * c.y; acc.z += wa * c.z; acc.w += wa;
      plain.x += w * c.x; plain.y += w * c.y; plain.z += w * c.z;
   }) : f.forEach([&](const Int tap, const Flt w) {
      const Vec4 &c = colors[tap];
      acc.x += w * c.x; acc.y += w * c.y; acc.z += w * c.z; acc.w += w * c.w;
   });
   if(W == 0) return colors[f.nearest()];
   FinishAlphaWeighted(acc, plain, W, alphaWeight, K::limit());
   return acc;
}

template<class K> Flt CubicPixel(const Image &image, const Flt x, const Flt y, const Bool clamp)
{
   if(image.lockW <= 0 || image.lockH <= 0) return 0;
   const Footprint<K, 1> f = Footprint2D<K>(image, x, y, clamp);
   Flt values[K::taps * K::taps];
   image.gatherF(values, f.x.index, K::taps, f.y.index, K::taps);
   return FilterValues(f, values);
}

template<class K> Flt CubicPixel3D(const Image &image, const Flt x, const Flt y, const Flt z, const Bool clamp)
{
   if(image.lockW <= 0 || image.lockH <= 0 || image.lockD <= 0) return 0;
   const Footprint<K, K::taps> f = Footprint3D<K>(image, x, y, z, clamp);
   Flt values[K::taps * K::taps * K::taps];
   image.gather3DF(values, f.x.index, K::taps, f.y.index, K::taps, f.z.index, K::taps);
   return FilterValues(f, values);
}

template<class K> Vec4 CubicColor(const Image &image, const Flt x, const Flt y, const Bool clamp, const Bool alphaWeight)
{
   if(image.lockW <= 0 || image.lockH <= 0) return Vec4(0, 0, 0, 0);
   const Footprint<K, 1> f = Footprint2D<K>(image, x, y, clamp);
   Vec4 colors[K::taps * K::taps];
   image.gatherColorF(colors, f.x.index, K::taps, f.y.index, K::taps);
   return FilterColors(f, colors, alphaWeight);
}

template<class K> Vec4 CubicColor3D(const Image &image, const Flt x, const Flt y, const Flt z, const Bool clamp, const Bool alphaWeight)
{
   if(image.lockW <= 0 || image.lockH <= 0 || image.lockD <= 0) return Vec4(0, 0, 0, 0);
   const Footprint<K, K::taps> f = Footprint3D<K>(image, x, y, z, clamp);
   Vec4 colors[K::taps * K::taps * K::taps];
   image.gather3DColorF(colors, f.x.index, K::taps, f.y.index, K::taps, f.z.index, K::taps);
   return FilterColors(f, colors, alphaWeight);
}

// ---------------------------------------------------------------------------------------------
// Linear volume samplers

struct LinearAxis {
   Int index[2];
   Flt f;                                  // weight of the second tap

   LinearAxis(const Flt x, const Int n, const Bool clamp)
   {
      const Long t = FloorTap(x);
      f = x - Flt(t);
      index[0] = MapTap(t, n, clamp);
      index[1] = MapTap(t + 1, n, clamp);
   }
};

template<typename T> T Lerp(const T &a, const T &b, const Flt f) { return a * (1 - f) + b * f; }
Vec4 Lerp(const Vec4 &a, const Vec4 &b, const Flt f)
{
   return Vec4(Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f), Lerp(a.w, b.w, f));
}

// Along x, then y, then z; v holds the eight taps slice by slice, rows within, columns fastest.
template<typename T> T Trilinear(const T *v, const LinearAxis &ax, const LinearAxis &ay, const LinearAxis &az)
{
   const T y0 = Lerp(Lerp(v[0], v[1], ax.f), Lerp(v[2], v[3], ax.f), ay.f);
   const T y1 = Lerp(Lerp(v[4], v[5], ax.f), Lerp(v[6], v[7], ax.f), ay.f);
   return Lerp(y0, y1, az.f);
}

} // namespace

// Sums of taps whose weights add up to 1, alpha-weighted: the weight of tap i is w[i].
Vec4 AlphaWeightedNormalized(const Vec4 *colors, const Flt *w, const Int taps, const Flt limit)
{
   Vec4 acc(0, 0, 0, 0);
   Vec  plain(0, 0, 0);
   for(Int i = 0; i < taps; i++) {
      const Vec4 &c = colors[i];
      const Flt wa = w[i] * c.w;
      acc.x += wa * c.x; acc.y += wa * c.y; acc.z += wa * c.z; acc.w += wa;
      plain.x += w[i] * c.x; plain.y += w[i] * c.y; plain.z += w[i] * c.z;
   }
   FinishAlphaWeightedNormalized(acc, plain, true, limit);
   return acc;
}

Flt Image::pixel3DFLinear(const Flt x, const Flt y, const Flt z, const Bool clamp)const
{
   if(lockW <= 0 || lockH <= 0 || lockD <= 0) return 0;
   const LinearAxis ax(x, lockW, clamp), ay(y, lockH, clamp), az(z, lockD, clamp);
   Flt v[8];
   gather3DF(v, ax.index, 2, ay.index, 2, az.index, 2);
   return Trilinear(v, ax, ay, az);
}

Vec4 Image::color3DFLinear(const Flt x, const Flt y, const Flt z, const Bool clamp, const Bool alphaWeight)const
{
   if(lockW <= 0 || lockH <= 0 || lockD <= 0) return Vec4(0, 0, 0, 0);
   const LinearAxis ax(x, lockW, clamp), ay(y, lockH, clamp), az(z, lockD, clamp);
   Vec4 c[8];
   gather3DColorF(c, ax.index, 2, ay.index, 2, az.index, 2);
   if(!alphaWeight) return Trilinear(c, ax, ay, az);
   Flt w[8];
   for(Int i = 0; i < 8; i++) w[i] = (i & 1 ? ax.f : 1 - ax.f) * (i & 2 ? ay.f : 1 - ay.f) * (i & 4 ? az.f : 1 - az.f);
   return AlphaWeightedNormalized(c, w, 8, FilterAlphaLimit(FILTER_LINEAR));
}

// ---------------------------------------------------------------------------------------------
// Point samplers: the nearest pixel, mapped by the edge mode; alphaWeight plays no part.

Flt Image::pixelFPoint(const Flt x, const Flt y, const Bool clamp)const
{
   if(lockW <= 0 || lockH <= 0) return 0;
   const Int px = MapTap(RoundTap(x), lockW, clamp), py = MapTap(RoundTap(y), lockH, clamp);
   return GetPixelF(PixelData(*this, px, py, 0), *this, true, px, py, 0);
}

Flt Image::pixel3DFPoint(const Flt x, const Flt y, const Flt z, const Bool clamp)const
{
   if(lockW <= 0 || lockH <= 0 || lockD <= 0) return 0;
   const Int px = MapTap(RoundTap(x), lockW, clamp), py = MapTap(RoundTap(y), lockH, clamp), pz = MapTap(RoundTap(z), lockD, clamp);
   return GetPixelF(PixelData(*this, px, py, pz), *this, false, px, py, pz);
}

Vec4 Image::colorFPoint(const Flt x, const Flt y, const Bool clamp, Bool)const
{
   Vec4 c(0, 0, 0, 0);
   if(lockW <= 0 || lockH <= 0) return c;
   const Int px = MapTap(RoundTap(x), lockW, clamp), py = MapTap(RoundTap(y), lockH, clamp);
   GetPixelVec4(c, PixelData(*this, px, py, 0), *this, true, px, py, 0);
   return c;
}

Vec4 Image::color3DFPoint(const Flt x, const Flt y, const Flt z, const Bool clamp, Bool)const
{
   Vec4 c(0, 0, 0, 0);
   if(lockW <= 0 || lockH <= 0 || lockD <= 0) return c;
   const Int px = MapTap(RoundTap(x), lockW, clamp), py = MapTap(RoundTap(y), lockH, clamp), pz = MapTap(RoundTap(z), lockD, clamp);
   GetPixelVec4(c, PixelData(*this, px, py, pz), *this, false, px, py, pz);
   return c;
}

// ---------------------------------------------------------------------------------------------

#define RADIAL_SAMPLERS(Name, K)                                                                                   \
   Flt  Image::pixelF##Name  (Flt x, Flt y, Bool clamp)const        { return CubicPixel  <K>(*this, x, y, clamp); }    \
   Flt  Image::pixel3DF##Name(Flt x, Flt y, Flt z, Bool clamp)const { return CubicPixel3D<K>(*this, x, y, z, clamp); } \
   Vec4 Image::colorF##Name  (Flt x, Flt y, Bool clamp, Bool alphaWeight)const { return CubicColor<K>(*this, x, y, clamp, alphaWeight); } \
   Vec4 Image::color3DF##Name(Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const { return CubicColor3D<K>(*this, x, y, z, clamp, alphaWeight); }

RADIAL_SAMPLERS(Mitchell      , MitchellKernel)
RADIAL_SAMPLERS(BSpline       , BSplineKernel)
RADIAL_SAMPLERS(CubicSoft     , SoftKernel)
RADIAL_SAMPLERS(CatmullRom    , CatmullRomKernel)
RADIAL_SAMPLERS(CubicWide     , WideKernel)
RADIAL_SAMPLERS(CubicWideSharp, WideSharpKernel)

#undef RADIAL_SAMPLERS

namespace {

struct FilterSamplers {                    // the four samplers of one filter
   PixelFilter   pixel;
   Pixel3DFilter pixel3D;
   ColorFilter   color;
   Color3DFilter color3D;
};

const FilterSamplers SamplerTable[] = {
   {&Image::pixelFPoint         , &Image::pixel3DFPoint         , &Image::colorFPoint         , &Image::color3DFPoint         },
   {&Image::pixelFBilinear      , &Image::pixel3DFLinear        , &Image::colorFLinear        , &Image::color3DFLinear        },
   {&Image::pixelFMitchell      , &Image::pixel3DFMitchell      , &Image::colorFMitchell      , &Image::color3DFMitchell      },
   {&Image::pixelFBSpline       , &Image::pixel3DFBSpline       , &Image::colorFBSpline       , &Image::color3DFBSpline       },
   {&Image::pixelFCubicSoft     , &Image::pixel3DFCubicSoft     , &Image::colorFCubicSoft     , &Image::color3DFCubicSoft     },
   {&Image::pixelFCatmullRom    , &Image::pixel3DFCatmullRom    , &Image::colorFCatmullRom    , &Image::color3DFCatmullRom    },
   {&Image::pixelFCubicWide     , &Image::pixel3DFCubicWide     , &Image::colorFCubicWide     , &Image::color3DFCubicWide     },
   {&Image::pixelFCubicWideSharp, &Image::pixel3DFCubicWideSharp, &Image::colorFCubicWideSharp, &Image::color3DFCubicWideSharp},
};

// Every value past FILTER_CUBIC_WIDE_SHARP samples as FILTER_CUBIC_WIDE.
const FilterSamplers &Samplers(const FILTER_TYPE filter) { return SamplerTable[filter <= FILTER_CUBIC_WIDE_SHARP ? filter : FILTER_CUBIC_WIDE]; }

} // namespace

ColorFilter   ColorFilterFunc  (const FILTER_TYPE filter) { return Samplers(filter).color; }
Color3DFilter Color3DFilterFunc(const FILTER_TYPE filter) { return Samplers(filter).color3D; }
PixelFilter   PixelFilterFunc  (const FILTER_TYPE filter) { return Samplers(filter).pixel; }
Pixel3DFilter Pixel3DFilterFunc(const FILTER_TYPE filter) { return Samplers(filter).pixel3D; }

} // namespace TG
