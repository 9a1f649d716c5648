#pragma once
// What the copy driver and its row workers share inside the pixel library: pixel addresses of a
// locked level, the edge modes and the one-pixel copy of the unfiltered paths.
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/Pixel/SampleTaps.h"

namespace TG {

// The sums of a filtered colour: weighted, alpha-weighted with the plain sum beside it, and the weights.
struct ColorSums {
   Vec4 acc{0, 0, 0, 0};
   Vec  plain{0, 0, 0};
   Flt  weights = 0;

   void add(const Flt weight, const Vec4 &c, const Bool alphaWeight)
   {
      weights += weight;
      if(!alphaWeight) { acc.x += weight * c.x; acc.y += weight * c.y; acc.z += weight * c.z; acc.w += weight * c.w; return; }
      const Flt wa = weight * c.w;
      acc.x += wa * c.x; acc.y += wa * c.y; acc.z += wa * c.z; acc.w += wa;
      plain.x += weight * c.x; plain.y += weight * c.y; plain.z += weight * c.z;
   }
};

// Results filtered in linear light, encoded back for a copy that stores sRGB values as they are.
inline Vec4 ReencodedSRGB(const Vec4 &c, const Bool reencode) { return reencode ? LinearToSRGB(c) : c; }

// One pixel unfiltered: stored values (as floats when useVec4, else as bytes) when gamma is
// ignored, otherwise through linear light.
void CopyPixel(const Image &src, Int sx, Int sy, Int sz, Image &dst, Int dx, Int dy, Int dz, Bool ignoreGamma, Bool useVec4);

} // namespace TG
