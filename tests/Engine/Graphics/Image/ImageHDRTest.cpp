// Radiance HDR import: the header and resolution lines, RGBE values, flat and run-length scanlines,
// checked against stb_image's floats where the two read the same files.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// Builds Radiance files in memory, decodes them with Image::importHDR and compares the resulting
// floats. File1 fills a fixture description, Fx::WriteHdr turns it into file bytes, and Floats
// runs the reader and hands back the pixels. The tests vary the description's text lines or patch
// the written bytes. Good files are checked against hand-computed values, flat against run-length
// storage, and against stb_image; damaged ones go through ExpectRefused.
Fx::Hdr File1(const int w, const int h, const Bytes &rgbe, const bool rle = false)
{
   Fx::Hdr hdr;
   hdr.width = w; hdr.height = h; hdr.rgbe = rgbe; hdr.rle = rle;
   return hdr;
}

// A picture with runs and detail; exponents vary so values span several octaves.
Bytes Picture(const int w, const int h)
{
   Bytes out;
   for(int y = 0; y < h; y++)
      for(int x = 0; x < w; x++) {
         // The left third is one constant pixel, so each of its four channels packs as a run; at
         // width 45 that is 15 columns.
         if(x < w / 3) { out.insert(out.end(), {200, 100, 50, 130}); continue; }
         // Red keeps its top bit set (128 to 255) and the exponent byte cycles through 120 to 135.
         out.insert(out.end(), {Byte(128 + (x * 7 + y) % 128), Byte((x * 13) & 0xFF), Byte(y * 40), Byte(120 + x % 16)});
      }
   return out;
}

std::vector<Flt> Floats(const Bytes &file, Bool &ok)
{
   Image image;
   File f(file.data(), Long(file.size()));
   ok = image.importHDR(f);
   // A refused file must also leave the image empty, so this check runs for each failed import.
   if(!ok) { EXPECT_TRUE(Empty(image)); return {}; }
   EXPECT_EQ(image.type, IMAGE_F32_3);
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   const Bytes pixels = Pixels(image);
   std::vector<Flt> out(pixels.size() / 4);
   // Copied rather than cast, since a byte buffer is not an array of floats.
   std::memcpy(out.data(), pixels.data(), pixels.size());
   return out;
}

// A failed import shows here as an empty vector, which no expected value list equals.
std::vector<Flt> Floats(const Bytes &file) { Bool ok; return Floats(file, ok); }

} // namespace

TEST(ImageHDR, valuesAndLines)
{
   // A channel is mantissa x 2^(exponent - 136): 128 x 2^-7 = 1, 64 gives 0.5 and 32 gives 0.25.
   // Exponent 0 means black whatever the mantissas, so the 200s vanish.
   EXPECT_EQ(Floats(Fx::WriteHdr(File1(2, 1, {128, 64, 32, 129, 200, 200, 200, 0}))), (std::vector<Flt>{1, 0.5f, 0.25f, 0, 0, 0}));
   Fx::Hdr lower = File1(1, 1, {128, 64, 32, 129});
   lower.format = "format=32-BIT_RLE_RGBE";
   EXPECT_EQ(Floats(Fx::WriteHdr(lower)), (std::vector<Flt>{1, 0.5f, 0.25f})) << "the FORMAT line in any case";
   Fx::Hdr lowerAxes = File1(1, 2, {128, 0, 0, 129, 0, 128, 0, 129});
   lowerAxes.resolution = "-y 2 +x 1";
   EXPECT_EQ(Floats(Fx::WriteHdr(lowerAxes)), (std::vector<Flt>{1, 0, 0, 0, 1, 0})) << "rows top to bottom";
   Fx::Hdr real = File1(2, 1, {128, 0, 0, 129, 0, 0, 128, 129});
   real.resolution = "-Y 0.6 +X 1.5";
   // 0.6 becomes 1 row and 1.5 becomes 2 columns, so 2 x 1 x 3 = 6 floats; truncation would give
   // no rows at all.
   EXPECT_EQ(Floats(Fx::WriteHdr(real)).size(), 6u) << "real sizes rounded, halves away from zero";
   // width 7 is always flat: a first pixel that looks like a run-length start is a pixel
   const Bytes seven = {2, 2, 0, 7, 128, 0, 0, 129, 128, 0, 0, 129, 128, 0, 0, 129, 128, 0, 0, 129, 128, 0, 0, 129, 128, 0, 0, 129};
   // The first pixel's bytes 2, 2, 0, 7 spell a run-length start for exactly this width, so a
   // reader that matched the bytes without checking the minimum width of 8 would misread the row.
   const std::vector<Flt> flat = Floats(Fx::WriteHdr(File1(7, 1, seven, true)));
   ASSERT_EQ(flat.size(), 21u);
   EXPECT_LT(flat[0], 1e-30f) << "2 x 2^(7 - 136): a pixel, not a run-length start";
   EXPECT_EQ(flat[0], flat[1]);
   EXPECT_EQ(flat[2], 0);
   EXPECT_FLOAT_EQ(flat[3], 1);
}

TEST(ImageHDR, flatAndRunLengthEqualStbImage)
{
   const int w = 45, h = 4;
   const Bytes pixels = Picture(w, h);
   const std::vector<Flt> flat = Floats(Fx::WriteHdr(File1(w, h, pixels, false)));
   const Bytes rleFile = Fx::WriteHdr(File1(w, h, pixels, true));
   // Without this check a fixture that fell back to flat rows would make the comparison below flat
   // against flat.
   ASSERT_LT(rleFile.size(), Fx::WriteHdr(File1(w, h, pixels, false)).size()) << "the fixture really packs";
   const std::vector<Flt> rle = Floats(rleFile);
   // Must stay fatal: flat.size() is also used below as the length of stb_image's buffer, 45 x 4 x
   // 3 = 540 floats.
   ASSERT_EQ(flat.size(), size_t(w * h * 3));
   EXPECT_EQ(rle, flat);
   int sw = 0, sh = 0, sc = 0;
   float *stb = stbi_loadf_from_memory(rleFile.data(), int(rleFile.size()), &sw, &sh, &sc, 3);
   ASSERT_NE(stb, nullptr);
   // Exact equality holds because an 8-bit mantissa times a power of two fits a float without
   // rounding.
   EXPECT_EQ(std::vector<Flt>(stb, stb + flat.size()), flat);
   stbi_image_free(stb);
}

TEST(ImageHDR, refusedFiles)
{
   const Fx::Hdr good = File1(16, 2, Picture(16, 2), true);
   const Bytes whole = Fx::WriteHdr(good);
   // The description is taken by value, so each edit changes its own copy and good stays intact
   // for the next row.
   const auto edited = [](Fx::Hdr h, auto edit) { edit(h); return Fx::WriteHdr(h); };
   // a run-length scanline whose stored width is not the image's, then one with a count byte of 0
   Bytes otherWidth = whole, zeroCount = whole;
   size_t firstScan = 0;                   // where the first scanline's 2, 2, 0, 16 stands
   while(firstScan + 3 < whole.size() && !(whole[firstScan] == 2 && whole[firstScan + 1] == 2 && whole[firstScan + 2] == 0 && whole[firstScan + 3] == 16)) firstScan++;
   // A search that finds nothing stops at size - 3, which fails here before the patches below
   // could write to a wrong place.
   ASSERT_LT(firstScan + 4, whole.size());
   otherWidth[firstScan + 3] = 15;
   // The byte after the four-byte start is the first count of the red channel; 0 describes neither
   // a run nor a literal stretch.
   zeroCount[firstScan + 4] = 0;
   std::vector<Refused> refused = {
      {"no FORMAT line", edited(good, [](Fx::Hdr &h) { h.format = "GAMMA=1"; })},
      {"another FORMAT", edited(good, [](Fx::Hdr &h) { h.format = "FORMAT=32-bit_rle_xyze"; })},
      {"a longer line holding the FORMAT", edited(good, [](Fx::Hdr &h) { h.format = "FORMAT=32-bit_rle_rgbe2"; })},
      {"+Y orientation", edited(good, [](Fx::Hdr &h) { h.resolution = "+Y 2 +X 16"; })},
      {"no width", edited(good, [](Fx::Hdr &h) { h.resolution = "-Y 2 +X "; })},
      {"negative height", edited(good, [](Fx::Hdr &h) { h.resolution = "-Y -2 +X 16"; })},
      {"70000 x 70000", edited(good, [](Fx::Hdr &h) { h.resolution = "-Y 70000 +X 70000"; })},
      {"16384 x 4096 in a small file", edited(good, [](Fx::Hdr &h) { h.resolution = "-Y 4096 +X 16384"; })},
      {"signature", [&] { Bytes b = whole; b[2] = 'r'; return b; }()},
      {"stored width differs", otherWidth},
      {"count byte 0", zeroCount},
   };
   // The last cut lacks a single byte, so a reader that fills in a short tail is caught too.
   for(const size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() - 1})
      refused.push_back({"cut", Fx::Cut(whole, cut)});
   ExpectRefused(&Image::importHDR, refused);
}
