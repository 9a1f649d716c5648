/*
 * Checks TIFF import and export: the image type each kind of file gives, the files that must be
 * refused, and the samples written for each image type. Picture fills in a description,
 * Fx::WriteTiff turns it into file bytes, and Read passes those to importTIF, whose result is
 * compared with pixels worked out by hand. The export tests read the written bytes back through
 * the same importer, so they lean on the import tests being right. The last test adds file
 * positions and files on disk.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Color.h"
#include "Misc/Vec.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// The photometric values are TIFF's own: 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette.
// Compression, strips and colour map keep the defaults of Tiff until the caller changes them,
// which has to happen before WriteTiff.
Fx::Tiff Picture(const Int w, const Int h, const Int samples, const Int bits, const Int photometric, Bytes pixels)
{
   Fx::Tiff t;
   t.width = w; t.height = h; t.samples = samples; t.bits = bits; t.photometric = photometric; t.pixels = std::move(pixels);
   return t;
}

// Values wrap at 256: Ramp(35, 7) ends at 238, while Ramp(768, 1) runs through 0 to 255 three
// times.
Bytes Ramp(const size_t n, const Int step) { Bytes b; for(size_t i = 0; i < n; i++) b.push_back(Byte(i * size_t(step))); return b; }

} // namespace

TEST(ImageTIF, directAndGeneralReadersChooseTheirType)
{
   const Bytes grey = Ramp(5 * 3, 17);
   // TIFF compression 5 is LZW and 8 is Deflate. Seven rows in strips of three give 3, 3 and 1;
   // the Deflate picture's five rows in strips of two give 2, 2 and 1, so both end in a short
   // strip.
   Fx::Tiff lzw = Picture(5, 7, 1, 8, 1, Ramp(5 * 7, 7));
   lzw.compression = 5;
   lzw.rowsPerStrip = 3;                    // the last strip holds one row
   Fx::Tiff deflateRgb = Picture(4, 5, 3, 8, 2, Ramp(4 * 5 * 3, 3));
   deflateRgb.compression = 8;
   deflateRgb.rowsPerStrip = 2;
   Fx::Tiff palette = Picture(4, 1, 1, 8, 3, {0, 1, 2, 255});
   // A TIFF colour map holds all reds, then all greens, then all blues, 16 bits each. Green of
   // entry 2 is therefore at 256 + 2, and 0x8080 comes out as 0x80.
   palette.colormap.assign(3 * 256, 0);
   palette.colormap[1] = 0xFFFF;            // entry 1 red
   palette.colormap[256 + 2] = 0xFFFF;      // entry 2 green
   palette.colormap[512 + 255] = 0x8080;    // entry 255 half blue
   // The samples are 0x1200, 0x3400, 0xABFF, 0xFFFF, 0 and 0x8000. Three-channel files are brought
   // to 8 bits by their high bytes, so 0xABFF gives 0xAB; 16-bit grey keeps both bytes.
   const Bytes sixteenRgb = {0x00, 0x12, 0x00, 0x34, 0xFF, 0xAB, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}; // little-endian
   const Bytes sixteenGrey = {0x34, 0x12, 0xFE, 0xFF};

   struct Case { const char *what; Bytes file; IMAGE_TYPE type; Bytes pixels; };
   const std::vector<Case> cases = {
      {"8-bit grey",           Fx::WriteTiff(Picture(5, 3, 1, 8, 1, grey)), IMAGE_L8_SRGB, grey},
      {"16-bit grey",          Fx::WriteTiff(Picture(2, 1, 1, 16, 1, sixteenGrey)), IMAGE_I16, sixteenGrey},
      {"RGB",                  Fx::WriteTiff(Picture(2, 2, 3, 8, 2, Ramp(12, 20))), IMAGE_R8G8B8_SRGB, Ramp(12, 20)},
      {"RGBA",                 Fx::WriteTiff(Picture(2, 1, 4, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8})), IMAGE_R8G8B8A8_SRGB, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"LZW grey in strips",   Fx::WriteTiff(lzw), IMAGE_L8_SRGB, Ramp(5 * 7, 7)},
      {"deflate RGB in strips", Fx::WriteTiff(deflateRgb), IMAGE_R8G8B8_SRGB, Ramp(4 * 5 * 3, 3)},
      {"16-bit RGB",           Fx::WriteTiff(Picture(2, 1, 3, 16, 2, sixteenRgb)), IMAGE_R8G8B8_SRGB, {0x12, 0x34, 0xAB, 0xFF, 0x00, 0x80}},
      {"palette",              Fx::WriteTiff(palette), IMAGE_R8G8B8A8_SRGB, {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0x80, 255}},
      {"min-is-white",         Fx::WriteTiff(Picture(2, 1, 1, 8, 0, {0, 200})), IMAGE_L8_SRGB, {255, 55}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_FALSE(c.file.empty());
      Image image;
      ASSERT_TRUE(Read(&Image::importTIF, image, c.file));
      EXPECT_EQ(image.type, c.type);
      EXPECT_EQ(image.mode, IMAGE_MEMORY);
      EXPECT_EQ(Pixels(image), c.pixels);
   }
}

TEST(ImageTIF, cutAndOversizedFilesFailEmpty)
{
   const Bytes good = Fx::WriteTiff(Picture(16, 16, 3, 8, 2, Ramp(16 * 16 * 3, 1)));
   // The general reader does not stop on errors: a strip cut short must still fail the read.
   const Bytes palette = Fx::PaletteTiffDirectoryFirst(16, 16, Ramp(256, 1), std::vector<std::uint16_t>(3 * 256, 0x4000));
   // 70000 x 70000 RGB needs 14.7 billion bytes, past 32 bits, whereas 10000 x 10000 needs 300
   // million, which fits and must still fail with only 768 bytes of pixels present. Taking 100
   // bytes off the palette file shortens its strip and leaves the directory whole.
   ExpectRefused(&Image::importTIF, {
      {"cut at 25 %",          Fx::Cut(good, good.size() / 4)},
      {"cut at 50 %",          Fx::Cut(good, good.size() / 2)},
      {"last byte missing",    Fx::Cut(good, good.size() - 1)},
      {"claims 70000 x 70000", Fx::SetTiffSize(good, 70000, 70000)},
      {"claims 10000 x 10000", Fx::SetTiffSize(good, 10000, 10000)},
      {"empty",                {}},
      {"palette strip cut",    Fx::Cut(palette, palette.size() - 100)},
   });
   // The uncut files must load, or the refusals above would prove nothing. One image takes both,
   // so the second import also has to replace the first one's type.
   Image image;
   EXPECT_TRUE(Read(&Image::importTIF, image, good));
   EXPECT_TRUE(Read(&Image::importTIF, image, palette));
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
}

TEST(ImageTIF, writerSamplesFollowTheType)
{
   struct Case { IMAGE_TYPE type; IMAGE_TYPE readBack; Color set; Bytes pixel; };
   const Byte half = LinearToSRGBByte(0.5f);
   const Case cases[] = {
      {IMAGE_L8A8_SRGB,     IMAGE_R8G8B8_SRGB,   Color{90, 90, 90, 40},  {90, 90, 90}},   // alpha dropped
      {IMAGE_A8,            IMAGE_L8_SRGB,       Color{0, 0, 0, 77},     {77}},           // alpha written as grey
      {IMAGE_R8G8B8A8,      IMAGE_R8G8B8A8_SRGB, Color{10, 20, 30, 40},  {10, 20, 30, 40}}, // stored bytes unchanged
      {IMAGE_L8,            IMAGE_L8_SRGB,       Color{66, 66, 66, 255}, {66}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(ImageTypeInfos[c.type].name);
      Image image;
      ASSERT_TRUE(image.create(3, 2, 1, c.type, IMAGE_MEMORY, 1));
      // Every pixel gets the same colour, so comparing the first one below is enough.
      for(Int y = 0; y < 2; y++) for(Int x = 0; x < 3; x++) image.setColor(x, y, c.set);
      Image back;
      ASSERT_TRUE(Read(&Image::importTIF, back, Exported([&](File &f) { return image.exportTIF(f); })));
      EXPECT_EQ(back.type, c.readBack);
      const Bytes pixels = Pixels(back);
      EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + long(c.pixel.size())), c.pixel);
   }

   Image linear;                            // linear float: sRGB bytes, alpha times 255
   ASSERT_TRUE(linear.create(1, 1, 1, IMAGE_F32_4, IMAGE_MEMORY, 1));
   Flt *const f = reinterpret_cast<Flt *>(linear.lockData);
   f[0] = 0.5f; f[1] = 0; f[2] = 1; f[3] = 0.5f;
   Image back;
   ASSERT_TRUE(Read(&Image::importTIF, back, Exported([&](File &file) { return linear.exportTIF(file); })));
   // Colour and alpha take different ways: linear 0.5 goes through the sRGB curve, while alpha 0.5
   // * 255 = 127.5 is rounded to 128.
   EXPECT_EQ(Pixels(back), (Bytes{half, 0, 255, 128}));

   Image sixteen;
   ASSERT_TRUE(sixteen.create(2, 1, 1, IMAGE_I16, IMAGE_MEMORY, 1));
   reinterpret_cast<UShort *>(sixteen.lockData)[0] = 0x1234;
   reinterpret_cast<UShort *>(sixteen.lockData)[1] = 0xFEDC;
   ASSERT_TRUE(Read(&Image::importTIF, back, Exported([&](File &file) { return sixteen.exportTIF(file); })));
   EXPECT_EQ(back.type, IMAGE_I16);
   // Sixteen bits survive the round trip: 0x1234 comes back as 0x34, 0x12.
   EXPECT_EQ(Pixels(back), (Bytes{0x34, 0x12, 0xDC, 0xFE}));
}

TEST(ImageTIF, fileStandsBehindTheTiffAndExportByNameReplaces)
{
   Bytes file = Fx::WriteTiff(Picture(2, 2, 1, 8, 1, {1, 2, 3, 4}));
   // Taken before the extra bytes go in, because the end position below counts the TIFF alone.
   const size_t tiffSize = file.size();
   file.insert(file.begin(), {'p', 'r', 'e'});
   file.insert(file.end(), {'p', 'o', 's', 't'});
   File f(file.data(), Long(file.size()));
   f.setPos(3);
   Image image;
   ASSERT_TRUE(image.importTIF(f)) << "offsets count from where the TIFF begins";
   EXPECT_EQ(Pixels(image), (Bytes{1, 2, 3, 4}));
   // The position ends right behind the TIFF, before "post", so a caller can read on from there.
   EXPECT_EQ(f.pos(), Long(3 + tiffSize));

   ImportFolder folder;
   ASSERT_TRUE(image.exportTIF(folder.str("grey.tif")));
   ASSERT_TRUE(image.exportFile(folder.str("copy.TIF")));
   EXPECT_EQ(folder.read("grey.tif"), folder.read("copy.TIF"));
   Image back;
   ASSERT_TRUE(back.import(folder.str("grey.tif"), IMAGE_MEMORY));
   // Import by name opens grey up to RGBA, whereas importTIF gives such a file as IMAGE_L8_SRGB.
   EXPECT_EQ(back.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(Pixels(back), (Bytes{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}));
}
