#pragma once
// Small memory images for the copy tests, filled and read back as raw pixel bytes.
#include "Graphics/Pixel/ImageCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace TG {

inline Byte *PixelBytes(const Image &image, const Int x, const Int y, const Int z = 0)
{
   return image.lockData + size_t(z) * image.pitch2 + size_t(y) * image.pitch + size_t(x) * image.bytePP;
}

inline void MakeImage(Image &image, const Int w, const Int h, const Int d, const IMAGE_TYPE type, const IMAGE_MODE mode = IMAGE_MEMORY, const Int mips = 1)
{
   ASSERT_TRUE(image.create(w, h, d, type, mode, mips, false));
   std::memset(image.memory, 0, size_t(image.memSize()));
}

// Every pixel of the locked level from value(x, y, z), stored as the raw bytes of T.
template<typename T, typename F> void FillLevel(Image &image, F value)
{
   for(Int z = 0; z < image.lockD; z++)
      for(Int y = 0; y < image.lockH; y++)
         for(Int x = 0; x < image.lockW; x++) {
            const T v = value(x, y, z);
            std::memcpy(PixelBytes(image, x, y, z), &v, sizeof(T));
         }
}

template<typename T> T PixelOf(const Image &image, const Int x, const Int y, const Int z = 0)
{
   T v;
   std::memcpy(&v, PixelBytes(image, x, y, z), sizeof(T));
   return v;
}

inline Vec4 RandomColor(std::mt19937 &random, const Bool transparentToo)
{
   std::uniform_real_distribution<Flt> unit(0, 1);
   const Flt a = transparentToo && unit(random) < 0.3f ? 0 : unit(random);
   return Vec4(unit(random), unit(random), unit(random), a);
}

} // namespace TG
