// Colours for fully transparent pixels: each takes the alpha-weighted colour of the nearest level
// of a pyramid of halvings that sees an opaque neighbour, keeping its alpha of 0. Filtering and mip
// maps then blend the edges of a cut-out with its own colours instead of whatever the transparent
// pixels happened to hold (black, or the white a composite was flattened onto).
#include "Graphics/Image/Image.h"

#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Vec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TG {

namespace {

const Vec4 &Texel(const Image &level, const Int x, const Int y, const Int z)
{
   return *reinterpret_cast<const Vec4 *>(level.lockData + size_t(z) * level.pitch2 + size_t(y) * level.pitch + size_t(x) * 16);
}

// The tap position of pixel i of a side of n pixels in a level side of ln texels, and its two texel
// indices (clamped) and the weight of the second.
void Taps(const Int i, const Int n, const Int ln, Int &i0, Int &i1, Flt &f)
{
   const Dbl ratio = Dbl(ln) / n, p = i * ratio + ratio * 0.5 - 0.5, base = std::floor(p);
   f  = Flt(p - base);
   i0 = std::clamp(Int(base), 0, ln - 1);
   i1 = std::clamp(Int(base) + 1, 0, ln - 1);
}

} // namespace

Image &Image::fillTransparentColor()
{
   if(!ImageTypeInfos[type].a || std::max(std::max(w, h), d) <= 1) return *this;
   const Int levelCount = Int(std::floor(std::log2(Dbl(std::max(std::max(w, h), d)))));

   Image temporary;
   const Bool direct = ImageTypeInfos[hwType].highPrecision && !ImageTypeInfos[hwType].compressed && hwType == IMAGE_F32_4;
   if(!direct && !copy(temporary, -1, -1, -1, IMAGE_F32_4, IMAGE_MEMORY, 1, 10, COPY_IGNORE_GAMMA, 10)) return *this;
   Image &work = direct ? *this : temporary;
   if(!work.lock(LOCK_READ_WRITE)) return *this;

   std::vector<Image> levels(static_cast<size_t>(levelCount));
   for(Int i = 0; i < levelCount; i++) {
      const Image &above = i ? levels[size_t(i - 1)] : work;
      if(!above.copy(levels[size_t(i)], std::max(1, above.w / 2), std::max(1, above.h / 2), std::max(1, above.d / 2), IMAGE_F32_4, IMAGE_MEMORY, 1,
                     3, COPY_NO_ALPHA_LIMIT | COPY_IGNORE_GAMMA | COPY_ALPHA_WEIGHT, 10) ||
         !levels[size_t(i)].lock(LOCK_READ)) {
         for(Int j = 0; j < i; j++) levels[size_t(j)].unlock();
         work.unlock();
         return *this;
      }
   }

   for(Int z = 0; z < work.d; z++)
      for(Int y = 0; y < work.h; y++)
         for(Int x = 0; x < work.w; x++) {
            Vec4 &pixel = *reinterpret_cast<Vec4 *>(PixelData(work, x, y, z));
            if(pixel.w != 0) continue;
            for(const Image &level : levels) {
               Int x0, x1, y0, y1, z0, z1;
               Flt fx, fy, fz;
               Taps(x, work.w, level.w, x0, x1, fx);
               Taps(y, work.h, level.h, y0, y1, fy);
               Taps(z, work.d, level.d, z0, z1, fz);
               const Int xs[2] = {x0, x1}, ys[2] = {y0, y1}, zs[2] = {z0, z1};
               const Flt wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy}, wz[2] = {1 - fz, fz};
               Dbl sum = 0, r = 0, g = 0, b = 0;
               for(Int k = 0; k < (level.d > 1 ? 2 : 1); k++)
                  for(Int j = 0; j < 2; j++)
                     for(Int i = 0; i < 2; i++) {
                        const Vec4 &t = Texel(level, xs[i], ys[j], zs[k]);
                        const Dbl weight = Dbl(wx[i]) * wy[j] * (level.d > 1 ? wz[k] : 1) * t.w;
                        sum += weight; r += weight * t.x; g += weight * t.y; b += weight * t.z;
                     }
               if(sum > 0) { pixel = Vec4(Flt(r / sum), Flt(g / sum), Flt(b / sum), 0); break; }
            }
         }

   for(Image &level : levels) level.unlock();
   work.unlock();
   work.updateMipMaps(work, 0, 10, COPY_ALPHA_WEIGHT);
   if(&work != this) work.copy(*this, -1, -1, -1, type, mode, mips, 10, COPY_IGNORE_GAMMA | COPY_ALPHA_WEIGHT, 10);
   return *this;
}

} // namespace TG
