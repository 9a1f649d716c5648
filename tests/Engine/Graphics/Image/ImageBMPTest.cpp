// BMP import through Image::import (the file header, then Image::importBMP) and the "bmp" export:
// the layouts read and refused, checked against stb_image where it agrees, and the files written.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// Each byte is widened to UInt before its shift, so a top byte of 0x80 or more doesn't land in the
// sign bit of an int. The lowest byte comes first: 54, 0, 0, 0 gives 54. The vector must hold four
// bytes from at, since nothing is checked here.
UInt Field32(const Bytes &b, const size_t at) { return UInt(b[at]) | UInt(b[at + 1]) << 8 | UInt(b[at + 2]) << 16 | UInt(b[at + 3]) << 24; }

// The file through the whole import: RGBA bytes top-down, empty when refused.
Bytes Imported(const Bytes &bmp)
{
   ImportFolder folder;
   folder.write("in.bmp", bmp);
   Image image;
   if(!image.import(folder.str("in.bmp"), IMAGE_MEMORY)) return {};
   // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
   // a value. A wrong type is reported and the pixels are still returned for the caller to
   // compare.
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   return Pixels(image);
}

// The last argument asks stb_image for four channels whatever the file has, so the copied size is
// w * h * 4 and doesn't depend on channels, and a file without alpha gets 255. The buffer belongs
// to stb_image, so it is copied into a vector and then freed. A refused file gives an empty
// vector, as Imported does.
Bytes StbDecoded(const Bytes &bmp)
{
   int w = 0, h = 0, channels = 0;
   stbi_uc *rgba = stbi_load_from_memory(bmp.data(), int(bmp.size()), &w, &h, &channels, 4);
   if(!rgba) return {};
   Bytes out(rgba, rgba + size_t(w) * size_t(h) * 4);
   stbi_image_free(rgba);
   return out;
}

// Sets the four fields that nearly every case varies and leaves the rest at the fixture's
// defaults. The rows are given in file order, bottom row first, without padding: 18 bytes for 3 x
// 2 at 24 bits become 24 in the written file.
Fx::Bmp Layout(const Int w, const Int h, const Int bits, Bytes rows)
{
   Fx::Bmp bmp;
   bmp.width = w; bmp.height = h; bmp.bits = bits; bmp.rows = std::move(rows);
   return bmp;
}

// Rising bytes that start at 1 and wrap at 256, so neighbouring pixels differ: Ramp(18, 3) runs 1,
// 4, 7 up to 52.
Bytes Ramp(const size_t n, const Int step) { Bytes b(n); for(size_t i = 0; i < n; i++) b[i] = Byte(i * size_t(step) + 1); return b; }

} // namespace

TEST(ImageBMP, layoutsDecodeAsStbImageDoes)
{
   Fx::Bmp palette8 = Layout(1, 2, 8, {1, 0}); // 1 pixel wide: 4-byte rows
   palette8.palette = Bytes(1024, 0);
   // A palette entry is four bytes in the order blue, green, red, unused. Entry 0 becomes 10, 11,
   // 12 and is expected back as 12, 11, 10. The rows {1, 0} put index 1 at the bottom, so index 0
   // is the first pixel out.
   for(Int c = 0; c < 3; c++) { palette8.palette[size_t(c)] = Byte(10 + c); palette8.palette[size_t(4 + c)] = Byte(200 + c); }
   Fx::Bmp fewColours = Layout(3, 1, 8, {0, 1, 1});
   // With a colour count of 2 the palette takes 8 bytes instead of 1024, so the pixels start that
   // much earlier. A reader that assumed 256 entries would run past them.
   fewColours.colorsUsed = 2; fewColours.palette = {1, 2, 3, 0, 40, 50, 60, 0};
   Fx::Bmp v5 = Layout(5, 3, 8, {0, 1, 2, 1, 0, 2, 2, 1, 0, 0, 1, 1, 1, 2, 2});
   v5.headerSize = 124; v5.colorsUsed = 3; v5.palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}; v5.gap = 8;
   Fx::Bmp gap24 = Layout(1, 1, 24, {1, 2, 3});
   gap24.headerSize = 108; gap24.gap = 5;  // stb_image refuses a gap without a palette
   Fx::Bmp fields32 = Layout(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8});
   fields32.compression = 3; fields32.masks = {0xFF0000, 0xFF00, 0xFF};

   // An empty rgba means that the case has no pixels spelled out and rests on stb_image alone.
   // asStb is false where stb_image refuses the file or gives another alpha, and those cases do
   // spell out their pixels.
   struct Case { const char *what; Fx::Bmp bmp; Bytes rgba; Bool asStb = true; };
   // In the 5-5-5 case the first pixel is 0xF800. Its top bit is ignored, which leaves 30 of 31
   // for red, and that widens to 247. The second pixel, 0x7FFF, has all fifteen colour bits set
   // and gives white.
   const std::vector<Case> cases = {
      {"24-bit, 3 wide", Layout(3, 2, 24, Ramp(18, 3)), {}},
      {"8-bit, 1 wide: 4-byte rows", palette8, {12, 11, 10, 255, 202, 201, 200, 255}},
      {"8-bit, two colours used", fewColours, {3, 2, 1, 255, 60, 50, 40, 255, 60, 50, 40, 255}},
      {"124-byte header and a gap", v5, {}},
      {"108-byte header and a gap, 24-bit", gap24, {3, 2, 1, 255}, false},
      {"32-bit, alpha in the fourth byte", Layout(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 4, 7, 6, 5, 8}},
      {"32-bit bit fields keep the fourth byte", fields32, {3, 2, 1, 4, 7, 6, 5, 8}, false}, // stb_image: alpha 255
      {"16-bit, 5-5-5 without compression", Layout(2, 1, 16, {0x00, 0xF8, 0xFF, 0x7F}), {247, 0, 0, 255, 255, 255, 255, 255}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const Bytes file = Fx::WriteBmp(c.bmp);
      const Bytes ours = Imported(file);
      if(!c.rgba.empty()) { EXPECT_EQ(ours, c.rgba); }
      if(c.asStb) { EXPECT_EQ(ours, StbDecoded(file)) << "stb_image reads it alike"; }
      // Two refusals would compare equal as empty vectors, so the case must also have produced
      // pixels.
      EXPECT_FALSE(ours.empty());
   }
}

TEST(ImageBMP, paddedRowsRunBottomUp)
{
   // 3 x 2 at 24 bits: 9 pixel bytes and 3 padding bytes a row, the bottom row first.
   const Bytes file = Fx::WriteBmp(Layout(3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
   // 54 is the 14-byte file header and the 40-byte info header, and 24 is two rows of 12 bytes.
   ASSERT_EQ(file.size(), 54u + 24u);
   // The second file row, 11 to 19, is the top of the picture. Its first pixel is stored as 11,
   // 12, 13 and comes out as 13, 12, 11, 255.
   EXPECT_EQ(Imported(file), (Bytes{13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}));
}

TEST(ImageBMP, sixteenBitFieldsChooseTheLayout)
{
   struct Case { const char *what; std::vector<std::uint32_t> masks; Bytes rgba; };
   // The two pixels are 0xFFFF and 0xF800. With 5-6-5 masks the second has red 31 of 31, so 255;
   // with 5-5-5 masks the same bits give red 30, so 247. Masks that match neither layout make the
   // import fail, which Imported reports as the empty vector expected here.
   const std::vector<Case> cases = {
      {"5-6-5", {0xF800, 0x07E0, 0x001F}, {255, 255, 255, 255, 255, 0, 0, 255}},
      {"5-5-5", {0x7C00, 0x03E0, 0x001F}, {255, 255, 255, 255, 247, 0, 0, 255}},
      {"other masks are refused", {0x0F00, 0x00F0, 0x000F}, {}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Fx::Bmp bmp = Layout(2, 1, 16, {0xFF, 0xFF, 0x00, 0xF8});
      bmp.compression = 3; bmp.masks = c.masks;
      EXPECT_EQ(Imported(Fx::WriteBmp(bmp)), c.rgba);
   }
}

TEST(ImageBMP, readerTypesAndIconMode)
{
   Fx::Bmp icon = Layout(2, 4, 8, {0, 1, 1, 0}); // height counts the mask rows: 2 x 2
   icon.icon = true;
   icon.palette = Bytes(1024, 0);
   icon.palette[4] = 9;
   Image image;
   const Bytes file = Fx::WriteBmp(icon);
   // importBMP starts at the info header. The icon fixture is passed from its first byte, while
   // the plain file further down is passed from byte 14, behind its file header.
   File f(file.data(), Long(file.size()));
   ASSERT_TRUE(image.importBMP(f, true));
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.h, 2);
   // The rows {0, 1, 1, 0} hold 0, 1 at the bottom and 1, 0 at the top, so index 1 comes first and
   // last in the result. Its colour is the single 9 in the blue byte of palette entry 1.
   EXPECT_EQ(Pixels(image), (Bytes{0, 0, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 255})) << "index 0 is transparent";

   Fx::Bmp plain = icon;
   plain.icon = false; plain.height = 2;
   const Bytes plainFile = Fx::WriteBmp(plain);
   File g(plainFile.data() + 14, Long(plainFile.size() - 14));
   ASSERT_TRUE(image.importBMP(g, false));
   // Called directly and without icon mode, importBMP leaves a palette image as three channels.
   // The RGBA type that Imported expects appears on the way through Image::import.
   EXPECT_EQ(image.type, IMAGE_R8G8B8_SRGB);
   EXPECT_EQ(Pixels(image), (Bytes{0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
}

TEST(ImageBMP, damagedFilesFailAndLeaveNothing)
{
   Fx::Bmp rle = Layout(2, 1, 8, {0, 0}); rle.compression = 1; rle.palette = Bytes(1024, 0);
   Fx::Bmp negative = Layout(2, 1, 24, Ramp(6, 1)); negative.height = -1;
   // No pixel bytes are supplied: 70000 x 70000 is 4.9 billion pixels, more than 32 bits can
   // count, and the header's claim alone has to be refused.
   Fx::Bmp huge = Layout(70000, 70000, 24, {});
   // The palette really holds 300 entries of 4 bytes, so the colour count is the one thing wrong
   // with this file.
   Fx::Bmp tooManyColours = Layout(1, 1, 8, {0}); tooManyColours.colorsUsed = 300; tooManyColours.palette = Bytes(1200, 0);
   Fx::Bmp fields24 = Layout(1, 1, 24, {1, 2, 3}); fields24.compression = 3; fields24.masks = {0xFF0000, 0xFF00, 0xFF};
   Fx::Bmp twoPlanes = Layout(1, 1, 24, {1, 2, 3});
   // Byte 26 is the low byte of the plane count, 12 bytes into the info header. The patches below
   // hit the low byte of the pixel offset at byte 10 and of the info header size at byte 14. The
   // file is 58 bytes long, so offset 20 lies inside the 54 header bytes and offset 200 behind the
   // end.
   Bytes planes = Fx::WriteBmp(twoPlanes); planes[26] = 2;
   Bytes insideHeaders = Fx::WriteBmp(Layout(1, 1, 24, {1, 2, 3})); insideHeaders[10] = 20;
   Bytes pastEnd = Fx::WriteBmp(Layout(1, 1, 24, {1, 2, 3})); pastEnd[10] = 200;
   Bytes shortHeader = Fx::WriteBmp(Layout(1, 1, 24, {1, 2, 3})); shortHeader[14] = 12;
   struct Case { const char *what; Bytes file; };
   // The cut at 54 + 20 leaves one full row of 12 bytes and 8 of the 9 pixel bytes of the next, so
   // a real pixel byte is missing and not just padding.
   const std::vector<Case> cases = {
      {"run-length 8", Fx::WriteBmp(rle)},
      {"negative height", Fx::WriteBmp(negative)},
      {"70000 x 70000", Fx::WriteBmp(huge)},
      {"more than 256 colours", Fx::WriteBmp(tooManyColours)},
      {"24-bit bit fields", Fx::WriteBmp(fields24)},
      {"two planes", planes},
      {"offset inside the headers", insideHeaders},
      {"offset past the end", pastEnd},
      {"12-byte core header", shortHeader},
      {"cut in the last row", Fx::Cut(Fx::WriteBmp(Layout(3, 2, 24, Ramp(18, 1))), 54 + 20)},
      {"cut in the info header", Fx::Cut(Fx::WriteBmp(Layout(3, 2, 24, Ramp(18, 1))), 30)},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(Imported(c.file).empty());
      Image image;
      File f(c.file.data() + 14, Long(c.file.size()) - 14);
      // The file stores the pixel offset from its own start, while importBMP takes it from the
      // info header, hence the 14 taken off: 54 becomes 40. Even the shortest cut keeps 30 bytes,
      // so the field at byte 10 can be read.
      EXPECT_FALSE(image.importBMP(f, false, Long(Field32(c.file, 10)) - 14));
      EXPECT_TRUE(Empty(image));
   }
}

TEST(ImageBMP, exportWritesGreyTrueColourAndAlpha)
{
   Image grey;
   ASSERT_TRUE(grey.createMemory(3, 2, IMAGE_L8));
   // Rows are addressed through pitch, because a row in memory may be longer than its three
   // pixels.
   for(Int i = 0; i < 6; i++) grey.lockData[(i / 3) * grey.pitch + size_t(i % 3)] = Byte(i * 40);
   const Bytes greyFile = Exported([&](File &f) { return grey.exportBMP(f); });
   // 1078 is 54 header bytes and a palette of 256 entries of 4 bytes. The three grey bytes of a
   // row are padded to 4.
   ASSERT_EQ(greyFile.size(), 1078u + 2 * 4);
   EXPECT_EQ(Field32(greyFile, 2), greyFile.size()) << "the size field";
   EXPECT_EQ(Field32(greyFile, 10), 1078u);
   EXPECT_EQ(greyFile[28], 8);
   EXPECT_EQ(Bytes(greyFile.begin() + 54 + 4 * 77, greyFile.begin() + 54 + 4 * 78), (Bytes{77, 77, 77, 255}));
   EXPECT_EQ(Bytes(greyFile.begin() + 1078, greyFile.end()), (Bytes{120, 160, 200, 0, 0, 40, 80, 0}));
   Image back;
   File f(greyFile.data() + 14, Long(greyFile.size()) - 14);
   ASSERT_TRUE(back.importBMP(f, false, 1078 - 14));
   // The file holds palette indices, so the grey image comes back as three equal channels and not
   // as IMAGE_L8.
   EXPECT_EQ(back.type, IMAGE_R8G8B8_SRGB);
   EXPECT_EQ(Pixels(back), (Bytes{0, 0, 0, 40, 40, 40, 80, 80, 80, 120, 120, 120, 160, 160, 160, 200, 200, 200}));

   Image rgba;
   ASSERT_TRUE(rgba.createMemory(2, 2, IMAGE_R8G8B8A8_SRGB));
   const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
   for(Int y = 0; y < 2; y++) std::memcpy(rgba.lockData + size_t(y) * rgba.pitch, pixels.data() + y * 8, 8);
   const Bytes rgbaFile = Exported([&](File &f2) { return rgba.exportBMP(f2); });
   ASSERT_EQ(rgbaFile.size(), 54u + 16);
   EXPECT_EQ(rgbaFile[28], 32);
   EXPECT_EQ(Field32(rgbaFile, 2), rgbaFile.size());
   EXPECT_EQ(Bytes(rgbaFile.begin() + 54, rgbaFile.begin() + 58), (Bytes{11, 10, 9, 12})) << "bottom row first, alpha fourth";
   EXPECT_EQ(Imported(rgbaFile), pixels);

   Image rgb;
   ASSERT_TRUE(rgb.createMemory(3, 1, IMAGE_R8G8B8_SRGB));
   std::memcpy(rgb.lockData, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
   const Bytes rgbFile = Exported([&](File &f3) { return rgb.exportBMP(f3); });
   ASSERT_EQ(rgbFile.size(), 54u + 12);
   EXPECT_EQ(Bytes(rgbFile.begin() + 54, rgbFile.end()), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
   // Decoding with stb_image checks the writer against an independent reader. A channel order
   // wrong in both exportBMP and importBMP would cancel out in a round trip.
   EXPECT_EQ(StbDecoded(rgbFile), (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
}

TEST(ImageBMP, cubeWritesAStripOfItsFaces)
{
   Image cube;
   ASSERT_TRUE(cube.create(4, 4, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY_CUBE, 1));
   const Bytes file = Exported([&](File &f) { return cube.exportBMP(f); });
   // Six faces of 4 x 4 side by side make 24 x 4 pixels of 4 bytes. The faces are never filled, so
   // the test covers the size and the header fields, width at byte 18 and height at byte 22.
   ASSERT_EQ(file.size(), 54u + 24 * 4 * 4);
   EXPECT_EQ(Field32(file, 18), 24u);
   EXPECT_EQ(Field32(file, 22), 4u);
}

TEST(ImageBMP, shortWriteFailsAndExportLeavesTheOldFile)
{
   Image image;
   ASSERT_TRUE(image.createMemory(16, 16, IMAGE_R8G8B8_SRGB));
   File small;
   ASSERT_TRUE(small.writeMem(100));       // room for the headers, not the rows
   EXPECT_FALSE(image.exportBMP(small));

   ImportFolder folder;
   const Bytes previous = {'k', 'e', 'e', 'p'};
   folder.write("x.bmp", previous);
   Image empty;
   // An image without pixels can't be exported. The old content must survive that, and the single
   // folder entry shows that no half-written file stays beside it. The same name is then replaced
   // by an export that succeeds.
   EXPECT_FALSE(empty.exportFile(folder.str("x.bmp")));
   EXPECT_EQ(folder.read("x.bmp"), previous);
   EXPECT_EQ(folder.entries(), 1);
   EXPECT_TRUE(image.exportFile(folder.str("x.bmp")));
   EXPECT_EQ(folder.read("x.bmp").size(), 54u + 16 * 48);
}
