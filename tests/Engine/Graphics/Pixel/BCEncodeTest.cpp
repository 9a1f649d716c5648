#include <gtest/gtest.h>

#include "Engine/Graphics/Pixel/BlockFixtures.h"
#include "Engine/Graphics/Pixel/PixelImage.h"
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/BCEncode.h"
#include "Graphics/Image/ImageThreads.h"

#include <stb/stb_dxt.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

using namespace TG;

namespace {

using Block = std::array<Byte, 16>;

std::array<Vec4, 16> Uniform(const Vec4 &v)
{
   std::array<Vec4, 16> p;
   p.fill(v);
   return p;
}

UInt Word16(const Byte *at) { return UInt(at[0]) | UInt(at[1]) << 8; }
UInt Word32(const Byte *at) { return Word16(at) | Word16(at + 2) << 16; }
Int  ChannelIndex(const Byte *block, const Int i)
{
   const Byte *group = block + 2 + 3 * (i / 8);
   const UInt bits = UInt(group[0]) | UInt(group[1]) << 8 | UInt(group[2]) << 16;
   return Int(bits >> (3 * (i % 8))) & 7;
}

// A memory image of w x h RGBA bytes, locked.
void MakeSource(Image &image, const Int w, const Int h, const Byte *rgba)
{
   MakeLocked(image, w, h, IMAGE_R8G8B8A8);
   for(Int y = 0; y < h; y++) std::memcpy(image.lockData + size_t(y) * image.pitch, rgba + size_t(y) * w * 4, size_t(w) * 4);
}

// The job the image's copy fills for one slice, run on the pool.
void Compress(const Image &src, Image &dst, const BlockEncoder encoder = nullptr)
{
   BlockCompressJob job{};
   job.srgb       = IsSRGB(dst.hwType);
   job.blockBytes = ImageTypeInfos[dst.hwType].blockBytes;
   job.blocksX    = Int(dst.pitch) / job.blockBytes;
   job.blockRows  = ImageBlocksY(dst.hwW, dst.hwH, dst.lockMip, dst.hwType);
   job.srcSlice   = 0;
   job.destSlice  = dst.lockData;
   job.encoder    = encoder ? encoder : BlockEncoderFor(dst.hwType);
   job.src        = &src;
   job.dst        = &dst;
   CompressBlockRows(job);
}

// What an encoder was handed, for the tests that look at CompressBlockRow's side.
struct Seen {
   std::mutex            lock;
   std::vector<Vec4>     firstPixels;      // pixel 0..15 of every block, in call order
   std::vector<Vec>      weights;
   Int                   unweighted = 0;
   std::set<std::string> threads;
} seen;

void RecordingEncoder(Byte *block, const Vec4 pixels[16], const Vec *weights)
{
   std::string name;
   std::getline(std::ifstream("/proc/thread-self/comm"), name);
   std::lock_guard<std::mutex> guard(seen.lock);
   seen.firstPixels.insert(seen.firstPixels.end(), pixels, pixels + 16);
   if(weights) seen.weights.push_back(*weights); else seen.unweighted++;
   seen.threads.insert(name);
   EncodeBC1(block, pixels, weights);
}

void ResetSeen()
{
   std::lock_guard<std::mutex> guard(seen.lock);
   seen.firstPixels.clear(); seen.weights.clear(); seen.unweighted = 0; seen.threads.clear();
}

} // namespace

TEST(BCEncode, blocksOfSpecialValuesTakeTheirFixedForms)
{
   // 10/31, 20/63, 5/31 quantise exactly, so neither pass dithers and both end points meet.
   const auto flat = Uniform(Vec4(10 / 31.0f, 20 / 63.0f, 5 / 31.0f, 1));
   Block bc1{};
   EncodeBC1(bc1.data(), flat.data(), nullptr);
   EXPECT_EQ(Word16(&bc1[0]), Word16(&bc1[2]));
   EXPECT_EQ(Word16(&bc1[0]), 10u << 11 | 20u << 5 | 5u);
   EXPECT_EQ(Word32(&bc1[4]), 0u);

   struct Case { const char *what; Flt value; Bool isSigned; Int e0, e1, index; };
   const Case cases[] = {
      {"all 1.0",         1,  false, 255, 255, 0},
      {"all 0.0",         0,  false, 255, 0,   1}, // eight-value mode reading e1 = 0
      {"signed all 1.0",  1,  true,  127, 127, 0},
      {"signed all -1.0", -1, true,  127, -127, 1},
   };
   for(const Case &c : cases) {
      Block b{};
      const auto pixels = Uniform(Vec4(c.value, 0, 0, 1));
      (c.isSigned ? EncodeBC4Signed : EncodeBC4)(b.data(), pixels.data(), nullptr);
      EXPECT_EQ(c.isSigned ? Int(SByte(b[0])) : Int(b[0]), c.e0) << c.what;
      EXPECT_EQ(c.isSigned ? Int(SByte(b[1])) : Int(b[1]), c.e1) << c.what;
      for(Int i = 0; i < 16; i++) EXPECT_EQ(ChannelIndex(b.data(), i), c.index) << c.what << ", texel " << i;
   }
}

TEST(BCEncode, channelBlockWithExactZeroUsesTheFixedMinimum)
{
   std::array<Vec4, 16> pixels;
   for(Int i = 0; i < 16; i++) pixels[i] = Vec4(i % 3 == 0 ? 0 : 0.3f + 0.4f * Flt(i) / 15, 0, 0, 1);
   Block b{};
   EncodeBC4(b.data(), pixels.data(), nullptr);
   EXPECT_LE(b[0], b[1]) << "six-value mode";
   Color decoded[16];
   DecompressBlockBC4(b.data(), decoded);
   for(Int i = 0; i < 16; i++) {
      if(i % 3 == 0) { EXPECT_EQ(ChannelIndex(b.data(), i), 6) << i; }
      EXPECT_NEAR(decoded[i].r, pixels[i].x * 255, 12) << i;
   }
}

// FNV-1a over the blocks of every encoder on the four 64 x 64 fixtures: the encoders' arithmetic is
// tuned for speed, and these digests pin it to the blocks it has always written, bit for bit.
std::uint64_t FixtureDigest(const BlockEncoder encoder, const Bool weighted, const Bool isSigned)
{
   std::uint64_t h = 14695981039346656037ull;
   for(const BlockFixture &f : BlockFixtures(64, 64))
      for(Int by = 0; by < 16; by++)
         for(Int bx = 0; bx < 16; bx++) {
            Vec4 pixels[16];
            for(Int i = 0; i < 16; i++) {
               const Byte *p = &f.rgba[(size_t(4 * by + i / 4) * 64 + 4 * bx + i % 4) * 4];
               for(Int c = 0; c < 4; c++) (&pixels[i].x)[c] = isSigned ? p[c] / 127.5f - 1 : p[c] / 255.0f;
            }
            const Vec weights(0.2f + bx / 16.0f, 0.7f, 0.1f + by / 32.0f);
            Block b{};
            encoder(b.data(), pixels, weighted ? &weights : nullptr);
            for(const Byte x : b) { h ^= x; h *= 1099511628211ull; }
         }
   return h;
}

TEST(BCEncode, fixtureBlocksStayAsTheyWere)
{
   struct Case { const char *what; BlockEncoder encoder; Bool weighted, isSigned; std::uint64_t digest; };
   const Case cases[] = {
      {"BC1",             EncodeBC1,       false, false, 0x359e70c602c45a01ull},
      {"BC1 weighted",    EncodeBC1,       true,  false, 0xa295ba98cfb450f7ull},
      {"BC2",             EncodeBC2,       false, false, 0xff8f4a6e2aca86c5ull},
      {"BC2 weighted",    EncodeBC2,       true,  false, 0x25c9b3a1431c782bull},
      {"BC3",             EncodeBC3,       false, false, 0x5c6075ca3494ba13ull},
      {"BC3 weighted",    EncodeBC3,       true,  false, 0x9a6c38ce8e106acdull},
      {"BC4",             EncodeBC4,       false, false, 0xada9dd815d319a63ull},
      {"BC4 signed",      EncodeBC4Signed, false, true,  0xb90f7e3c29589e9full},
      {"BC5",             EncodeBC5,       false, false, 0xd298d3b6fa96ec7full},
      {"BC5 signed",      EncodeBC5Signed, false, true,  0xbed7d7882c861c5aull},
   };
   for(const Case &c : cases) EXPECT_EQ(FixtureDigest(c.encoder, c.weighted, c.isSigned), c.digest) << c.what;
}

TEST(BCEncode, colourIgnoresAlphaAndExplicitAlphaStaysInItsNibble)
{
   std::array<Vec4, 16> opaque, clear;
   for(Int i = 0; i < 16; i++) {
      opaque[i] = Vec4(Flt(i) / 15, 0.5f, 1 - Flt(i) / 15, 1);
      clear[i]  = opaque[i];
   }
   clear[5].w = 0;
   Block a{}, b{};
   EncodeBC1(a.data(), opaque.data(), nullptr);
   EncodeBC1(b.data(), clear.data(), nullptr);
   EXPECT_EQ(a, b) << "a transparent pixel is encoded by its colour";
   Color texels[16];
   DecompressBlockBC1(b.data(), texels);
   EXPECT_EQ(texels[5].a, 255);
   EXPECT_GT(Word16(&b[0]), Word16(&b[2])) << "always four-colour mode";

   // Float sources: out-of-range alphas clamp to the nibble's range instead of spilling over.
   std::array<Vec4, 16> alphas = Uniform(Vec4(0.2f, 0.4f, 0.6f, 0.5f));
   alphas[0].w = -0.5f;
   alphas[15].w = 1.5f;
   Block bc2{};
   EncodeBC2(bc2.data(), alphas.data(), nullptr);
   EXPECT_EQ(bc2[0] & 15, 0);
   EXPECT_EQ(bc2[7] >> 4, 15);
   DecompressBlockBC2(bc2.data(), texels);
   for(Int i = 1; i < 15; i++) EXPECT_LT(texels[i].a, 255) << "nothing spilled into texel " << i;
}

TEST(BCEncode, nonFiniteFloatsEncodeWithoutLeavingTheirTables)
{
   // Float sources can hold NaN, infinities and values far outside the range; every index is still
   // one of the block's own, and alpha nibbles clamp.
   const Flt nan = std::nanf(""), inf = HUGE_VALF;
   const Flt odd[] = {nan, inf, -inf, 1e30f, -1e30f, 0.25f, 0.75f, nan};
   std::array<Vec4, 16> pixels;
   for(Int i = 0; i < 16; i++) { const Flt v = odd[i % 8]; pixels[i] = Vec4(v, odd[(i + 3) % 8], v, v); }
   const Vec weights(1, nan, 0);
   for(const BlockEncoder encoder : {EncodeBC1, EncodeBC2, EncodeBC3, EncodeBC4, EncodeBC4Signed, EncodeBC5, EncodeBC5Signed}) {
      Block a{}, b{};
      encoder(a.data(), pixels.data(), nullptr);
      encoder(b.data(), pixels.data(), &weights);
   }
   std::array<Vec4, 16> alphas = Uniform(Vec4(0.5f, 0.5f, 0.5f, 0.5f));
   alphas[15].w = inf;                     // the last texel: no error left to diffuse
   Block bc2{};
   EncodeBC2(bc2.data(), alphas.data(), nullptr);
   EXPECT_EQ(bc2[7] >> 4, 15);
}

TEST(BCEncode, rowsGatherRepeatedEdgesAndWeighSRGBColours)
{
   // 6 x 5: the second block column repeats column 5, the second block row repeats row 4.
   std::vector<Byte> rgba(6 * 5 * 4);
   for(Int i = 0; i < 6 * 5; i++) { rgba[4 * i] = Byte(i * 8); rgba[4 * i + 1] = 0; rgba[4 * i + 2] = 0; rgba[4 * i + 3] = 255; }
   Image src, linear, srgb;
   MakeSource(src, 6, 5, rgba.data());
   MakeLocked(linear, 6, 5, IMAGE_BC1);
   MakeLocked(srgb, 6, 5, IMAGE_BC1_SRGB);

   ResetSeen();
   BlockCompressJob job{};
   job.blockBytes = 8; job.blocksX = 2; job.blockRows = 2; job.destSlice = linear.lockData;
   job.encoder = RecordingEncoder; job.src = &src; job.dst = &linear;
   CompressBlockRow(1, job);              // blocks (1, 1), then (0, 1), on this thread
   ASSERT_EQ(seen.firstPixels.size(), 32u);
   EXPECT_EQ(seen.unweighted, 2);
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) {
         const Int sx = 4 + x < 5 ? 4 + x : 5, sy = 4;
         EXPECT_FLOAT_EQ(seen.firstPixels[4 * y + x].x, ByteToFloatTable[rgba[4 * (sy * 6 + sx)]]) << x << ", " << y;
      }

   // A black sRGB block: max and min 0, so the weights are the base alone.
   Image black;
   MakeLocked(black, 4, 4, IMAGE_R8G8B8A8);
   ResetSeen();
   Compress(black, srgb, RecordingEncoder);
   ASSERT_FALSE(seen.weights.empty());
   EXPECT_NEAR(seen.weights[0].x, 0.13819f, 1e-5f);
   EXPECT_NEAR(seen.weights[0].y, 0.46488f, 1e-5f);
   EXPECT_NEAR(seen.weights[0].z, 0.04693f, 1e-5f);
   EXPECT_EQ(seen.unweighted, 0);
}

TEST(BCEncode, blockRowsRunOnTheImageWorkers)
{
   const BlockFixture noise = BlockFixtures(256, 256)[2];
   Image src, dst;
   MakeSource(src, noise.w, noise.h, noise.rgba.data());
   MakeLocked(dst, noise.w, noise.h, IMAGE_BC1);
   ResetSeen();
   Compress(src, dst, RecordingEncoder);
   EXPECT_EQ(seen.firstPixels.size(), 64u * 64 * 16);
   Int workers = 0;
   for(const std::string &name : seen.threads) workers += name.rfind("TG.Image #", 0) == 0;
   EXPECT_GE(workers, 1);
}

namespace {

struct Quality { double ours, stb; };

double Psnr(const double squaredError, const double samples)
{
   const double mse = squaredError / samples;
   return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Encodes the fixture with ours (through the row jobs) and with stb_dxt's high-quality mode, block
// by block, and measures both decodes against the source over the channels the type keeps.
Quality Measure(const BlockFixture &f, const IMAGE_TYPE type)
{
   Image src, dst;
   MakeSource(src, f.w, f.h, f.rgba.data());
   MakeLocked(dst, f.w, f.h, type);
   Compress(src, dst);
   const Int channels = type == IMAGE_BC4 ? 1 : type == IMAGE_BC5 ? 2 : type == IMAGE_BC1 ? 3 : 4;
   double ours = 0, stb = 0;
   for(Int by = 0; by < f.h / 4; by++)
      for(Int bx = 0; bx < f.w / 4; bx++) {
         Byte rgba[64], red[16], rg[32];
         FixtureBlock(f, bx, by, rgba, red, rg);
         Block reference{};
         if(type == IMAGE_BC4) stb_compress_bc4_block(reference.data(), red);
         else if(type == IMAGE_BC5) stb_compress_bc5_block(reference.data(), rg);
         else                       stb_compress_dxt_block(reference.data(), rgba, type == IMAGE_BC3, STB_DXT_HIGHQUAL);
         const Byte *mine = dst.lockData + size_t(by) * dst.pitch + size_t(bx) * ImageTypeInfos[type].blockBytes;
         Color a[16], b[16];
         const auto decode = type == IMAGE_BC4 ? DecompressBlockBC4 : type == IMAGE_BC5 ? DecompressBlockBC5
                           : type == IMAGE_BC1 ? DecompressBlockBC1 : DecompressBlockBC3;
         decode(mine, a);
         decode(reference.data(), b);
         for(Int i = 0; i < 16; i++)
            for(Int c = 0; c < channels; c++) {
               const double want = rgba[4 * i + c];
               const double da = (&a[i].r)[c] - want, db = (&b[i].r)[c] - want;
               ours += da * da;
               stb  += db * db;
            }
      }
   const double samples = double(f.w) * f.h * channels;
   return {Psnr(ours, samples), Psnr(stb, samples)};
}

} // namespace

TEST(BCEncode, qualityStaysWithinThreeDecibelsOfAReferenceEncoder)
{
   for(const BlockFixture &f : BlockFixtures())
      for(const IMAGE_TYPE type : {IMAGE_BC1, IMAGE_BC3, IMAGE_BC4, IMAGE_BC5}) {
         const Quality q = Measure(f, type);
         EXPECT_GE(q.ours, q.stb - 3) << f.name << ", " << ImageTypeName(type) << ": " << q.ours << " dB against " << q.stb;
      }
   // A flat colour between 5:6:5 steps: the reference's single-colour tables hit it exactly, while
   // the dithered search mixes the two nearest steps, which keeps it near the 8-bit floor.
   BlockFixture offGrid = BlockFixtures(16, 16)[3];
   for(size_t i = 0; i < offGrid.rgba.size(); i += 4) { offGrid.rgba[i] = 93; offGrid.rgba[i + 1] = 171; offGrid.rgba[i + 2] = 38; }
   for(const IMAGE_TYPE type : {IMAGE_BC1, IMAGE_BC3, IMAGE_BC4, IMAGE_BC5})
      EXPECT_GE(Measure(offGrid, type).ours, 40) << ImageTypeName(type);
}

namespace {
// The same encoders behind other addresses, which the row job runs one block at a time.
void AloneBC1(Byte *block, const Vec4 pixels[16], const Vec *weights) { EncodeBC1(block, pixels, weights); }
void AloneBC3(Byte *block, const Vec4 pixels[16], const Vec *weights) { EncodeBC3(block, pixels, weights); }
void AloneBC4(Byte *block, const Vec4 pixels[16], const Vec *weights) { EncodeBC4(block, pixels, weights); }
void AloneBC5(Byte *block, const Vec4 pixels[16], const Vec *weights) { EncodeBC5(block, pixels, weights); }
} // namespace

TEST(BCEncode, blocksEncodedInGroupsEqualBlocksEncodedAlone)
{
   // 26 x 10 crops of the photo and the noise fixtures (the noise takes many Newton steps): seven blocks
   // a row, so every row is a group of four, a pair and one block alone. The second block of the first
   // row is made flat, so its group holds a block that leaves the search at once beside ones that don't.
   for(const Int fixture : {1, 2}) {
      const BlockFixture f = BlockFixtures(64, 64)[size_t(fixture)];
      std::vector<Byte> rgba(26 * 10 * 4);
      for(Int y = 0; y < 10; y++) std::memcpy(&rgba[size_t(y) * 26 * 4], &f.rgba[size_t(y + 20) * 64 * 4 + 20 * 4], 26 * 4);
      for(Int y = 0; y < 4; y++)
         for(Int x = 4; x < 8; x++) { Byte *p = &rgba[(size_t(y) * 26 + x) * 4]; p[0] = 90; p[1] = 160; p[2] = 30; p[3] = 200; }
      // A block of only 0 and 255 in the second row: the channel searches of six steps find no value
      // between the ends, so that block's search starts with its ends crossed and stops at once.
      for(Int y = 4; y < 8; y++)
         for(Int x = 8; x < 12; x++) std::memset(&rgba[(size_t(y) * 26 + x) * 4], (x + y) % 2 ? 255 : 0, 4);
      Image src;
      MakeSource(src, 26, 10, rgba.data());
      struct Case { IMAGE_TYPE type; BlockEncoder alone; };
      for(const Case &c : {Case{IMAGE_BC1, AloneBC1}, Case{IMAGE_BC1_SRGB, AloneBC1}, Case{IMAGE_BC3, AloneBC3}, Case{IMAGE_BC3_SRGB, AloneBC3},
                           Case{IMAGE_BC4, AloneBC4}, Case{IMAGE_BC5, AloneBC5}}) {
         Image grouped, alone;
         MakeLocked(grouped, 26, 10, c.type);
         MakeLocked(alone, 26, 10, c.type);
         Compress(src, grouped);
         Compress(src, alone, c.alone);
         ASSERT_EQ(grouped.memSize(), alone.memSize());
         EXPECT_EQ(std::memcmp(grouped.memory, alone.memory, size_t(grouped.memSize())), 0) << f.name << ' ' << Int(c.type);
         // Indices not all 0: the blocks are not flat, so the groups did their search.
         EXPECT_NE(Word32(grouped.memory + (c.type == IMAGE_BC3 || c.type == IMAGE_BC3_SRGB ? 12 : 4)), 0u) << f.name << ' ' << Int(c.type);
      }
   }
}
