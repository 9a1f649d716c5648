/*
 * Checks WebP import and export through memory Files and through files in a temporary folder.
 * Fixture bytes go into importWEBP and the decoded type, size and pixels are compared; exported
 * bytes are imported again to show what survived. Damaged or foreign input must leave an empty
 * image, and an export that fails must leave an existing file as it was.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageWriterSource.h"
#include "Misc/Color.h"
#include "ImageLevels.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

Bytes Rgba(const Int w, const Int h)
{
   Bytes rgba;
   // Pixel 0 is (0, 0, 255, 1) and pixel 1 is (13, 7, 254, 255). Keep the picture under 256
   // pixels: at i = 255 the alpha i + 1 would wrap to 0.
   for(Int i = 0; i < w * h; i++) { rgba.push_back(Byte(i * 13)); rgba.push_back(Byte(i * 7)); rgba.push_back(Byte(255 - i)); rgba.push_back(i % 3 ? 255 : Byte(i + 1)); } // never fully transparent: the fixture encoder may change such colours
   return rgba;
}

Bytes Riff(const char *form, const Int body)
{
   // The size field counts the form and the body: 4000 gives 4004, stored as A4 0F 00 00. Two
   // bytes are filled in, so body + 4 must stay below 65536.
   Bytes b = {'R', 'I', 'F', 'F', Byte(body + 4), Byte((body + 4) >> 8), 0, 0, Byte(form[0]), Byte(form[1]), Byte(form[2]), Byte(form[3])};
   b.resize(b.size() + size_t(body), 0x11);
   return b;
}

void FillWide(Image &image, const Int w)
{
   ASSERT_TRUE(image.create(w, 1, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1));
   // Red and green hold the low and high byte of x, so pixel 300 is (44, 1, 7, 255).
   for(Int x = 0; x < w; x++) image.setColor(x, 0, Color{Byte(x), Byte(x >> 8), 7, 255});
}

} // namespace

TEST(ImageWEBP, alphaDecidesTheType)
{
   const Bytes rgba = Rgba(5, 3);
   Bytes rgb;
   // Drops each fourth byte, leaving the RGB triples the file without alpha must decode to.
   for(size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i + 3));
   struct Case { const char *what; Bytes file; IMAGE_TYPE type; const Bytes *exact; };
   const std::vector<Case> cases = {
      {"lossless with alpha",    Fx::WriteWebp(5, 3, rgba, true, true),   IMAGE_R8G8B8A8_SRGB, &rgba},
      {"lossless without alpha", Fx::WriteWebp(5, 3, rgba, false, true),  IMAGE_R8G8B8_SRGB,   &rgb},
      {"lossy without alpha",    Fx::WriteWebp(5, 3, rgba, false, false), IMAGE_R8G8B8_SRGB,   nullptr},
   };
   ImportFolder folder;
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Image image;
      ASSERT_TRUE(Read(&Image::importWEBP, image, c.file));  // decoded from the memory File's own bytes
      EXPECT_EQ(image.type, c.type);
      EXPECT_EQ(image.w, 5);
      EXPECT_EQ(image.h, 3);
      if(c.exact) { EXPECT_EQ(Pixels(image), *c.exact); }
      folder.write("picture.webp", c.file);  // read through a buffer from the disk
      File f;
      ASSERT_TRUE(f.read(folder.str("picture.webp")));
      Image fromDisk;
      ASSERT_TRUE(fromDisk.importWEBP(f));
      EXPECT_EQ(Pixels(fromDisk), Pixels(image));
      EXPECT_EQ(f.pos(), f.size()) << "the File stands behind the RIFF";
   }
}

TEST(ImageWEBP, otherRiffFormsAreRefusedUnread)
{
   const Bytes wave = Riff("WAVE", 4000);
   ReadRecorder recorder;
   File f(wave.data(), Long(wave.size()), &recorder);
   Image image;
   EXPECT_FALSE(image.importWEBP(f));
   // The 12 bytes before this range are the RIFF header with the form, which the importer has to
   // read to refuse the file.
   EXPECT_FALSE(recorder.touched(12, Long(wave.size()))) << "the body of a WAVE file is never read";

   const Bytes good = Fx::WriteWebp(8, 8, Rgba(8, 8), true, false);
   Bytes longer = good;
   longer[4] = Byte(longer[4] + 2);           // a RIFF size past the end of the file
   ExpectRefused(&Image::importWEBP, {
      {"RIFF size past the file", longer},
      {"cut at 25 %",             Fx::Cut(good, good.size() / 4)},
      {"cut at 50 %",             Fx::Cut(good, good.size() / 2)},
      {"last byte missing",       Fx::Cut(good, good.size() - 1)},
      {"RIFF size alone",         Fx::Cut(good, 8)},
      {"not RIFF",                Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
   });
}

TEST(ImageWEBP, exportIsLosslessUpTo16383Pixels)
{
   Image image;
   ASSERT_TRUE(image.create(4, 2, 1, IMAGE_B8G8R8A8_SRGB, IMAGE_MEMORY, 1));
   for(Int y = 0; y < 2; y++) for(Int x = 0; x < 4; x++) image.setColor(x, y, Color{Byte(60 * x), Byte(100 * y), 33, Byte(x == 0 ? 0 : 200)});
   Image back;
   // A failed export gives no bytes and so a failed import; the assertion then stops the test
   // before the pixel offsets below are used.
   ASSERT_TRUE(Read(&Image::importWEBP, back, Exported([&](File &f) { return ExportWEBP(image, f); })));
   const Bytes pixels = Pixels(back);
   // Pixel (0, 1) is the fifth of a 4 wide picture, so its bytes start at 4 * 4 = 16; pixel (3, 0)
   // starts at 12 with red 60 * 3 = 180.
   EXPECT_EQ(Bytes(pixels.begin() + 16, pixels.begin() + 20), (Bytes{0, 100, 33, 0})) << "the colour under a transparent pixel is kept";
   EXPECT_EQ(Bytes(pixels.begin() + 12, pixels.begin() + 16), (Bytes{180, 0, 33, 200}));

   // 16383 is the largest width the WebP format can hold.
   Image widest, tooWide;
   FillWide(widest, 16383);
   FillWide(tooWide, 16384);
   EXPECT_TRUE(Read(&Image::importWEBP, back, Exported([&](File &f) { return ExportWEBP(widest, f); })));
   EXPECT_EQ(back.w, 16383);
   // Exported returns no bytes when the writer reports failure.
   EXPECT_TRUE(Exported([&](File &f) { return ExportWEBP(tooWide, f); }).empty());
}

TEST(ImageWEBP, failedExportOverAFileLeavesIt)
{
   ImportFolder folder;
   Image small, tooWide;
   FillWide(small, 20);
   FillWide(tooWide, 16384);
   ASSERT_TRUE(small.exportFile(folder.str("x.webp")));
   const Bytes previous = folder.read("x.webp");
   EXPECT_FALSE(tooWide.exportFile(folder.str("x.webp")));
   EXPECT_EQ(folder.read("x.webp"), previous);
   EXPECT_FALSE(folder.exists("x.webp@new"));
   // One entry means that no temporary file of another name was left either.
   EXPECT_EQ(folder.entries(), 1);

   // The successful export over the same name shows that the file can be replaced; width 300 tells
   // it from the 20 wide one before.
   Image other;
   FillWide(other, 300);
   ASSERT_TRUE(other.exportFile(folder.str("x.webp")));
   Image back;
   ASSERT_TRUE(back.import(folder.str("x.webp"), IMAGE_MEMORY));
   EXPECT_EQ(back.w, 300);
   EXPECT_EQ(folder.entries(), 1);
}
