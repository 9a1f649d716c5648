/*
 * Compares the engine's ASTC decoder with the astcenc command line tool, which has to be on the
 * path. MakePayload has the tool encode a fixture and decode it again; MakeSource puts the blocks
 * into an Image, decompressASTC decodes them, and Pixels gives the rows to compare with the tool's
 * bytes. Other tests watch process-wide counters for created contexts and pooled decodes, or
 * decode from several threads and across the freeing of the decoder cache.
 */
#include <gtest/gtest.h>

#include "Engine/Graphics/Pixel/BlockFixtures.h"
#include "Engine/Graphics/Pixel/PixelImage.h"
#include "Engine/TempFolder.h"
#include "Graphics/Pixel/ASTC.h"
#include "Misc/Color.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using TG::Fixture::TempFolder;

namespace {

struct Payload {
   Int               w = 0, h = 0;
   std::vector<Byte> blocks;               // raster order, 16 bytes each
   std::vector<Byte> expected;            // the tool's own decode, w x h RGBA
};

// Encodes a fixture with the astcenc tool (-cl or -cs) and decodes it again with -dl or -ds.
Payload MakePayload(const std::string &folder, const BlockFixture &f, const Int bw, const Int bh, const Bool srgb)
{
   // The name holds fixture, block size and colour space but not the image size. Two sizes of one
   // fixture therefore overwrite each other's files, which does no harm because the payload is
   // read into memory before the call returns.
   const std::string tag = folder + "/" + f.name + std::to_string(bw) + "x" + std::to_string(bh) + (srgb ? "s" : "l");
   EXPECT_TRUE(stbi_write_png((tag + ".png").c_str(), f.w, f.h, 4, f.rgba.data(), f.w * 4));
   const std::string size = std::to_string(bw) + "x" + std::to_string(bh);
   const std::string encode = std::string("astcenc ") + (srgb ? "-cs " : "-cl ") + tag + ".png " + tag + ".astc " + size + " -fastest -silent >/dev/null";
   const std::string decode = std::string("astcenc ") + (srgb ? "-ds " : "-dl ") + tag + ".astc " + tag + "-out.png -silent >/dev/null";
   Payload p;
   if(std::system(encode.c_str()) != 0 || std::system(decode.c_str()) != 0) { ADD_FAILURE() << "astcenc failed: " << encode; return p; }
   std::ifstream file(tag + ".astc", std::ios::binary);
   const std::vector<Byte> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
   // An .astc file starts with a 16-byte header that holds width and height as three bytes each,
   // lowest first, from bytes 7 and 10. The blocks follow it.
   p.w = bytes[7] | bytes[8] << 8 | bytes[9] << 16;
   p.h = bytes[10] | bytes[11] << 8 | bytes[12] << 16;
   p.blocks.assign(bytes.begin() + 16, bytes.end());
   Int dw, dh, channels;
   Byte *decoded = stbi_load((tag + "-out.png").c_str(), &dw, &dh, &channels, 4);
   EXPECT_TRUE(decoded && dw == p.w && dh == p.h);
   if(decoded) p.expected.assign(decoded, decoded + size_t(dw) * dh * 4);
   stbi_image_free(decoded);
   return p;
}

// Searches the type table from IMAGE_ASTC_4x4 to IMAGE_ASTC_8x8_SRGB, so every ASTC type the tests
// use has to lie between those two. A size without a type gives IMAGE_NONE.
IMAGE_TYPE ASTCType(const Int bw, const Int bh, const Bool srgb)
{
   for(Int t = IMAGE_ASTC_4x4; t <= IMAGE_ASTC_8x8_SRGB; t++)
      if(ImageTypeInfos[t].blockW == bw && ImageTypeInfos[t].blockH == bh && IsSRGB(IMAGE_TYPE(t)) == srgb) return IMAGE_TYPE(t);
   return IMAGE_NONE;
}

// A failed ASSERT here leaves only this helper, and the calling test goes on with the image as it
// is.
void MakeSource(Image &image, const Payload &p, const IMAGE_TYPE type, const IMAGE_MODE mode = IMAGE_MEMORY)
{
   ASSERT_TRUE(image.create(p.w, p.h, 1, type, mode, 1, false));
   // Each face has to hold exactly the payload: 100 x 100 pixels in 6 x 6 blocks are 17 x 17
   // blocks of 16 bytes, or 4624.
   ASSERT_EQ(image.memSize() / image.faces(), p.blocks.size());
   for(Int f = 0; f < image.faces(); f++) std::memcpy(image.pixelData(0, f), p.blocks.data(), p.blocks.size());
}

std::vector<Byte> Pixels(Image &image, const Int face = 0)
{
   EXPECT_TRUE(image.lock(LOCK_READ, 0, face));
   std::vector<Byte> out;
   // Takes w * 4 bytes of each row, so padding up to the pitch stays out of the comparison. It
   // fits only images of four bytes a pixel.
   for(Int y = 0; y < image.h; y++) out.insert(out.end(), image.lockData + size_t(y) * image.pitch, image.lockData + size_t(y) * image.pitch + size_t(image.w) * 4);
   image.unlock();
   return out;
}

struct Sizes { Int bw, bh; };
constexpr Sizes BlockSizes[] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}};

BlockFixture Photo(const Int w, const Int h) { return BlockFixtures(w, h)[1]; }

} // namespace

// The cache lives for the process, so another case may have made these keys' contexts already:
// a key's first decode here makes at most its one context, and no later decode makes another.
TEST(ASTCDecode, eachKeyMakesItsContextOnceAndReusesIt)
{
   TempFolder folder;
   // One linear payload serves both types, since this test looks at types and contexts and not at
   // the colours.
   const Payload p = MakePayload(folder.path.string(), Photo(40, 40), 8, 8, false);
   const Int before = ASTCContextsCreated();
   for(const Bool srgb : {false, true}) {
      Image src, dst;
      MakeSource(src, p, ASTCType(8, 8, srgb));
      ASSERT_TRUE(src.decompressASTC(dst, 1));
      EXPECT_EQ(dst.hwType, srgb ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8);
      EXPECT_EQ(dst.mode, IMAGE_MEMORY);
   }
   const Int made = ASTCContextsCreated() - before;
   EXPECT_LE(made, 2);
   Image again, out;
   MakeSource(again, p, IMAGE_ASTC_8x8);
   ASSERT_TRUE(again.decompressASTC(out, 1));
   EXPECT_EQ(ASTCContextsCreated() - before, made) << "a second decode of the key creates none";
}

TEST(ASTCDecode, everyBlockSizeDecodesToTheToolsOwnBytes)
{
   TempFolder folder;
   const BlockFixture fixture = Photo(100, 100);
   for(const Sizes &s : BlockSizes)
      for(const Bool srgb : {false, true}) {
         const Payload p = MakePayload(folder.path.string(), fixture, s.bw, s.bh, srgb);
         Image src, dst;
         MakeSource(src, p, ASTCType(s.bw, s.bh, srgb));
         ASSERT_TRUE(src.decompressASTC(dst, 1)) << s.bw << "x" << s.bh;
         EXPECT_EQ(Pixels(dst), p.expected) << s.bw << "x" << s.bh << (srgb ? " sRGB" : "");
         // 100 pixels need 17 blocks of 6, hence 102. Equal pixels above show that the two extra
         // columns and rows were cut off.
         if(s.bw == 6 && s.bh == 6) { EXPECT_EQ(PaddedWidth(src.hwW, src.hwH, 0, src.hwType), 102) << "decoded at 102 x 102, cropped"; }
      }
}

TEST(ASTCDecode, otherDestinationsPitchedSourcesAndCubes)
{
   TempFolder folder;
   const Payload p = MakePayload(folder.path.string(), Photo(100, 100), 6, 6, false);
   Image src, bytes;
   MakeSource(src, p, IMAGE_ASTC_6x6);
   ASSERT_TRUE(src.decompressASTC(bytes, 1));
   const std::vector<Byte> want = Pixels(bytes);

   // A float destination receives every pixel through setColor3D.
   Image halves;
   ASSERT_TRUE(halves.create(100, 100, 1, IMAGE_F16_4, IMAGE_MEMORY, 1, false));
   ASSERT_TRUE(src.decompressASTC(halves, 1));
   ASSERT_TRUE(halves.lock(LOCK_READ));
   for(Int y = 0; y < 100; y += 9)
      for(Int x = 0; x < 100; x += 7) {
         const Vec4 v = halves.colorF3D(x, y, 0);
         const Byte *b = &want[(size_t(y) * 100 + x) * 4];
         // The tolerance covers the rounding to half floats, whose steps just below 1 are about
         // 0.0005.
         EXPECT_TRUE(Near(v, Vec4(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f), 1e-3f)) << x << ", " << y << ": " << v;
      }
   halves.unlock();

   // A source whose rows lie wider apart than its blocks, as a lock of a device image gives them.
   Image pitched;
   // At 200 pixels a row has 34 blocks, twice the 17 of the payload. Each payload row fills the
   // first half, and narrowing w and hwW afterwards leaves the wide pitch in place.
   ASSERT_TRUE(pitched.create(200, 100, 1, IMAGE_ASTC_6x6, IMAGE_MEMORY, 1, false));
   const size_t packedRow = 17 * 16;
   for(Int y = 0; y < 17; y++) std::memcpy(pitched.lockData + y * pitched.pitch, p.blocks.data() + y * packedRow, packedRow);
   pitched.w = 100;
   pitched.hwW = PaddedWidth(100, 100, 0, IMAGE_ASTC_6x6);
   ASSERT_GT(pitched.pitch, packedRow);
   Image fromPitched;
   ASSERT_TRUE(pitched.decompressASTC(fromPitched, 1));
   EXPECT_EQ(Pixels(fromPitched), want);
   pitched.w = 200;                        // as it was made, so that it is freed as made

   // A cube source gives a memory cube with six faces.
   Image cube, faces;
   MakeSource(cube, p, IMAGE_ASTC_6x6, IMAGE_MEMORY_CUBE);
   ASSERT_TRUE(cube.decompressASTC(faces, 1));
   EXPECT_EQ(faces.mode, IMAGE_MEMORY_CUBE);
   for(Int f = 0; f < 6; f++) EXPECT_EQ(Pixels(faces, f), want) << f;

   // Refusals: not an ASTC source, and a destination of another size.
   Image bc1, none, small;
   ASSERT_TRUE(bc1.create(8, 8, 1, IMAGE_BC1, IMAGE_MEMORY, 1));
   EXPECT_FALSE(bc1.decompressASTC(none, 1));
   // The refusal comes before the destination is created.
   EXPECT_EQ(none.type, IMAGE_NONE);
   ASSERT_TRUE(small.create(50, 100, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_FALSE(src.decompressASTC(small, 1));
}

TEST(ASTCDecode, largeMipsDecodeOnTheImageWorkers)
{
   TempFolder folder;
   struct Case { Int w, h; Bool pooled; };
   // 252 x 256 pixels are 63 x 64 blocks. The last two cases thus enclose the limit for pooled
   // decoding, which lies above 4032 blocks and at no more than 4096.
   const Case cases[] = {{64, 64, false}, {252, 256, false}, {256, 256, true}}; // 256, 4032 and 4096 blocks
   for(const Case &c : cases) {
      const Payload p = MakePayload(folder.path.string(), Photo(c.w, c.h), 4, 4, false);
      Image src, dst;
      MakeSource(src, p, IMAGE_ASTC_4x4);
      const Int before = ASTCPooledDecodes();
      ASSERT_TRUE(src.decompressASTC(dst, 1));
      EXPECT_EQ(ASTCPooledDecodes() - before, c.pooled ? 1 : 0) << c.w << " x " << c.h;
      EXPECT_EQ(Pixels(dst), p.expected) << c.w << " x " << c.h;
   }
}

TEST(ASTCDecodeThreads, callsDecodingOneKeyAtOnceAgree)
{
   TempFolder folder;
   const Payload small = MakePayload(folder.path.string(), Photo(64, 64), 4, 4, false);
   const Payload large = MakePayload(folder.path.string(), Photo(256, 256), 4, 4, false);
   // Sized in advance, so that each thread writes to an element of its own without a lock.
   std::vector<std::vector<Byte>> results(8);
   std::vector<std::thread> threads;
   for(Int t = 0; t < 8; t++)
      threads.emplace_back([&, t] {
         // Odd threads decode 4096 blocks, enough for the image workers, while even ones decode
         // 256 in the calling thread.
         const Payload &p = t % 2 ? large : small;
         Image src, dst;
         // An early return leaves this thread's result empty, and the comparison after the join
         // reports it.
         if(!src.create(p.w, p.h, 1, IMAGE_ASTC_4x4, IMAGE_MEMORY, 1, false)) return;
         std::memcpy(src.memory, p.blocks.data(), p.blocks.size());
         for(Int round = 0; round < 4; round++)
            if(!src.decompressASTC(dst, 1)) return;
         results[t].assign(dst.memory, dst.memory + size_t(p.w) * p.h * 4);
      });
   for(std::thread &t : threads) t.join();
   for(Int t = 0; t < 8; t++) EXPECT_EQ(results[t], (t % 2 ? large : small).expected) << "thread " << t;
}

namespace {

// A loader still decoding when the exit routine runs: exit code 0 when its decodes came out right.
void DecodeAcrossExit(const Payload &p)
{
   Image src, dst;
   MakeSource(src, p, IMAGE_ASTC_4x4);
   std::thread loader([&] { for(Int i = 0; i < 8; i++) src.decompressASTC(dst, 1); });
   // Gives the loader time to get into its eight decodes, so that the cache is likely to be freed
   // while a context is in use.
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   FreeASTCDecoderCache();
   // Joined only after the freeing, so that decodes begun before it and after it both have to
   // finish. The last one's pixels decide the exit code.
   loader.join();
   std::exit(Pixels(dst) == p.expected ? 0 : 1);
}

} // namespace

TEST(ASTCDecode, exitWhileDecodingFreesTheContextOnlyWhenItIsGivenBack)
{
   // In this style the child process runs the test again from its start instead of going on from a
   // fork, so it makes its own payload and carries over no threads.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   TempFolder folder;
   const Payload p = MakePayload(folder.path.string(), Photo(256, 256), 4, 4, false);
   EXPECT_EXIT(DecodeAcrossExit(p), testing::ExitedWithCode(0), "");
}
