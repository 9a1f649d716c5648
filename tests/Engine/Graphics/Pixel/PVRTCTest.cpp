#include <gtest/gtest.h>

#include "Engine/Graphics/Pixel/ColorCompare.h"
#include "Engine/Graphics/Pixel/PixelImage.h"
#include "Graphics/Pixel/PVRTC.h"

#include <vector>

using namespace TG;

namespace {

// Colour halves of a word: opaque 5:5:4 A and 5:5:5 B, the mode flag in bit 0.
UInt OpaqueColors(const Int ar, const Int ag, const Int ab4, const Int br, const Int bg, const Int bb, const Bool modeFlag)
{
   return UInt(modeFlag) | UInt(ab4) << 1 | UInt(ag) << 5 | UInt(ar) << 10 | 0x8000u
        | UInt(bb) << 16 | UInt(bg) << 21 | UInt(br) << 26 | 0x80000000u;
}

ULong Word(const UInt modulation, const UInt colors) { return ULong(colors) << 32 | modulation; }

// 4-bit modulation data of a 4 x 4 word: value of pixel (x, y) from values[y][x].
UInt Modulation4(const Int values[4][4])
{
   UInt bits = 0;
   for(Int y = 0; y < 4; y++) for(Int x = 0; x < 4; x++) bits |= UInt(values[y][x]) << (2 * (4 * y + x));
   return bits;
}

// Words of a slice of w x h padded pixels in twiddled order, word (x, y) from wordAt(x, y).
template<typename F> std::vector<Byte> Slice(const Int w, const Int h, const Int bpp, const F wordAt)
{
   const Int wordsX = w / (bpp == 2 ? 8 : 4), wordsY = h / 4;
   std::vector<Byte> data(size_t(wordsX) * wordsY * 8);
   for(Int y = 0; y < wordsY; y++)
      for(Int x = 0; x < wordsX; x++) {
         const ULong word = wordAt(x, y);
         std::memcpy(&data[size_t(PVRTCTwiddle(wordsX, wordsY, x, y)) * 8], &word, 8);
      }
   return data;
}

Color PixelOf(const std::vector<Byte> &rgba, const Int w, const Int x, const Int y)
{
   const Byte *p = &rgba[(size_t(y) * w + x) * 4];
   return {p[0], p[1], p[2], p[3]};
}

Byte Blend(const Int a, const Int b, const Int m) { return Byte((a * (8 - m) + b * m) / 8); }

// A memory image of PVRTC words, every word the same.
void MakeUniform(Image &image, const Int w, const Int h, const IMAGE_TYPE type, const ULong word, const IMAGE_MODE mode = IMAGE_MEMORY)
{
   ASSERT_TRUE(image.create(w, h, 1, type, mode, 1, false));
   for(Int face = 0; face < image.faces(); face++) {
      ASSERT_TRUE(image.lock(LOCK_WRITE, 0, face));
      for(UInt at = 0; at + 8 <= image.pitch2; at += 8) std::memcpy(image.lockData + at, &word, 8);
      image.unlock();
   }
}

} // namespace

TEST(PVRTCDecode, modulationBlendsTheTwoColoursAtFourBitsPerPixel)
{
   // Every word alike, so each pixel sees A and B unblended between words: red A, blue B.
   const Int values[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}};
   struct Case { Bool punchThrough; Int mod[4]; Byte alpha[4]; };
   const Case cases[] = {
      {false, {0, 3, 5, 8}, {255, 255, 255, 255}},
      {true,  {0, 4, 4, 8}, {255, 255, 0, 255}},   // value 2: halfway, alpha 0
   };
   for(const Case &c : cases) {
      const ULong word = Word(Modulation4(values), OpaqueColors(31, 0, 0, 0, 0, 31, c.punchThrough));
      const auto slice = Slice(16, 8, 4, [&](Int, Int) { return word; });
      std::vector<Byte> out(16 * 8 * 4);
      DecompressPVRTC(slice.data(), out.data(), 16, 8, 4);
      for(Int y = 0; y < 8; y++)
         for(Int x = 0; x < 16; x++) {
            const Int v = values[y % 4][x % 4];
            EXPECT_EQ(PixelOf(out, 16, x, y), (Color{Blend(255, 0, c.mod[v]), 0, Blend(0, 255, c.mod[v]), c.alpha[v]}))
               << "punch-through " << c.punchThrough << ", pixel " << x << ", " << y;
         }
   }
}

TEST(PVRTCDecode, twoBitsPerPixelReadBitsOrAverageStoredNeighbours)
{
   const UInt colors = OpaqueColors(31, 0, 0, 0, 0, 31, false);
   // Plain mode: one bit a pixel, 0 or 8.
   const UInt bits = 0x0F0F3C3Cu;
   auto slice = Slice(16, 8, 2, [&](Int, Int) { return Word(bits, colors); });
   std::vector<Byte> out(16 * 8 * 4);
   DecompressPVRTC(slice.data(), out.data(), 16, 8, 2);
   for(Int y = 0; y < 8; y++)
      for(Int x = 0; x < 16; x++) {
         const Int m = (bits >> (8 * (y % 4) + x % 8)) & 1 ? 8 : 0;
         EXPECT_EQ(PixelOf(out, 16, x, y), (Color{Blend(255, 0, m), 0, Blend(0, 255, m), 255})) << x << ", " << y;
      }

   // Interpolated mode, bit 0 clear: stored 2-bit values 2 (modulation 5) but the first, whose bit 0
   // takes bit 1 (value 3, modulation 8); the other pixels average their four stored neighbours.
   slice = Slice(16, 8, 2, [&](Int, Int) { return Word(0xAAAAAAAAu, colors | 1); });
   DecompressPVRTC(slice.data(), out.data(), 16, 8, 2);
   for(Int y = 0; y < 8; y++)
      for(Int x = 0; x < 16; x++) {
         const Int wx = x % 8, wy = y % 4;
         const Bool first = wx == 0 && wy == 0;
         const Bool beside = (wy == 0 && (wx == 1 || wx == 7)) || (wx == 0 && (wy == 1 || wy == 3));
         const Int m = first ? 8 : beside ? (8 + 5 + 5 + 5 + 2) / 4 : 5;
         EXPECT_EQ(PixelOf(out, 16, x, y), (Color{Blend(255, 0, m), 0, Blend(0, 255, m), 255})) << x << ", " << y;
      }
}

TEST(PVRTCDecode, edgeWordsBlendWithTheOppositeEdge)
{
   // 16 x 16 at 4 bpp: black words but for a white last column.
   const UInt black = OpaqueColors(0, 0, 0, 0, 0, 0, false), white = OpaqueColors(31, 31, 15, 31, 31, 31, false);
   const auto slice = Slice(16, 16, 4, [&](const Int x, Int) { return Word(0, x == 3 ? white : black); });
   std::vector<Byte> out(16 * 16 * 4);
   DecompressPVRTC(slice.data(), out.data(), 16, 16, 4);
   for(Int y = 0; y < 16; y++) {
      // Pixel 0 lies halfway between the centres of the last word and the first, pixel 1 a quarter.
      EXPECT_EQ(PixelOf(out, 16, 0, y).r, 127) << "column 0 blends with the last column's word, row " << y;
      EXPECT_EQ(PixelOf(out, 16, 1, y).r, 63) << y;
      EXPECT_EQ(PixelOf(out, 16, 7, y).r, 0) << y;
      EXPECT_EQ(PixelOf(out, 16, 14, y).r, 255) << y;
   }
}

TEST(PVRTCDecode, imagesDecodeDirectlyIntoTheirOwnPaddedSize)
{
   const ULong word = Word(0, OpaqueColors(31, 0, 0, 0, 31, 0, false));
   Image src, dst;
   MakeUniform(src, 256, 256, IMAGE_PVRTC1_4, word);
   ASSERT_TRUE(src.decompressPVRTC(dst, 16));
   EXPECT_EQ(dst.hwType, IMAGE_R8G8B8A8);
   EXPECT_EQ(dst.mode, IMAGE_MEMORY);
   ASSERT_TRUE(dst.lock(LOCK_READ));
   for(Int y = 0; y < 256; y += 51) for(Int x = 0; x < 256; x += 17) EXPECT_EQ(dst.color(x, y), (Color{255, 0, 0, 255})) << x << ", " << y;
   dst.unlock();

   // The sRGB type decodes the same bytes into an sRGB destination.
   Image srgbSrc, srgbDst;
   MakeUniform(srgbSrc, 256, 256, IMAGE_PVRTC1_4_SRGB, word);
   ASSERT_TRUE(srgbSrc.decompressPVRTC(srgbDst, 16));
   EXPECT_EQ(srgbDst.hwType, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(std::memcmp(srgbDst.memory, dst.memory, dst.memSize()), 0);

   // A cube gives a memory cube with every face decoded from its own words.
   Image cube, faces;
   ASSERT_TRUE(cube.create(8, 8, 1, IMAGE_PVRTC1_4, IMAGE_MEMORY_CUBE, 1, false));
   for(Int f = 0; f < 6; f++) {
      ASSERT_TRUE(cube.lock(LOCK_WRITE, 0, f));
      const ULong faceWord = Word(0, OpaqueColors(f * 5, 0, 0, 0, 0, 0, false));
      for(Int k = 0; k < 4; k++) std::memcpy(cube.lockData + 8 * k, &faceWord, 8);
      cube.unlock();
   }
   ASSERT_TRUE(cube.decompressPVRTC(faces, 1));
   EXPECT_EQ(faces.mode, IMAGE_MEMORY_CUBE);
   for(Int f = 0; f < 6; f++) {
      ASSERT_TRUE(faces.lock(LOCK_READ, 0, f));
      EXPECT_EQ(faces.color(3, 5).r, Byte(((f * 5) << 3) | ((f * 5) >> 2))) << f;
      faces.unlock();
   }
}

TEST(PVRTCDecode, refusalsAndSizesThatNeedCropping)
{
   const ULong word = Word(0, OpaqueColors(31, 0, 0, 0, 31, 0, false));
   Image src, dst, notPVRTC, wrongSize;
   MakeUniform(src, 200, 100, IMAGE_PVRTC1_4, word);
   EXPECT_EQ(PaddedWidth(src.hwW, src.hwH, 0, src.hwType), 256);
   EXPECT_EQ(PaddedHeight(src.hwW, src.hwH, 0, src.hwType), 256);
   // Cropping 256 x 256 into 200 x 100 goes through injectMipMap.
   EXPECT_TRUE(src.decompressPVRTC(dst, 1));
   EXPECT_EQ(dst.w, 200);

   ASSERT_TRUE(wrongSize.create(100, 100, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_FALSE(src.decompressPVRTC(wrongSize, 1));
   ASSERT_TRUE(notPVRTC.create(8, 8, 1, IMAGE_BC1, IMAGE_MEMORY, 1));
   Image out;
   EXPECT_FALSE(notPVRTC.decompressPVRTC(out, 1));
   EXPECT_EQ(out.type, IMAGE_NONE);

   // Small mips keep two words each way: 4 x 4 at 8 x 8, 1 x 1 at 2 bpp at 16 x 8.
   EXPECT_EQ(PaddedWidth(4, 4, 0, IMAGE_PVRTC1_4), 8);
   EXPECT_EQ(PaddedWidth(1, 1, 0, IMAGE_PVRTC1_2), 16);
   EXPECT_EQ(PaddedHeight(1, 1, 0, IMAGE_PVRTC1_2), 8);
}
