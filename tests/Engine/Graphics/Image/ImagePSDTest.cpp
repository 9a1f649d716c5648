// PSD import (the composite in each colour mode and depth, raw and PackBits, the white matte taken
// out of a composite with transparency) and the transparent-colour fill.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"
#include "Misc/Color.h"

#include <stb/stb_image.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// mode is the PSD colour mode number: 1 grey, 3 RGB, 4 CMYK, 7 multichannel, 9 Lab. compression is
// 0 for raw and 1 for PackBits. planes must be in file order, one whole channel after another,
// with samples above 8 bits big-endian. mergedAlpha isn't set here; a test that needs it sets it
// afterwards.
Fx::Psd Doc(const int w, const int h, const int channels, const int depth, const int mode, const Bytes &planes, const int compression = 0)
{
   Fx::Psd psd;
   psd.width = w; psd.height = h; psd.channels = channels; psd.depth = depth; psd.mode = mode;
   psd.planes = planes; psd.compression = compression;
   return psd;
}

// Pixel-ordered samples (channel fastest) laid out as the file's planes.
Bytes Planes(const Bytes &interleaved, const int channels, const int bytesPerSample = 1)
{
   // With {1, 2, 3, 4, 5, 6} and 3 channels this is 2 pixels, and the result is 1, 4, 2, 5, 3, 6.
   // The bytes of one sample stay together in their order, so big-endian input remains big-endian.
   const size_t pixels = interleaved.size() / size_t(channels * bytesPerSample);
   Bytes out;
   for(int c = 0; c < channels; c++)
      for(size_t p = 0; p < pixels; p++)
         for(int b = 0; b < bytesPerSample; b++) out.push_back(interleaved[(p * size_t(channels) + size_t(c)) * size_t(bytesPerSample) + size_t(b)]);
   return out;
}

struct PsdRead { Bool ok; IMAGE_TYPE type; Bytes pixels; };
// Turns the description into file bytes and imports them. When the import fails, the image must
// also be left empty, which is checked here on behalf of the callers; they then get IMAGE_NONE and
// no pixels.
PsdRead Import(const Fx::Psd &psd)
{
   // Declared before f, which reads from this memory, so that the bytes outlive the reader.
   const Bytes file = Fx::WritePsd(psd);
   Image image;
   File f(file.data(), Long(file.size()));
   PsdRead r{image.importPSD(f), IMAGE_NONE, {}};
   if(!r.ok) { EXPECT_TRUE(Empty(image)); return r; }
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   r.type = image.type;
   r.pixels = Pixels(image);
   return r;
}

Bytes BigEndian16(std::initializer_list<unsigned> values)
{
   Bytes out;
   for(const unsigned v : values) { out.push_back(Byte(v >> 8)); out.push_back(Byte(v)); }
   return out;
}

Bytes Floats(std::initializer_list<float> values)
{
   Bytes out;
   // memcpy fetches the bit pattern without breaking the aliasing rules, and the shifts from 24
   // down to 0 put the top byte first whatever the machine's byte order. 1.0f is 0x3F800000 and
   // becomes 3F 80 00 00.
   for(const float v : values) { UInt u; std::memcpy(&u, &v, 4); for(int i = 3; i >= 0; i--) out.push_back(Byte(u >> (8 * i))); }
   return out;
}

// A small picture with runs and detail, 8-bit RGB, pixel order.
Bytes Picture(const int w, const int h, const int channels)
{
   // Split into planes, the left half of a row is one repeated value (10, 50, 90 or 130 by
   // channel) and the right half changes from pixel to pixel, which offers PackBits both repeats
   // and literal stretches.
   Bytes out;
   for(int y = 0; y < h; y++)
      for(int x = 0; x < w; x++)
         for(int c = 0; c < channels; c++) out.push_back(x < w / 2 ? Byte(40 * c + 10) : Byte((x * 37 + y * 11 + c * 5) & 0xFF));
   return out;
}

} // namespace

TEST(ImagePSD, colourModesAndDepths)
{
   struct Case { const char *what; Fx::Psd psd; IMAGE_TYPE type; Bytes pixels; };
   // CMYK is stored inverted, with 255 as no ink, so red is C * K / 255: 128 * 255 / 255 = 128,
   // and K = 0 gives black. In Lab the middle value, 128 or 32768, is the neutral one for a and b.
   // For 32-bit grey, -2 clamps to 0 and 1.0 to the largest 32-bit value, as 2^32 itself doesn't
   // fit.
   const std::vector<Case> cases = {
      {"8-bit RGB", Doc(2, 1, 3, 8, 3, Planes({1, 2, 3, 4, 5, 6}, 3)), IMAGE_R8G8B8_SRGB, {1, 2, 3, 4, 5, 6}},
      {"16-bit RGB keeps the high bytes", Doc(1, 1, 3, 16, 3, Planes(BigEndian16({0x1234, 0xABCD, 0xFF01}), 3, 2)), IMAGE_R8G8B8_SRGB, {0x12, 0xAB, 0xFF}},
      {"8-bit RGBA without merged transparency keeps its colours", Doc(1, 1, 4, 8, 3, Planes({255, 127, 127, 128}, 4)), IMAGE_R8G8B8A8_SRGB, {255, 127, 127, 128}},
      {"8-bit grey with an extra channel uses the first", Doc(2, 1, 2, 8, 1, Planes({9, 200, 90, 100}, 2)), IMAGE_L8_SRGB, {9, 90}},
      {"16-bit grey as stored", Doc(1, 1, 1, 16, 1, BigEndian16({0x1234})), IMAGE_I16, {0x34, 0x12}},
      {"32-bit grey: f^(1/1.75) of 2^32", Doc(3, 1, 1, 32, 1, Floats({0.0f, 1.0f, -2.0f})), IMAGE_I32, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
      {"CMYK without ink is white, full K black", Doc(2, 1, 4, 8, 4, Planes({255, 255, 255, 255, 255, 255, 255, 0}, 4)), IMAGE_R8G8B8_SRGB, {255, 255, 255, 0, 0, 0}},
      {"CMYK half cyan", Doc(1, 1, 4, 8, 4, Planes({128, 255, 255, 255}, 4)), IMAGE_R8G8B8_SRGB, {128, 255, 255}},
      {"multichannel, one channel", Doc(1, 1, 1, 16, 7, BigEndian16({0x8000})), IMAGE_L8_SRGB, {128}},
      {"Lab white and black", Doc(2, 1, 3, 16, 9, Planes(BigEndian16({65535, 32768, 32768, 0, 32768, 32768}), 3, 2)), IMAGE_R8G8B8_SRGB, {255, 255, 255, 0, 0, 0}},
      {"Lab with alpha", Doc(1, 1, 4, 8, 9, Planes({255, 128, 128, 77}, 4)), IMAGE_R8G8B8A8_SRGB, {255, 255, 254, 77}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const PsdRead r = Import(c.psd);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.type, c.type);
      EXPECT_EQ(r.pixels, c.pixels);
   }
}

TEST(ImagePSD, thirtyTwoBitRGBIsFloatSRGB)
{
   // With a single pixel, plane order and pixel order are the same, so the samples need no call to
   // Planes.
   const Bytes file = Fx::WritePsd(Doc(1, 1, 4, 32, 3, Floats({0.5f, 1.0f, 0.0f, 0.25f})));
   Image image;
   File f(file.data(), Long(file.size()));
   ASSERT_TRUE(image.importPSD(f));
   EXPECT_EQ(image.type, IMAGE_F32_4_SRGB);
   const Bytes pixel = Pixels(image);
   ASSERT_EQ(pixel.size(), 16u);
   Flt v[4];
   std::memcpy(v, pixel.data(), 16);
   EXPECT_NEAR(v[0], 0.7354, 1e-3);        // sRGB encode of linear 0.5
   EXPECT_FLOAT_EQ(v[1], 1);
   EXPECT_FLOAT_EQ(v[2], 0);
   // Encoded like a colour, an alpha of 0.25 would come out near 0.537.
   EXPECT_FLOAT_EQ(v[3], 0.25f) << "alpha as stored";
}

TEST(ImagePSD, mergedTransparencyLosesItsWhiteMatte)
{
   // half-transparent pure red flattened onto white, then a fully transparent (white) pixel
   Fx::Psd psd = Doc(2, 1, 4, 8, 3, Planes({255, 127, 127, 128, 255, 255, 255, 0}, 4));
   // This flag is what sets the first pixel apart from the RGBA case in colourModesAndDepths,
   // where the same 255, 127, 127, 128 comes through unchanged.
   psd.mergedAlpha = true;
   const PsdRead r = Import(psd);
   ASSERT_TRUE(r.ok);
   EXPECT_EQ(r.type, IMAGE_R8G8B8A8_SRGB);
   // At alpha 128 the white matte adds 255 - 128 = 127 to a channel. Red becomes (255 - 127) * 255
   // / 128 = 255, green and blue 127 - 127 = 0. At alpha 0 there is nothing to divide by, so the
   // colour has to come from elsewhere.
   EXPECT_EQ(r.pixels, (Bytes{255, 0, 0, 128, 255, 0, 0, 0})) << "the transparent pixel takes its neighbour's colour";
}

TEST(ImagePSD, packBitsEqualsRawAndStbImage)
{
   // In each row, 18 equal pixels are followed by 19 changing ones, as 37 / 2 rounds down to 18.
   const int w = 37, h = 5;
   for(const int channels : {3, 4}) {
      SCOPED_TRACE(channels);
      const Bytes pixels = Picture(w, h, channels);
      const PsdRead raw = Import(Doc(w, h, channels, 8, 3, Planes(pixels, channels), 0));
      const PsdRead packed = Import(Doc(w, h, channels, 8, 3, Planes(pixels, channels), 1));
      ASSERT_TRUE(raw.ok);
      ASSERT_TRUE(packed.ok);
      // Equality with the input shows that the importer undoes Planes. Comparing packed with raw
      // then tests the PackBits decoding alone.
      EXPECT_EQ(raw.pixels, pixels);
      EXPECT_EQ(packed.pixels, raw.pixels);
      if(channels == 4) continue;          // stb_image takes a white matte out of every four-channel composite
      for(const int compression : {0, 1}) {
         const Bytes file = Fx::WritePsd(Doc(w, h, channels, 8, 3, Planes(pixels, channels), compression));
         int sw = 0, sh = 0, sc = 0;
         // stb_image acts as an independent decoder. It allocates the result, so stbi_image_free
         // must follow the comparison; a failing EXPECT_EQ still gets there, and the assert before
         // it leaves only when the pointer is null.
         stbi_uc *stb = stbi_load_from_memory(file.data(), int(file.size()), &sw, &sh, &sc, channels);
         ASSERT_NE(stb, nullptr) << compression;
         EXPECT_EQ(Bytes(stb, stb + size_t(w) * h * size_t(channels)), raw.pixels) << compression;
         stbi_image_free(stb);
      }
   }
}

TEST(ImagePSD, refusedFiles)
{
   const Fx::Psd good = Doc(4, 4, 3, 8, 3, Planes(Picture(4, 4, 3), 3));
   const Bytes whole = Fx::WritePsd(good);
   // p is a copy, so each edit starts from the good document and leaves it as it was for the next
   // case.
   const auto edited = [](Fx::Psd p, auto edit) { edit(p); return Fx::WritePsd(p); };
   Bytes bigColorData = whole;
   // The PSD header is 26 bytes long, so bytes 26 to 29 are the big-endian length of the
   // colour-mode data.
   bigColorData[26] = bigColorData[27] = bigColorData[28] = bigColorData[29] = 0xFF; // a 4 GiB colour-mode length
   // The indexed case gets fitting planes (4 * 4 * 1 = 16 bytes) and a palette of 256 * 3 = 768
   // bytes, so that its mode is the reason for the refusal. 8000 x 8000 x 56 claims 3,584,000,000
   // bytes, more than a signed 32-bit number holds. Byte 5 is the low byte of the version, and
   // byte 9 lies in the reserved range from 6 to 11.
   std::vector<Refused> refused = {
      {"indexed", edited(good, [](Fx::Psd &p) { p.mode = 2; p.channels = 1; p.planes.resize(16); p.colorData = Bytes(768); })},
      {"bitmap mode", edited(good, [](Fx::Psd &p) { p.mode = 0; p.channels = 1; p.depth = 1; })},
      {"ZIP", edited(good, [](Fx::Psd &p) { p.compression = 2; })},
      {"RGB with two channels", edited(good, [](Fx::Psd &p) { p.channels = 2; })},
      {"no channels", edited(good, [](Fx::Psd &p) { p.channels = 0; })},
      {"depth 12", edited(good, [](Fx::Psd &p) { p.depth = 12; })},
      {"multichannel with two channels", edited(good, [](Fx::Psd &p) { p.mode = 7; p.channels = 2; })},
      {"version 2", [&] { Bytes b = whole; b[5] = 2; return b; }()},
      {"reserved bytes", [&] { Bytes b = whole; b[9] = 1; return b; }()},
      {"70000 x 70000", edited(good, [](Fx::Psd &p) { p.width = p.height = 70000; })},
      {"8000 x 8000 x 56 channels in a small file", edited(good, [](Fx::Psd &p) { p.width = p.height = 8000; p.channels = 56; p.compression = 1; p.planes.clear(); })},
      {"8000 x 8000 raw in a small file", edited(good, [](Fx::Psd &p) { p.width = p.height = 8000; })},
      {"a 4 GiB colour-mode length", bigColorData},
   };
   // The composite is the last section, so a file short by one byte lacks a single blue sample,
   // and even that must be refused.
   for(const size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() - 1})
      refused.push_back({"cut", Fx::Cut(whole, cut)});
   const Bytes packed = Fx::WritePsd(Doc(4, 4, 3, 8, 3, Planes(Picture(4, 4, 3), 3), 1));
   refused.push_back({"PackBits cut one byte short", Fx::Cut(packed, packed.size() - 1)});
   refused.push_back({"PackBits cut in half", Fx::Cut(packed, packed.size() / 2)});
   ExpectRefused(&Image::importPSD, refused);
}

TEST(ImageFillTransparent, transparentPixelsTakeTheirNeighboursColour)
{
   // 4 x 4: the left half opaque red, the right half transparent black
   Image image;
   ASSERT_TRUE(image.createMemory(4, 4, IMAGE_R8G8B8A8_SRGB));
   for(Int y = 0; y < 4; y++) for(Int x = 0; x < 4; x++) image.setColor(x, y, x < 2 ? Color{255, 0, 0, 255} : Color{0, 0, 0, 0});
   image.fillTransparentColor();
   ASSERT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   for(Int y = 0; y < 4; y++) for(Int x = 0; x < 4; x++) {
      const Color c = image.color(x, y);
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(c.r, 255); EXPECT_EQ(c.g, 0); EXPECT_EQ(c.b, 0);
      // The fill has to reach x = 3 as well, which has no opaque pixel next to it, and must leave
      // alpha alone so that the right half stays transparent.
      EXPECT_EQ(c.a, x < 2 ? 255 : 0);
   }

   struct Untouched { const char *what; Int w, h; IMAGE_TYPE type; Color fill; };
   // In these cases there is no colour to spread or no place for it: no opaque pixel, no alpha
   // channel, or no neighbour. The fill of 10, 20, 30 isn't black, so a reset to zero would be
   // noticed.
   for(const Untouched &u : {Untouched{"fully transparent", 4, 4, IMAGE_R8G8B8A8_SRGB, Color{10, 20, 30, 0}},
                             Untouched{"no alpha", 4, 4, IMAGE_R8G8B8_SRGB, Color{10, 20, 30, 255}},
                             Untouched{"one pixel", 1, 1, IMAGE_R8G8B8A8_SRGB, Color{10, 20, 30, 0}}}) {
      SCOPED_TRACE(u.what);
      Image other;
      ASSERT_TRUE(other.createMemory(u.w, u.h, u.type));
      for(Int y = 0; y < u.h; y++) for(Int x = 0; x < u.w; x++) other.setColor(x, y, u.fill);
      const Bytes before = Pixels(other);
      other.fillTransparentColor();
      EXPECT_EQ(Pixels(other), before);
   }
}
