#pragma once
// Whole levels of memory images for the image tests: filled from a pattern, read back as bytes.
#include <gtest/gtest.h>

#include "Graphics/Image/Image.h"

#include <vector>

namespace TG::Test {

// Every byte of every level and face: pattern(level, face, byte index).
template<typename F> void FillLevels(Image &image, F pattern)
{
   for(Int mip = 0; mip < image.mips; mip++)
      for(Int face = 0; face < image.faces(); face++) {
         ASSERT_TRUE(image.lock(LOCK_WRITE, mip, face));
         for(UInt i = 0; i < image.pitch2 * UInt(image.lockD); i++) image.lockData[i] = Byte(pattern(mip, face, i));
         image.unlock();
      }
}

inline std::vector<Byte> LevelBytes(Image &image, Int mip, Int face = 0)
{
   EXPECT_TRUE(image.lock(LOCK_READ, mip, face));
   std::vector<Byte> bytes(image.lockData, image.lockData + image.pitch2 * UInt(image.lockD));
   image.unlock();
   return bytes;
}

} // namespace TG::Test
