/*
 * Checks PNG import and export by round trips through memory. Import tests describe a PNG in a
 * small struct, write it to bytes and compare the resulting type and pixels with a table. Export
 * tests fill an Image, look into the chunks of the written file, then import it again. Between
 * them they tie an image type to a PNG colour type, bit depth and gAMA chunk, and make sure that
 * cut files and false sizes are refused.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Color.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// The pixels must already be packed as PNG rows: samples under 8 bits share a byte from the top
// bit down, and 16-bit samples are big-endian. colorType is PNG's own number: 0 grey, 2 RGB, 3
// palette, 4 grey with alpha, 6 RGBA.
Fx::Png Picture(const Int w, const Int h, const Int colorType, const Int depth, Bytes pixels)
{
   Fx::Png png;
   png.width = w; png.height = h; png.colorType = colorType; png.depth = depth; png.pixels = std::move(pixels);
   return png;
}

Bytes RgbaPicture()
{
   return Fx::WritePng(Picture(3, 2, 6, 8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240}));
}

} // namespace

TEST(ImagePNG, decodedLayoutsChooseTheirType)
{
   Fx::Png palette = Picture(2, 1, 3, 8, {0, 1});
   palette.palette = {255, 0, 0, 0, 0, 255};
   Fx::Png paletteAlpha = palette;
   paletteAlpha.trns = {128};              // entry 0 half transparent, entry 1 opaque
   Fx::Png sixteenGreyAlpha = Picture(1, 1, 0, 16, {0x12, 0x34});
   sixteenGreyAlpha.trns = {0x12, 0x34};   // 16-bit grey with tRNS becomes grey + alpha: refused
   Fx::Png srgbGamma = Picture(1, 1, 2, 8, {1, 2, 3});
   // 0.45455 is 1 / 2.2 and leads to the sRGB type, while 1.0 leads to the linear one. The gamma
   // picks the type only; the bytes 1, 2, 3 come through unchanged in both cases.
   srgbGamma.gamma = 0.45455;
   Fx::Png linearGamma = srgbGamma;
   linearGamma.gamma = 1.0;
   Bytes ramp;
   for(Int i = 0; i < 9 * 9; i++) ramp.push_back(Byte(i * 3));
   // A side of 9 goes past one 8 x 8 Adam7 tile, and the 81 values from 0 to 240 all differ, so a
   // misplaced pixel is noticed.
   Fx::Png interlaced = Picture(9, 9, 0, 8, ramp);
   interlaced.interlaced = true;

   struct Case { const char *what; Fx::Png png; IMAGE_TYPE type; Bytes pixels; };
   // Grey under 8 bits is stretched to the full range: 2-bit values times 85, 4-bit values times
   // 17, so 0x1F gives 17 and 255. 16-bit grey keeps both bytes but goes from big-endian to
   // little-endian, 0x1234 becoming 34 12. 16-bit RGBA keeps the high bytes only.
   const std::vector<Case> cases = {
      {"palette",               palette,      IMAGE_R8G8B8_SRGB,   {255, 0, 0, 0, 0, 255}},
      {"palette with tRNS",     paletteAlpha, IMAGE_R8G8B8A8_SRGB, {255, 0, 0, 128, 0, 0, 255, 255}},
      {"1-bit grey",            Picture(8, 1, 0, 1, {0b10100000}), IMAGE_L8_SRGB, {255, 0, 255, 0, 0, 0, 0, 0}},
      {"2-bit grey",            Picture(4, 1, 0, 2, {0b00011011}), IMAGE_L8_SRGB, {0, 85, 170, 255}},
      {"4-bit grey",            Picture(2, 1, 0, 4, {0x1F}),       IMAGE_L8_SRGB, {17, 255}},
      {"16-bit RGBA",           Picture(1, 1, 6, 16, {0xAB, 0x01, 0xCD, 0x02, 0xEF, 0x03, 0x80, 0x04}), IMAGE_R8G8B8A8_SRGB, {0xAB, 0xCD, 0xEF, 0x80}},
      {"16-bit grey",           Picture(2, 1, 0, 16, {0x12, 0x34, 0xFF, 0xFE}), IMAGE_I16, {0x34, 0x12, 0xFE, 0xFF}},
      {"grey and alpha",        Picture(1, 1, 4, 8, {7, 9}), IMAGE_L8A8_SRGB, {7, 9}},
      {"gAMA 0.45455",          srgbGamma,    IMAGE_R8G8B8_SRGB,   {1, 2, 3}},
      {"gAMA 1.0",              linearGamma,  IMAGE_R8G8B8,        {1, 2, 3}},
      {"Adam7 interlaced",      interlaced,   IMAGE_L8_SRGB,       ramp},
      {"16-bit grey with tRNS", sixteenGreyAlpha, IMAGE_NONE,      {}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Image image;
      EXPECT_EQ(Read(&Image::importPNG, image, Fx::WritePng(c.png)), c.type != IMAGE_NONE);
      EXPECT_EQ(image.type, c.type);
      if(c.type == IMAGE_NONE) continue;
      EXPECT_EQ(image.mode, IMAGE_MEMORY);
      EXPECT_EQ(image.mips, 1);
      EXPECT_EQ(Pixels(image), c.pixels);
   }
}

TEST(ImagePNG, writtenLayoutAndGammaFollowTheType)
{
   struct Case { IMAGE_TYPE written; Int colorType, depth; Bool gamma; IMAGE_TYPE readBack; };
   const Case cases[] = {
      {IMAGE_L8,            0, 8,  true,  IMAGE_L8},
      {IMAGE_L8_SRGB,       0, 8,  false, IMAGE_L8_SRGB},
      {IMAGE_A8,            0, 8,  true,  IMAGE_L8},
      {IMAGE_L8A8_SRGB,     4, 8,  false, IMAGE_L8A8_SRGB},
      {IMAGE_R8G8B8A8,      6, 8,  true,  IMAGE_R8G8B8A8},
      {IMAGE_R8G8B8_SRGB,   2, 8,  false, IMAGE_R8G8B8_SRGB},
      {IMAGE_I16,           0, 16, true,  IMAGE_I16},
      {IMAGE_F32,           0, 16, true,  IMAGE_I16},
      {IMAGE_F16_4,         6, 8,  false, IMAGE_R8G8B8A8_SRGB},
      {IMAGE_B8G8R8A8_SRGB, 6, 8,  false, IMAGE_R8G8B8A8_SRGB},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(ImageTypeInfos[c.written].name);
      Image image;
      ASSERT_TRUE(image.create(5, 3, 1, c.written, IMAGE_MEMORY, 1));
      // If the image were held in another type, the case would exercise the wrong layout.
      ASSERT_EQ(image.hwType, c.written);
      for(Int y = 0; y < 3; y++) for(Int x = 0; x < 5; x++) image.setColor(x, y, Color{Byte(40 * x), Byte(60 * y), 200, 255});
      const Bytes png = Exported([&](File &f) { return image.exportPNG(f, -1); });
      ASSERT_GT(png.size(), 8u);
      const Bytes ihdr = Fx::PngChunks(png, "IHDR");
      ASSERT_EQ(ihdr.size(), 13u);
      // IHDR starts with width and height at 4 bytes each, which puts the depth at byte 8 and the
      // colour type at byte 9.
      EXPECT_EQ(ihdr[8], c.depth);
      EXPECT_EQ(ihdr[9], c.colorType);
      // A gAMA chunk carries 4 bytes, and 0 means it is absent. IMAGE_F16_4 goes without one
      // because it is written as 8-bit sRGB, as its readBack type shows.
      EXPECT_EQ(Fx::PngChunks(png, "gAMA").size(), c.gamma ? 4u : 0u);
      Image back;
      ASSERT_TRUE(Read(&Image::importPNG, back, png));
      EXPECT_EQ(back.type, c.readBack);
      EXPECT_EQ(back.w, 5);
      EXPECT_EQ(back.h, 3);
      // Bytes can be compared only where the type survives the trip; IMAGE_F32, for one, returns
      // as IMAGE_I16 with a different pixel size.
      if(back.type == image.type) { EXPECT_EQ(Pixels(back), Pixels(image)); }
   }
}

TEST(ImagePNG, compressionLevelChangesOnlyTheSize)
{
   Image image;
   ASSERT_TRUE(image.create(64, 64, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1));
   for(Int y = 0; y < 64; y++) for(Int x = 0; x < 64; x++) image.setColor(x, y, Color{Byte(x * 4), Byte(y * 4), Byte(x ^ y), 255});
   const Bytes stored = Exported([&](File &f) { return image.exportPNG(f, 0); });
   const Bytes best   = Exported([&](File &f) { return image.exportPNG(f, 1); });
   EXPECT_GT(stored.size(), best.size());
   for(const Bytes *png : {&stored, &best}) {
      Image back;
      ASSERT_TRUE(Read(&Image::importPNG, back, *png));
      EXPECT_EQ(Pixels(back), Pixels(image));
   }
}

TEST(ImagePNG, cutAndOversizedFilesFailEmpty)
{
   const Bytes good = RgbaPicture();
   // IEND takes 12 bytes: length (4), name (4), no data, CRC (4). Cutting here keeps the image
   // data complete but drops the end chunk.
   const size_t iend = good.size() - 12;
   // 70000 x 70000 at 4 bytes is 19.6 billion bytes, more than 32 bits can count. 10000 x 10000 is
   // 400 million, which does fit, but the file has data for 6 pixels.
   ExpectRefused(&Image::importPNG, {
      {"signature only",       Fx::Cut(good, 8)},
      {"cut at 25 %",          Fx::Cut(good, good.size() / 4)},
      {"cut at 50 %",          Fx::Cut(good, good.size() / 2)},
      {"cut before IEND",      Fx::Cut(good, iend)},
      {"claims 70000 x 70000", Fx::SetPngSize(good, 70000, 70000)},
      {"claims 10000 x 10000", Fx::SetPngSize(good, 10000, 10000)},
      {"claims 16385 x 1",     Fx::SetPngSize(good, 16385, 1)},
      {"not a PNG",            Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
   }, true);
   Image image;
   EXPECT_TRUE(Read(&Image::importPNG, image, good));
}

TEST(ImagePNG, cubeIsWrittenAsStripOfSixFaces)
{
   Image cube;
   ASSERT_TRUE(cube.create(4, 4, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY_CUBE, 1));
   for(Int face = 0; face < 6; face++) {
      // Faces are locked one at a time, and setColor writes to the face that is locked.
      ASSERT_TRUE(cube.lock(LOCK_WRITE, 0, face));
      for(Int y = 0; y < 4; y++) for(Int x = 0; x < 4; x++) cube.setColor(x, y, Color{Byte(face * 40), 0, 0, 255});
      cube.unlock();
   }
   Image back;
   ASSERT_TRUE(Read(&Image::importPNG, back, Exported([&](File &f) { return cube.exportPNG(f, -1); })));
   // The faces lie side by side: 6 * 4 = 24 pixels wide and one face high.
   EXPECT_EQ(back.w, 24);
   EXPECT_EQ(back.h, 4);
}
