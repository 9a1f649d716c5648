/*
 * Samples a locked image at a fractional texel position by blending the four surrounding texels.
 * Each method maps the position to two columns and two rows, gathers the texels where they cross,
 * then weighs them by the fractions. An empty image returns zero before any index is mapped.
 */
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/Filter.h"
#include "Graphics/Pixel/SampleTaps.h"

namespace TG {

namespace {

// The two columns and rows around a position, mapped by the edge mode, and the fractions that
// weigh the second of each.
struct Bilinear {
   Int xs[2], ys[2];
   Flt fx, fy;

   Bilinear(const Image &image, const Flt x, const Flt y, const Bool clamp)
   {
      const Long x0 = FloorTap(x), y0 = FloorTap(y);
      // Measured from the unmapped column, so edge mapping never alters the weights: x = 2.25
      // gives fx = 0.25.
      fx = x - Flt(x0);
      fy = y - Flt(y0);
      xs[0] = MapTap(x0, image.lockW, clamp); xs[1] = MapTap(x0 + 1, image.lockW, clamp);
      ys[0] = MapTap(y0, image.lockH, clamp); ys[1] = MapTap(y0 + 1, image.lockH, clamp);
   }

   // Expects t row by row: the first row's two columns, then the second's.
   Flt mix(const Flt *t)const { return ((1 - fx) * t[0] + fx * t[1]) * (1 - fy) + ((1 - fx) * t[2] + fx * t[3]) * fy; }
};

Bool Empty(const Image &image) { return image.lockW <= 0 || image.lockH <= 0; }

} // namespace

Flt Image::pixelFBilinear(const Flt x, const Flt y, const Bool clamp)const
{
   if(Empty(*this)) return 0;
   const Bilinear b(*this, x, y, clamp);
   Flt t[4];
   gatherF(t, b.xs, 2, b.ys, 2);
   return b.mix(t);
}

Flt Image::pixelFLinearBilinear(const Flt x, const Flt y)const
{
   if(Empty(*this)) return 0;
   const Bilinear b(*this, x, y, true);
   Flt t[4];
   gatherFLinear(t, b.xs, 2, b.ys, 2);
   return b.mix(t);
}

Vec4 Image::colorFLinear(const Flt x, const Flt y, const Bool clamp, const Bool alphaWeight)const
{
   if(Empty(*this)) return Vec4(0, 0, 0, 0);
   const Bilinear b(*this, x, y, clamp);
   Vec4 c[4];
   gatherColorF(c, b.xs, 2, b.ys, 2);
   if(alphaWeight) {
      // Same weights and order as mix, summing to 1: fx 0.25, fy 0.5 give 0.375, 0.125, 0.375,
      // 0.125.
      const Flt w[4] = {(1 - b.fx) * (1 - b.fy), b.fx * (1 - b.fy), (1 - b.fx) * b.fy, b.fx * b.fy};
      return AlphaWeightedNormalized(c, w, 4, FilterAlphaLimit(FILTER_LINEAR));
   }
   Flt r[4], g[4], bl[4], a[4];
   for(Int i = 0; i < 4; i++) { r[i] = c[i].x; g[i] = c[i].y; bl[i] = c[i].z; a[i] = c[i].w; }
   return Vec4(b.mix(r), b.mix(g), b.mix(bl), b.mix(a));
}

} // namespace TG
