// TGA import (header checks, colour maps, pixel depths, run-length packets across rows, row order
// and direction) and the "tga" export, checked against stb_image where it agrees.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "ImageGpu.h"
#include "ImportFiles.h"

#include <stb/stb_image.h>

#include <cstring>
#include <vector>

using namespace TG;
using namespace TG::Test;

namespace {

// The 18 bytes stand at fixed offsets: map type at 1, image type at 2, map length at 5, map entry
// bits at 7, width at 12, height at 14, depth at 16, descriptor at 17. Two-byte fields go low byte
// first, so a width of 300 becomes 44, 1. The ID length at 0 stays 0; a case that wants an ID
// field patches it afterwards.
Bytes Header(const Byte imageType, const Int w, const Int h, const Byte depth, const Byte descriptor = 0, const Byte mapType = 0, const UInt mapLength = 0, const Byte mapBits = 0)
{
   return {0, mapType, imageType, 0, 0, Byte(mapLength), Byte(mapLength >> 8), mapBits, 0, 0, 0, 0,
           Byte(w), Byte(w >> 8), Byte(h), Byte(h >> 8), depth, descriptor};
}

Bytes Join(Bytes a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); return a; }

// Through importTGA: RGBA bytes top-down, empty when refused (and the image then empty too).
Bytes Decoded(const Bytes &tga)
{
   Image image;
   File f(tga.data(), Long(tga.size()));
   // A refused import must also leave nothing behind in the image. Checking that here lets callers
   // look for an empty result alone.
   if(!image.importTGA(f, IMAGE_MEMORY)) { EXPECT_TRUE(Empty(image)); return {}; }
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   return Pixels(image);
}

Bytes StbDecoded(const Bytes &file)
{
   // Asking stb for 4 channels expands grey and RGB to RGBA with alpha 255, the form Decoded
   // returns, so the two can be compared byte for byte.
   int w = 0, h = 0, channels = 0;
   stbi_uc *rgba = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 4);
   if(!rgba) return {};
   // The buffer belongs to the caller, so it is copied before it is freed. The sizes are widened
   // before the multiplication to keep it out of int.
   Bytes out(rgba, rgba + size_t(w) * size_t(h) * 4);
   stbi_image_free(rgba);
   return out;
}

} // namespace

TEST(ImageTGA, runLengthAcrossRowsEqualsTheRawForm)
{
   // 3 x 2, bottom-up, 24 bits: A A A on the bottom row, A B C on the top, in file order.
   const Bytes A = {1, 2, 3}, B = {4, 5, 6}, C = {7, 8, 9};
   // Descriptor 0 puts the bottom row first in the file. The expected bytes start with the top row
   // A B C, and each pixel turns from blue-green-red to red-green-blue: A = 1, 2, 3 becomes 3, 2,
   // 1, 255.
   const Bytes raw = Join(Header(2, 3, 2, 24), Join(Join(Join(A, A), A), Join(Join(A, B), C)));
   EXPECT_EQ(Decoded(raw), Join(Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}, Bytes{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255}));
   // a run of 4 As (3 on the bottom row, 1 on the top), then a raw packet of B and C
   const Bytes crossing = Join(Join(Header(10, 3, 2, 24), Join(Bytes{128 + 3}, A)), Join(Join(Bytes{1}, B), C));
   // The high bit of a packet byte marks a run and the low seven bits hold the count less one. 128
   // + 3 repeats A four times and the 1 brings two raw pixels, which together fill the 3 x 2
   // image.
   EXPECT_EQ(Decoded(crossing), Decoded(raw));
   EXPECT_EQ(Decoded(crossing), StbDecoded(raw));
   // Packet byte 4 brings five raw pixels, A A A A B, so the packet ends in the middle of the top
   // row; byte 0 then brings C alone.
   const Bytes rawCross = Join(Join(Header(10, 3, 2, 24), Join(Bytes{4}, Join(Join(A, A), Join(Join(A, A), B)))), Join(Bytes{0}, C));
   EXPECT_EQ(Decoded(rawCross), Decoded(raw)) << "a raw packet crossing the row end";
   // a run covering the last row whole with nothing after it
   const Bytes runToEnd = Join(Header(10, 3, 2, 24), Join(Bytes{128 + 5}, A));
   EXPECT_EQ(Decoded(runToEnd), Join(Bytes{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255}, Bytes{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255}));
}

TEST(ImageTGA, depthsMapsAndDirections)
{
   const Bytes map = {10, 20, 30, 40, 50, 60};  // two entries, blue-green-red
   // asStb is set only where stb's result is the same. It scales 5-bit channels to 255, for
   // example, where this importer gives 248.
   struct Case { const char *what; Bytes file; Bytes rgba; Bool asStb; };
   // Five-bit channels are shifted, not stretched: 31 becomes 31 * 8 = 248. The top bit of a
   // 16-bit pixel does not reach alpha, as 0x7C00 and 0x801F both give 255. Map index 1 picks 40,
   // 50, 60, which comes out as 60, 50, 40; index 2 is past the two entries and gives four zeros.
   // Descriptor bit 0x20 means top row first and 0x10 right to left, so a file row 1, 2 is
   // expected as 2, 1.
   const std::vector<Case> cases = {
      {"15-bit 0x7FFF", Join(Header(2, 1, 1, 15), {0xFF, 0x7F}), {248, 248, 248, 255}, false},
      {"16-bit channels", Join(Header(2, 2, 1, 16), {0x00, 0x7C, 0x1F, 0x80}), {248, 0, 0, 255, 0, 0, 248, 255}, false},
      {"8-bit grey, top-down", Join(Header(3, 1, 2, 8, 0x20), {9, 200}), {9, 9, 9, 255, 200, 200, 200, 255}, true},
      {"32-bit alpha", Join(Header(2, 1, 1, 32), {1, 2, 3, 4}), {3, 2, 1, 4}, true},
      {"colour map, index beyond it", Join(Join(Header(1, 3, 1, 8, 0, 1, 2, 24), map), {1, 0, 2}), {60, 50, 40, 255, 30, 20, 10, 255, 0, 0, 0, 0}, false},
      {"run-length colour map", Join(Join(Header(9, 3, 1, 8, 0x20, 1, 2, 24), map), {130, 1}), {60, 50, 40, 255, 60, 50, 40, 255, 60, 50, 40, 255}, true},
      {"descriptor 0x30 mirrors", Join(Header(2, 2, 2, 24, 0x30), {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}), {0, 0, 2, 255, 0, 0, 1, 255, 0, 0, 4, 255, 0, 0, 3, 255}, false},
      {"an ID field is skipped", [&] { Bytes b = Header(3, 1, 1, 8); b[0] = 3; return Join(b, {7, 7, 7, 50}); }(), {50, 50, 50, 255}, true},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const Bytes ours = Decoded(c.file);
      EXPECT_EQ(ours, c.rgba);
      if(c.asStb) { EXPECT_EQ(ours, StbDecoded(c.file)); }
   }
}

TEST(ImageTGA, refusedHeadersAndCutFiles)
{
   // Twelve bytes stand behind a header that claims nearly 12.9 GB of pixels, a size that does not
   // fit in 32 bits.
   const Bytes rows = Bytes(12, 1);
   struct Case { const char *what; Bytes file; };
   // A 2 x 2 image of 24 bits needs 12 bytes: 6 stop exactly at a row end, 7 stop one byte into
   // the second row. In the packet case the leading 3 promises four raw pixels, 12 bytes, and only
   // 4 follow.
   const std::vector<Case> cases = {
      {"16-bit colour-map entries", Join(Join(Header(1, 1, 1, 8, 0, 1, 1, 16), {1, 2}), {0})},
      {"colour map on true colour", Join(Join(Header(2, 1, 1, 24, 0, 1, 1, 24), {1, 2, 3}), {1, 2, 3})},
      {"mapped type without a map", Join(Header(1, 1, 1, 8), {0})},
      {"image type 32", Join(Header(32, 1, 1, 24), {1, 2, 3})},
      {"zero width", Join(Header(2, 0, 1, 24), {1, 2, 3})},
      {"12-bit pixels", Join(Header(2, 1, 1, 12), {1, 2})},
      {"65535 x 65535", Join(Header(2, 65535, 65535, 24), rows)},
      {"cut before the second row", Join(Header(2, 2, 2, 24), {1, 2, 3, 4, 5, 6})},
      {"cut inside a row", Join(Header(2, 2, 2, 24), {1, 2, 3, 4, 5, 6, 7})},
      {"cut in a run-length packet", Join(Header(10, 4, 1, 24), {3, 1, 2, 3, 4})},
      {"cut header", Bytes{0, 0, 2, 0}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(Decoded(c.file).empty());
   }
}

TEST(ImageTGA, exportsReadBackThroughStbImage)
{
   struct Case { IMAGE_TYPE type; Int filePP; };
   for(const Case c : {Case{IMAGE_L8, 1}, Case{IMAGE_R8G8B8_SRGB, 3}, Case{IMAGE_R8G8B8A8_SRGB, 4}}) {
      SCOPED_TRACE(c.filePP);
      Image image;
      ASSERT_TRUE(image.createMemory(3, 2, c.type));
      Bytes expected;
      for(Int y = 0; y < 2; y++) for(Int x = 0; x < 3; x++) {
         // The pixel address goes through pitch and bytePP, so the test does not depend on how
         // rows are laid out. At x = 2, y = 1 the four values are 91, 97, 198 and 130; every
         // channel differs, which makes a swapped one show.
         Byte *p = image.lockData + size_t(y) * image.pitch + size_t(x) * image.bytePP;
         const Byte v[4] = {Byte(10 + x * 40 + y), Byte(90 + y * 7), Byte(200 - x), Byte(128 + x)};
         std::memcpy(p, v, size_t(image.bytePP));
         if(c.filePP == 1) expected.insert(expected.end(), {v[0], v[0], v[0], 255});
         else expected.insert(expected.end(), {v[0], v[1], v[2], c.filePP == 4 ? v[3] : Byte(255)});
      }
      const Bytes file = Exported([&](File &f) { return image.exportTGA(f); });
      // The file is the 18-byte header and the six pixels with nothing before, between or after:
      // 36 bytes at 3 bytes per pixel.
      ASSERT_EQ(file.size(), 18u + 6 * size_t(c.filePP));
      EXPECT_EQ(file[2], c.filePP == 1 ? 3 : 2);
      EXPECT_EQ(file[16], c.filePP * 8);
      EXPECT_EQ(file[17], 0x20);
      EXPECT_EQ(StbDecoded(file), expected);
      EXPECT_EQ(Decoded(file), expected);
   }
}

TEST(ImageTGA, importReachesTheReaderByItsExtensionOnly)
{
   ImportFolder folder;
   const Bytes tga = Join(Header(3, 1, 1, 8), {77});
   folder.write("a.tga", tga);
   // The same bytes under another extension: TGA has no signature at its start, so the name is
   // what leads to this reader.
   folder.write("a.bmp", tga);
   Image image;
   ASSERT_TRUE(image.import(folder.str("a.tga"), IMAGE_MEMORY));
   EXPECT_EQ(Pixels(image), (Bytes{77, 77, 77, 255}));
   File f(tga.data(), Long(tga.size()));
   ASSERT_TRUE(image.importTGA(f, IMAGE_MEMORY_CUBE));
   EXPECT_EQ(image.mode, IMAGE_MEMORY) << "any mode but IMAGE_2D gives a memory image";
   EXPECT_FALSE(image.import(folder.str("a.bmp"), IMAGE_MEMORY));
}

// Kept apart from the plain tests because IMAGE_2D creates a device image.
class ImageTGAGpu : public Test::ImageGpu {};

TEST_F(ImageTGAGpu, twoDimensionalModeGivesATexture)
{
   const Bytes tga = Join(Header(2, 2, 1, 32, 0x20), {1, 2, 3, 4, 5, 6, 7, 8});
   TG::Image texture;
   File f(tga.data(), Long(tga.size()));
   ASSERT_TRUE(texture.importTGA(f, IMAGE_2D));
   EXPECT_EQ(texture.mode, IMAGE_2D);
   EXPECT_NE(texture.vkImage, nullptr);
   // Read back from the texture, red and blue have changed places and alpha has stayed last.
   EXPECT_EQ(Pixels(texture), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}
