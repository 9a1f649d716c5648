// Area reduction: every destination pixel filters the source pixels under its footprint, the
// kernel stretched by the reduction factor so that its reach grows with the reduction.
#include "Graphics/Pixel/ImageCopyRows.h"

#include <algorithm>
#include <cmath>

namespace TG {

namespace {

struct AreaShape {
   Flt reach;                              // radius per source pixel of area size
   Flt ownRadius;                          // the kernel's radius on an axis that is not reduced
   Flt limit;                              // taps at or beyond this squared distance take no part
   Flt stretch;                            // factor on the squared distance before the kernel
   Flt alphaLimit;
   Bool linear;                            // reads decode sRGB to linear light
};

constexpr AreaShape Tent     {0.75f, 1.0f, 0, 1, 1.0f / 16, true};
constexpr AreaShape Cubic    {2.0f, 2.0f, 4.0f, 1, 0, false};
constexpr AreaShape Wide     {2.5f, 2.5f, 6.25f, WideKernelScale, 0, false};

constexpr AreaShape With(AreaShape shape, const Flt alphaLimit, const Bool linear) { shape.alphaLimit = alphaLimit; shape.linear = linear; return shape; }

constexpr Int ChunkColumns = 64;          // columns whose taps one gather per row fetches

// kernel null: the separable tent; otherwise a radial kernel of the squared distance. The footprint
// is walked in chunks of columns, one gather per row of a chunk into the stack; a radial row reads
// only the columns inside the radius.
Vec4 AreaColor(const Image &image, const Vec2 &centre, const Vec2 &size, const Bool clamp, const Bool alphaWeight,
               const AreaShape &shape, const KernelFunc kernel)
{
   const Int w = image.lockW, h = image.lockH;
   if(w <= 0 || h <= 0 || !image.lockData) return Vec4(0, 0, 0, 0);
   const Flt rx = std::max(shape.reach * size.x, shape.ownRadius), ry = std::max(shape.reach * size.y, shape.ownRadius);
   const Int x0 = Int(std::floor(centre.x - rx + 1)), x1 = Int(std::ceil(centre.x + rx - 1));
   const Int y0 = Int(std::floor(centre.y - ry + 1)), y1 = Int(std::ceil(centre.y + ry - 1));
   const Flt ux = shape.ownRadius / rx, uy = shape.ownRadius / ry; // kernel units per source pixel
   ColorSums sums;
   Int  xs[ChunkColumns];
   Flt  across[ChunkColumns];              // tent: the column weight; radial: the squared column distance
   Vec4 taps[ChunkColumns];
   for(Int start = x0; start <= x1; start += ChunkColumns) {
      const Int n = std::min(ChunkColumns, x1 - start + 1);
      for(Int k = 0; k < n; k++) {
         const Flt dx = (start + k - centre.x) * ux;
         xs[k]     = MapTap(start + k, w, clamp);
         across[k] = kernel ? dx * dx : std::max(0.0f, 1 - std::abs(dx));
      }
      for(Int j = y0; j <= y1; j++) {
         const Flt dy = (j - centre.y) * uy;
         Int from = 0, to = n - 1;
         if(!kernel) {
            if(1 - std::abs(dy) <= 0) continue;
         } else {
            const Flt room = shape.limit - dy * dy;
            if(room <= 0) continue;
            const Flt reach = std::sqrt(room) / ux; // columns beyond it lie outside the radius
            from = std::max(from, Int(std::floor(centre.x - reach)) - start);
            to   = std::min(to,   Int(std::ceil (centre.x + reach)) - start);
            if(from > to) continue;
         }
         const Int sy = MapTap(j, h, clamp);
         if(shape.linear) image.gatherColorFLinear(taps + from, xs + from, to - from + 1, &sy, 1);
         else             image.gatherColorF      (taps + from, xs + from, to - from + 1, &sy, 1);
         if(!kernel) {
            const Flt wy = std::max(0.0f, 1 - std::abs(dy));
            if(alphaWeight) {
               for(Int k = from; k <= to; k++)
                  if(across[k] > 0) sums.add(across[k] * wy, taps[k], true);
               continue;
            }
            // Separable: the row's column-weighted sum, then weighted by the row.
            Vec4 row(0, 0, 0, 0);
            Flt  rowWeights = 0;
            for(Int k = from; k <= to; k++) {
               const Flt wx = across[k];
               if(wx <= 0) continue;
               row.x += wx * taps[k].x; row.y += wx * taps[k].y; row.z += wx * taps[k].z; row.w += wx * taps[k].w;
               rowWeights += wx;
            }
            sums.acc.x += wy * row.x; sums.acc.y += wy * row.y; sums.acc.z += wy * row.z; sums.acc.w += wy * row.w;
            sums.weights += wy * rowWeights;
            continue;
         }
         const Flt dy2 = dy * dy;
         for(Int k = from; k <= to; k++) {
            const Flt s = across[k] + dy2;
            if(s < shape.limit) sums.add(kernel(s * shape.stretch), taps[k], alphaWeight);
         }
      }
   }
   FinishAlphaWeighted(sums.acc, sums.plain, sums.weights, alphaWeight, shape.alphaLimit);
   return sums.acc;
}

} // namespace

Vec4 Image::areaColorAverage(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const        { return AreaColor(*this, c, s, clamp, aw, Tent, nullptr); }
Vec4 Image::areaColorMitchell(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const       { return AreaColor(*this, c, s, clamp, aw, With(Cubic, 1.0f / 8, true), CubicMitchell); }
Vec4 Image::areaColorBSpline(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const        { return AreaColor(*this, c, s, clamp, aw, With(Cubic, 1.0f / 16, true), CubicBSpline); }
Vec4 Image::areaColorCubicSoft(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const      { return AreaColor(*this, c, s, clamp, aw, With(Cubic, 1.0f / 6, false), CubicSoft); }
Vec4 Image::areaColorCatmullRom(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const     { return AreaColor(*this, c, s, clamp, aw, With(Cubic, 1.0f / 4, false), CubicCatmullRom); }
Vec4 Image::areaColorCubicWide(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const      { return AreaColor(*this, c, s, clamp, aw, With(Wide, 1.0f / 6, false), CubicWide); }
Vec4 Image::areaColorCubicWideSharp(const Vec2 &c, const Vec2 &s, const Bool clamp, const Bool aw)const { return AreaColor(*this, c, s, clamp, aw, With(Wide, 1.0f / 4, false), CubicCatmullRom); }

void ImageCopyContext::copyAreaRow(const Int y)const
{
   const Flt  cy   = y * scaleY + offsetY;
   const Vec2 size(areaSize.x, areaSize.y);
   for(Int x = 0; x < dst.lockW; x++) {
      const Vec4 c = (src.*sampler.area)(Vec2(x * scaleX + offsetX, cy), size, clamp, alphaWeight);
      linearWriter(PixelData(dst, x, y, 0), dst.type, dst.hwType, ReencodedSRGB(c, reencodeSRGB));
   }
}

void CopyAreaRow(const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->copyAreaRow(row); }

} // namespace TG
