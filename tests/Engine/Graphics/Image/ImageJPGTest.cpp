/*
 * Checks JPEG import and export, and the in-place mirroring and turning of an Image. The import
 * tests build a JPEG in memory, in some cases with an Exif segment spliced in after its start
 * marker, and read it back. The export tests write an image into bytes and then either import
 * those or inspect the frame header. Exif orientation and the direct transforms are judged by the
 * same mapping functions, which take a result pixel and name its source pixel. The small grey
 * picture has unequal sides, so a quarter turn also shows in the size.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Color.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

constexpr Int W = 4, H = 3;

// The 12 values run from 10 at (0, 0) to 230 at (3, 2), with no value used twice. The closest two
// lie 20 apart, so the tolerance of 6 in ExpectMapping can't accept a wrong source pixel.
Byte Grey(const Int x, const Int y) { return Byte(10 + 20 * (y * W + x)); } // far enough apart to survive the DCT

Bytes GreyPicture()
{
   Bytes pixels;
   for(Int y = 0; y < H; y++) for(Int x = 0; x < W; x++) pixels.push_back(Grey(x, y));
   return Fx::WriteJpeg(W, H, 1, pixels, 100);
}

// The source pixel (of the 4 x 3 picture) that each result pixel must show.
using Mapping = std::function<void(Int x, Int y, Int &sx, Int &sy)>;
const Mapping Same        = [](Int x, Int y, Int &sx, Int &sy) { sx = x; sy = y; };
const Mapping MirroredX   = [](Int x, Int y, Int &sx, Int &sy) { sx = W - 1 - x; sy = y; };
const Mapping MirroredY   = [](Int x, Int y, Int &sx, Int &sy) { sx = x; sy = H - 1 - y; };
const Mapping Turned180   = [](Int x, Int y, Int &sx, Int &sy) { sx = W - 1 - x; sy = H - 1 - y; };
const Mapping Transposed  = [](Int x, Int y, Int &sx, Int &sy) { sx = y; sy = x; };
// A clockwise quarter turn brings the source's bottom-left pixel to the top left: result (0, 0)
// gives sx = 0, sy = 2, which is Grey 170. Here x runs up to H and y up to W, as in the other
// three mappings that swap the sides.
const Mapping TurnedRight = [](Int x, Int y, Int &sx, Int &sy) { sx = y; sy = H - 1 - x; };
const Mapping Transverse  = [](Int x, Int y, Int &sx, Int &sy) { sx = W - 1 - y; sy = H - 1 - x; };
const Mapping TurnedLeft  = [](Int x, Int y, Int &sx, Int &sy) { sx = W - 1 - y; sy = x; };

// Needs an image with one byte per pixel, as the index y * w + x has no channel factor. The sizes
// are asserted first because a wrong size could send that index past the pixels. A failed assert
// leaves only this function; the calling test goes on.
void ExpectMapping(Image &image, const Int w, const Int h, const Mapping &mapping)
{
   ASSERT_EQ(image.w, w);
   ASSERT_EQ(image.h, h);
   const Bytes pixels = Pixels(image);
   for(Int y = 0; y < h; y++)
      for(Int x = 0; x < w; x++) {
         Int sx, sy;
         mapping(x, y, sx, sy);
         EXPECT_NEAR(pixels[size_t(y * w + x)], Grey(sx, sy), 6) << "pixel " << x << ", " << y;
      }
}

} // namespace

TEST(ImageJPG, exifOrientationTurnsThePictureUpright)
{
   struct Case { Int orientation; Int w, h; Mapping mapping; };
   // Orientations 5 to 8 swap the sides and so expect 3 x 4. The value 9 is outside Exif's range
   // of 1 to 8 and must act like 1.
   const Case cases[] = {
      {1, W, H, Same}, {2, W, H, MirroredX}, {3, W, H, Turned180}, {4, W, H, MirroredY}, {5, H, W, Transposed},
      {6, H, W, TurnedRight}, {7, H, W, Transverse}, {8, H, W, TurnedLeft}, {9, W, H, Same},
   };
   const Bytes picture = GreyPicture();
   // The orientation is a 16-bit value in the TIFF header's byte order: 6 is 06 00 under II and 00
   // 06 under MM. Reading it in the wrong order would give 1536.
   for(const Bool bigEndian : {false, true})
      for(const Case &c : cases) {
         SCOPED_TRACE(std::string(bigEndian ? "MM " : "II ") + std::to_string(c.orientation));
         Image image;
         ASSERT_TRUE(Read(&Image::importJPG, image, Fx::AfterSoi(picture, Fx::ExifSegment(c.orientation, bigEndian))));
         EXPECT_EQ(image.type, IMAGE_L8_SRGB);
         ExpectMapping(image, c.w, c.h, c.mapping);
      }
}

TEST(ImageJPG, brokenExifLeavesThePictureAsStored)
{
   // Orientation 6 would turn the picture to 3 x 4, so an edit that fails to disable it shows up
   // as a wrong size. The segment is little-endian, and so are the edited bytes.
   const Bytes segment = Fx::ExifSegment(6, false);  // APP1 (4), "Exif\0\0" (6), the TIFF header at 10
   // The TIFF header takes 8 bytes and the entry count 2, so the entries start at byte 20. An
   // entry is 12 bytes: tag (2), type (2), count (4), value (4). The orientation is the second
   // one, with its type at 34 and its count at 36.
   const size_t tiff = 10, entries = tiff + 8 + 2;
   // Works on a copy, so the edits don't add up from case to case. Bytes are overwritten and the
   // length stays the same; at + bytes.size() must not pass the segment's end.
   const auto edited = [&](const size_t at, const std::vector<Byte> &bytes) {
      Bytes s = segment;
      for(size_t i = 0; i < bytes.size(); i++) s[at + i] = bytes[i];
      return s;
   };
   struct Case { const char *what; Bytes segment; };
   // 0xFFFFFFF8 is 8 below 2^32, so adding 8 or more to it in 32 bits yields a small number that
   // looks valid. The count 0x40 claims 64 entries, which would take 768 bytes.
   const std::vector<Case> cases = {
      {"IFD offset past the payload",          edited(tiff + 4, {0x00, 0x01, 0, 0})},
      {"IFD offset that wraps in 32 bits",     edited(tiff + 4, {0xF8, 0xFF, 0xFF, 0xFF})},
      {"no entries",                           edited(tiff + 8, {0, 0})},
      {"more entries than the payload holds",  edited(tiff + 8, {0x40, 0})},
      {"orientation stored as a LONG",         edited(entries + 12 + 2, {4, 0})},
      {"orientation with a count of 2",        edited(entries + 12 + 4, {2, 0, 0, 0})},
      {"no TIFF signature",                    edited(tiff, {'X', 'X'})},
      {"not Exif",                             edited(4, {'J', 'F', 'X', 'X'})},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Image image;
      ASSERT_TRUE(Read(&Image::importJPG, image, Fx::AfterSoi(GreyPicture(), c.segment)));
      ExpectMapping(image, W, H, Same);
   }
}

TEST(ImageJPG, colourModelsAndDamagedFiles)
{
   Bytes rgb;
   for(Int i = 0; i < 16 * 16; i++) { rgb.push_back(200); rgb.push_back(30); rgb.push_back(Byte(i)); }
   Image colour;
   ASSERT_TRUE(Read(&Image::importJPG, colour, Fx::WriteJpeg(16, 16, 3, rgb)));
   EXPECT_EQ(colour.type, IMAGE_R8G8B8_SRGB);
   EXPECT_EQ(colour.mode, IMAGE_MEMORY);

   Bytes photo;
   for(Int i = 0; i < 64 * 48; i++) for(Int c = 0; c < 3; c++) photo.push_back(Byte((i * (c + 3)) ^ (i >> 5)));
   const Bytes good = Fx::WriteJpeg(64, 48, 3, photo, 90);
   const size_t scan = Fx::JpegScanStart(good);
   ASSERT_LT(scan + 100, good.size());
   // The end marker is the last two bytes, so the cut before it keeps the whole scan and must
   // still be refused. Both size claims describe far more pixels than the 64 x 48 that the scan
   // holds.
   ExpectRefused(&Image::importJPG, {
      {"CMYK",                 Fx::WriteJpeg(8, 8, 4, Bytes(8 * 8 * 4, 100))},
      {"empty",                {}},
      {"cut at 25 %",          Fx::Cut(good, good.size() / 4)},
      {"cut at 50 %",          Fx::Cut(good, good.size() / 2)},
      {"cut mid-scan",         Fx::Cut(good, scan + (good.size() - scan) / 2)},
      {"cut before EOI",       Fx::Cut(good, good.size() - 2)},
      {"claims 65535 x 65535", Fx::SetJpegSize(good, 65535, 65535)}, // the most a frame header holds
      {"claims 16385 x 16",    Fx::SetJpegSize(good, 16385, 16)},
   });
   // The uncut file must load, which ties the refusals of its altered copies to the alterations.
   Image image;
   EXPECT_TRUE(Read(&Image::importJPG, image, good));
}

TEST(ImageJPG, writerLayoutsAndSettings)
{
   struct Case { IMAGE_TYPE type; Int components; IMAGE_TYPE readBack; };
   const Case cases[] = {
      {IMAGE_R8G8B8A8_SRGB, 3, IMAGE_R8G8B8_SRGB}, {IMAGE_B8G8R8A8, 3, IMAGE_R8G8B8_SRGB}, {IMAGE_B8G8R8_SRGB, 3, IMAGE_R8G8B8_SRGB},
      {IMAGE_I16, 1, IMAGE_L8_SRGB}, {IMAGE_L8, 1, IMAGE_L8_SRGB}, {IMAGE_F32_4, 3, IMAGE_R8G8B8_SRGB},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(ImageTypeInfos[c.type].name);
      Image image;
      ASSERT_TRUE(image.create(32, 16, 1, c.type, IMAGE_MEMORY, 1));
      for(Int y = 0; y < 16; y++) for(Int x = 0; x < 32; x++) image.setColor(x, y, Color{180, 90, 40, 0}); // alpha 0 must not darken
      const Bytes jpeg = Exported([&](File &f) { return image.exportJPG(f); });
      ASSERT_GT(jpeg.size(), 4u);
      Image back;
      ASSERT_TRUE(Read(&Image::importJPG, back, jpeg));
      EXPECT_EQ(back.type, c.readBack);
      EXPECT_EQ(Int(ImageTypeInfos[back.type].channels), c.components);
      ASSERT_TRUE(back.lock(LOCK_READ));
      const Color centre = back.color(16, 8);
      back.unlock();
      if(c.components == 3) {              // linear float is written sRGB-encoded
         // The picture has a single colour, so shared colour samples can't blur the centre, and
         // the tolerance of 4 is left for coding loss. For IMAGE_F32_4, 180 / 255 = 0.706 counts
         // as linear light and encodes to about 219; the 8-bit types expect their bytes unchanged.
         const Bool linear = c.type == IMAGE_F32_4;
         EXPECT_NEAR(centre.r, linear ? LinearToSRGBByte(180 / 255.0f) : 180, 4);
         EXPECT_NEAR(centre.g, linear ? LinearToSRGBByte(90 / 255.0f) : 90, 4);
         EXPECT_NEAR(centre.b, linear ? LinearToSRGBByte(40 / 255.0f) : 40, 4);
      }
   }
}

TEST(ImageJPG, colourIsSampledTwoByTwo)
{
   Image image;
   ASSERT_TRUE(image.create(16, 16, 1, IMAGE_R8G8B8_SRGB, IMAGE_MEMORY, 1));
   const Bytes jpeg = Exported([&](File &f) { return image.exportJPG(f); });
   // SOF0: FF C0, length, precision, height, width, 3 components of (id, sampling, table).
   size_t sof = 2;
   while(sof + 4 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) sof += 2 + (size_t(jpeg[sof + 2]) << 8 | jpeg[sof + 3]);
   // The walk begins after the 2-byte start marker and moves on by 2 + length, as a segment's
   // length counts its own two bytes but not the marker: a length of 16 means a step of 18. If no
   // FF C0 turns up, this assert stops the test before it reads past the end.
   ASSERT_LT(sof + 18, jpeg.size());
   EXPECT_EQ(jpeg[sof + 9], 3);
   // 0x22 means two samples across and two down for the first component, and 0x11 one each way for
   // the second, so one colour sample serves 2 x 2 pixels.
   EXPECT_EQ(jpeg[sof + 11], 0x22);
   EXPECT_EQ(jpeg[sof + 14], 0x11);
}

TEST(ImageOrient, transformsMapEveryPixelAndUndoEachOther)
{
   Image image;
   ASSERT_TRUE(image.create(W, H, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   // Red carries the value that the mappings are checked against. Green and blue hold the
   // coordinates, so the later comparison with original also notices damage to those channels.
   for(Int y = 0; y < H; y++) for(Int x = 0; x < W; x++) image.setColor(x, y, Color{Grey(x, y), Byte(x), Byte(y), 255});
   const Bytes original = Pixels(image);
   struct Case { const char *what; Image &(Image::*turn)(); Int w, h; Mapping mapping; };
   const Case cases[] = {
      {"mirrorX", &Image::mirrorX, W, H, MirroredX}, {"mirrorY", &Image::mirrorY, W, H, MirroredY},
      {"rotate180", &Image::rotate180, W, H, Turned180}, {"rotateLeft", &Image::rotateLeft, H, W, TurnedLeft},
      {"rotateRight", &Image::rotateRight, H, W, TurnedRight},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Image turned;
      ASSERT_TRUE(image.copy(turned));
      (turned.*c.turn)();
      ASSERT_EQ(turned.w, c.w);
      ASSERT_EQ(turned.h, c.h);
      ASSERT_EQ(turned.type, IMAGE_R8G8B8A8);
      const Bytes pixels = Pixels(turned);
      for(Int y = 0; y < c.h; y++)
         for(Int x = 0; x < c.w; x++) {
            Int sx, sy;
            c.mapping(x, y, sx, sy);
            EXPECT_EQ(pixels[size_t(4 * (y * c.w + x))], Grey(sx, sy)) << x << ", " << y;
         }
   }
   // The transforms change the image itself and return it, which permits the chain. The rotating
   // pair starts from the picture that the mirroring pair has restored.
   image.mirrorX().mirrorX();
   EXPECT_EQ(Pixels(image), original);
   image.rotateRight().rotateLeft();
   EXPECT_EQ(Pixels(image), original);
}

TEST(ImageOrient, typeModeAndLevelsSurvive)
{
   struct Case { IMAGE_TYPE type; Int mips; };
   // IMAGE_BC1 packs 4 x 4 pixels into a block, so a turn can't be done by moving single pixels in
   // place.
   const Case cases[] = {{IMAGE_F32_4, 1}, {IMAGE_R8G8B8A8_SRGB, 3}, {IMAGE_BC1, 2}};
   for(const Case &c : cases) {
      SCOPED_TRACE(ImageTypeInfos[c.type].name);
      Image image;
      ASSERT_TRUE(image.create(8, 4, 1, c.type, IMAGE_MEMORY, c.mips));
      image.rotateRight();
      EXPECT_EQ(image.w, 4);
      EXPECT_EQ(image.h, 8);
      EXPECT_EQ(image.type, c.type);
      EXPECT_EQ(image.mips, c.mips);
      EXPECT_EQ(image.mode, IMAGE_MEMORY);
   }
   Image precise;
   ASSERT_TRUE(precise.create(2, 1, 1, IMAGE_F32, IMAGE_MEMORY, 1));
   reinterpret_cast<Flt *>(precise.lockData)[0] = 3.5f;       // beyond what 8-bit colour holds
   precise.mirrorX();
   EXPECT_EQ(reinterpret_cast<const Flt *>(precise.lockData)[1], 3.5f);
   Image empty;
   // Turning an image without pixels is allowed: it returns the same object and leaves it empty.
   EXPECT_EQ(&empty.rotateLeft(), &empty);
   EXPECT_TRUE(Empty(empty));
}
