// ICO and CUR import: the entry chosen, bitmap and PNG entries, and directories that fail whole.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// An icon-mode bitmap of side x side, every pixel the given bytes (blue first), with its AND mask.
Bytes IconBitmap(const Int side, const Int bits, const Bytes &pixel, const Bytes &palette = {})
{
   Fx::Bmp bmp;
   // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
   // side.
   bmp.icon = true; bmp.width = side; bmp.height = 2 * side; bmp.bits = bits; bmp.palette = palette;
   for(Int i = 0; i < side * side; i++) bmp.rows.insert(bmp.rows.end(), pixel.begin(), pixel.end());
   // Zero mask bits leave every pixel visible.
   bmp.mask = Bytes(size_t(side) * 4, 0);
   return Fx::WriteBmp(bmp);
}

// The directory stores a side in one byte, where 256 is written as 0.
Fx::IcoEntry Entry(const Int side, const Int bits, Bytes data) { return {side & 255, side & 255, 0, bits, std::move(data)}; }

// The length follows the decoded type: four bytes with alpha, three for an RGB picture. The image
// must not be empty.
Bytes FirstPixel(Image &image) { const Bytes all = Pixels(image); return Bytes(all.begin(), all.begin() + image.bytePP); }

} // namespace

TEST(ImageICO, theLargestDeepestEntryIsRead)
{
   const Bytes four = Bytes(8 * 16 + 64, 0);  // a 4-bit entry the bitmap reader does not take
   // Two entries tie at 32 pixels, so depth decides; the 8-bit one would give 7, 7, 7. The winner
   // stands in the middle, so taking the first or the last entry fails too.
   const Bytes ico = Fx::WriteIco(1, {Entry(16, 4, four), Entry(32, 32, IconBitmap(32, 32, {1, 2, 3, 4})),
                                      Entry(32, 8, IconBitmap(32, 8, {0}, Bytes(1024, 7)))});
   Image image;
   File f(ico.data(), Long(ico.size()));
   ASSERT_TRUE(image.importICO(f));
   EXPECT_EQ(image.w, 32);
   EXPECT_EQ(image.h, 32);
   // Stored blue first as 1, 2, 3, 4, so red and blue swap and alpha stays.
   EXPECT_EQ(FirstPixel(image), (Bytes{3, 2, 1, 4}));
   EXPECT_EQ(f.pos(), Long(ico.size())) << "left after the last entry's data";

   Fx::Png png;
   png.width = 256; png.height = 256; png.colorType = 2; png.pixels = Bytes(256 * 256 * 3, 99);
   // The 256 entry has 0 in its width byte; compared as a raw number it would lose to 48.
   const Bytes withPng = Fx::WriteIco(1, {Entry(48, 32, IconBitmap(48, 32, {1, 2, 3, 4})), Entry(256, 32, Fx::WritePng(png))});
   File g(withPng.data(), Long(withPng.size()));
   ASSERT_TRUE(image.importICO(g));
   EXPECT_EQ(image.w, 256);
   EXPECT_EQ(FirstPixel(image), (Bytes{99, 99, 99}));

   Bytes palette(1024, 0);
   // Palette entries are four bytes, blue first, so this makes index 1 pure blue 50.
   palette[4] = 50;
   Fx::Bmp eight;
   // Rows are stored bottom up: 0, 1 is the lower row and 1, 0 the upper, which is why the
   // expected pixels start with index 1.
   eight.icon = true; eight.width = 2; eight.height = 4; eight.bits = 8; eight.palette = palette; eight.rows = {0, 1, 1, 0};
   const Bytes cursor = Fx::WriteIco(2, {{2, 2, 0, 5, Fx::WriteBmp(eight)}}); // hotspot y 5 in the bit-count field
   File c(cursor.data(), Long(cursor.size()));
   ASSERT_TRUE(image.importICO(c)) << "a cursor reads like an icon";
   EXPECT_EQ(Pixels(image), (Bytes{0, 0, 50, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 255})) << "index 0 is transparent";
}

TEST(ImageICO, badDirectoriesFailTheWholeFile)
{
   const Bytes good = Fx::WriteIco(1, {Entry(2, 32, IconBitmap(2, 32, {1, 2, 3, 4})), Entry(1, 32, IconBitmap(1, 32, {1, 2, 3, 4}))});
   // The directory is a 6-byte header and 16 bytes per entry, so 6 + 16 is the second entry; its
   // size stands at byte 8 and its offset at byte 12.
   Bytes offsetPast = good; offsetPast[6 + 16 + 12] = 0xFF; offsetPast[6 + 16 + 13] = 0xFF; // the smaller, unchosen entry
   Bytes sizePast = good; sizePast[6 + 16 + 11] = 0x7F;
   Bytes endPast = good; endPast[6 + 16 + 8] = Byte(endPast[6 + 16 + 8] + 8); // the last entry's data
   Bytes badType = good; badType[2] = 3;
   Bytes noEntries = good; noEntries[4] = 0;
   // Byte 3 of the first entry, the one that would be chosen.
   Bytes reserved = good; reserved[6 + 3] = 1;
   Bytes huge = Fx::WriteIco(1, {Entry(0, 32, IconBitmap(1, 32, {1, 2, 3, 4}))});
   // With one entry the bitmap starts at 6 + 16 = 22 and its width field 4 bytes later; 0x00011170
   // is 70000 in little-endian order.
   huge[6 + 16 + 4] = 0x70; huge[6 + 16 + 5] = 0x11; huge[6 + 16 + 6] = 0x01; // the bitmap claims 70000 wide
   // A cut at 20 bytes ends inside the first directory entry, which spans bytes 6 to 21. The cut
   // 10 bytes from the end damages only the smaller entry, yet the whole file must fail.
   const std::vector<Refused> files = {
      {"an entry's offset past the file", offsetPast},
      {"an entry's size past the file", sizePast},
      {"an entry ending past the file", endPast},
      {"type 3", badType},
      {"no entries", noEntries},
      {"reserved byte set", reserved},
      {"a bitmap claiming 70000 wide", huge},
      {"directory cut", Fx::Cut(good, 20)},
      {"entry data cut", Fx::Cut(good, good.size() - 10)},
   };
   ExpectRefused(&Image::importICO, files);
   Image image;
   // The unpatched file reads, so each refusal above comes from its patch.
   EXPECT_TRUE(Read(&Image::importICO, image, good));
}

TEST(ImageICO, importFindsIconsByContent)
{
   ImportFolder folder;
   folder.write("a.ico", Fx::WriteIco(1, {Entry(2, 32, IconBitmap(2, 32, {1, 2, 3, 4}))}));
   Image image;
   ASSERT_TRUE(image.import(folder.str("a.ico"), IMAGE_MEMORY));
   // All four pixels are equal, so this checks channel order and the kept alpha of 4, not row
   // order.
   EXPECT_EQ(Pixels(image), Bytes({3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}));
}
