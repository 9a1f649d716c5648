/*
 * Checks the block decoders on hand-built blocks whose decoded texels can be worked out on paper.
 * Blocks come from raw bytes, from a colour block helper with a fixed index pattern, or from a bit
 * writer that lays out BC6H and BC7 fields in stream order. The decoded palettes or texels are
 * then compared with exact values, so a change of rounding by one step fails. One test instead
 * runs two BC7 decode paths on the same pseudo-random blocks and requires identical output.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/BC.h"
#include "Engine/Graphics/Pixel/ColorCompare.h"

#include <array>
#include <cstring>
#include <random>

using namespace TG;

namespace {

using Block = std::array<Byte, 16>;

// Writes fields least significant bit first, as the BC6H and BC7 decoders read them.
struct BitWriter {
   // Starts zeroed because put only ever sets bits. Fields a test leaves out therefore read as 0,
   // which is how the later texels get index 0.
   Block block{};
   Int   pos = 0;
   // Appends the low bits of value at pos and returns the writer, so calls chain in stream order.
   // Nothing checks the end: the fields of one block must total at most 128 bits.
   BitWriter &put(const ULong value, const Int bits)
   {
      for(Int i = 0; i < bits; i++, pos++) if((value >> i) & 1) block[pos >> 3] |= Byte(1 << (pos & 7));
      return *this;
   }
};

// An 8-byte colour block: end points c0, c1 (5:6:5) and texel i taking index i % 4.
void PutColorBlock(Byte *at, const UInt c0, const UInt c1)
{
   at[0] = Byte(c0); at[1] = Byte(c0 >> 8); at[2] = Byte(c1); at[3] = Byte(c1 >> 8);
   for(Int i = 0; i < 4; i++) at[4 + i] = 0xE4; // indices 0, 1, 2, 3 in each row
}

// Takes channel values already in field range (r and b to 31, g to 63). Nothing is masked, so a
// larger value would run into the neighbouring field.
constexpr UInt Rgb565(const UInt r, const UInt g, const UInt b) { return r << 11 | g << 5 | b; }

} // namespace

// The same colour bytes go through three decoders: with c0 < c1, BC1 switches to its three-colour
// palette, while BC2 and BC3 keep four colours whatever the order.
TEST(BCDecode, colorBlocksWidenByRoundingAndChooseTheirPalette)
{
   // 5-bit 3 widens to 25 and 6-bit 11 to 45 (bit replication would give 24 and 44).
   const UInt c0 = Rgb565(3, 11, 0), c1 = Rgb565(31, 63, 31); // c0 < c1
   Block bc1{}, bc2{}, bc3{};
   PutColorBlock(bc1.data(), c0, c1);
   PutColorBlock(bc2.data() + 8, c0, c1);
   PutColorBlock(bc3.data() + 8, c0, c1);
   std::memset(bc2.data(), 0x5A, 8);                         // alpha nibbles 10 and 5
   bc3[0] = 0; bc3[1] = 0;                                   // six-value alpha palette, all indices 0

   Color t1[16], t2[16], t3[16];
   DecompressBlockBC1(bc1.data(), t1);
   DecompressBlockBC2(bc2.data(), t2);
   DecompressBlockBC3(bc3.data(), t3);
   EXPECT_EQ(t1[0], (Color{25, 45, 0, 255}));
   EXPECT_EQ(t1[1], (Color{255, 255, 255, 255}));
   // Blue shows the rounding: (0 + 255) / 2 = 127.5 becomes 128.
   EXPECT_EQ(t1[2], (Color{140, 150, 128, 255})) << "three-colour palette: the rounded average";
   EXPECT_EQ(t1[3], (Color{0, 0, 0, 0}))         << "three-colour palette: transparent black";
   const Color four2 = {102, 115, 85, 0}, four3 = {178, 185, 170, 0}; // (2 c0 + c1 + 1) / 3 and (c0 + 2 c1 + 1) / 3
   // Texel 2 is even and takes the low nibble of 0x5A, 10, widened to 10 * 17 = 170; texel 3 takes
   // the high nibble, 5, giving 85.
   EXPECT_EQ(t2[2], (Color{four2.r, four2.g, four2.b, 10 * 17}));
   EXPECT_EQ(t2[3], (Color{four3.r, four3.g, four3.b, 5 * 17}));
   EXPECT_EQ(t3[2], (Color{four2.r, four2.g, four2.b, 0}));
   EXPECT_EQ(t3[3], (Color{four3.r, four3.g, four3.b, 0}));

   // Equal end points also take the three-colour palette in BC1.
   PutColorBlock(bc1.data(), c0, c0);
   DecompressBlockBC1(bc1.data(), t1);
   // Averaging c0 with itself gives c0 again, so this entry can't tell the palettes apart; the
   // transparent index 3 below does.
   EXPECT_EQ(t1[2], (Color{25, 45, 0, 255}));
   EXPECT_EQ(t1[3], (Color{0, 0, 0, 0}));
}

TEST(BCDecode, alphaAndRedPalettes)
{
   struct Case { Byte a0, a1; Byte expected[8]; };
   // The order of the end points picks the palette: a0 <= a1 gives steps of fifths (255 / 5 = 51),
   // a0 > a1 steps of sevenths, rounded to nearest (6 * 255 / 7 = 218.57 becomes 219).
   const Case cases[] = {
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},         // six values, then 0 and 255
      {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},        // eight values
   };
   for(const Case &c : cases) {
      const Byte block[8] = {c.a0, c.a1, 0, 0, 0, 0, 0, 0};
      Byte  palette[8];
      ULong indices;
      UnpackBC4Block(block, palette, indices);
      for(Int i = 0; i < 8; i++) EXPECT_EQ(palette[i], c.expected[i]) << Int(c.a0) << ' ' << Int(c.a1) << " entry " << i;
   }

   // BC4 into colours: red only, opaque. Texel i takes index i % 8.
   const Byte bc4[8] = {0, 255, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
   Color t[16];
   DecompressBlockBC4(bc4, t);
   // The index bytes 88 C6 FA form the little-endian number 0xFAC688, whose 3-bit fields from the
   // bottom up are 0 to 7; each such group covers eight texels.
   for(Int i = 0; i < 16; i++) EXPECT_EQ(t[i], (Color{cases[0].expected[i % 8], 0, 0, 255})) << i;
}

TEST(BCDecode, signedPalettesTruncateTowardZeroAndStopAt127)
{
   struct Case { SByte r0, r1; SByte expected[8]; };
   // The blends fit adding a half and then cutting toward zero: (5 * 10 + 2 * 5) / 7 = 8.57 gives
   // 9, but an exact -100 becomes -99.5 and ends as -99. An end point of -128 is kept and blended
   // as it is: (4 * -128 + 127) / 5 = -77 gives -76.
   const Case cases[] = {
      {-100, -100, {-100, -100, -99, -99, -99, -99, -127, 127}},
      {5, 10, {5, 10, 6, 7, 8, 9, -127, 127}},
      {10, 5, {10, 5, 9, 9, 8, 7, 6, 6}},
      {-128, 127, {-128, 127, -76, -25, 25, 76, -127, 127}},
   };
   for(const Case &c : cases) {
      const Byte block[8] = {Byte(c.r0), Byte(c.r1), 0, 0, 0, 0, 0, 0};
      SByte palette[8];
      ULong indices;
      UnpackBC4SignedBlock(block, palette, indices);
      for(Int i = 0; i < 8; i++) EXPECT_EQ(palette[i], c.expected[i]) << Int(c.r0) << ' ' << Int(c.r1) << " entry " << i;
   }
   // Red block first, then green, each with indices 0 to 7 for texels 0 to 7 and 0 for the rest.
   // Both have r0 <= r1, so indices 6 and 7 are the fixed -127 and 127.
   const Byte bc5[16] = {Byte(-100), Byte(-100), 0x88, 0xC6, 0xFA, 0, 0, 0, 5, 10, 0x88, 0xC6, 0xFA, 0, 0, 0};
   SBytePair t[16];
   DecompressBlockBC5Signed(bc5, t);
   EXPECT_EQ(t[2].r, -99);
   EXPECT_EQ(t[6].r, -127);
   EXPECT_EQ(t[6].g, -127);
   EXPECT_EQ(t[7].g, 127);
}

TEST(BCDecode, reservedModesDecodeToZerosAndReportIt)
{
   Block bc6{}, bc7{};
   bc6.fill(0xFF);
   bc6[0] = 0xF3;                                            // low five bits 10011
   bc7.fill(0xFF);
   // With the first byte 0, no mode bit is set where BC7 looks for one.
   bc7[0] = 0;
   HalfRGB halves[16];
   // A non-zero fill beforehand proves that the decoder writes the zeros itself on failure, rather
   // than leaving the output alone.
   std::memset(halves, 0x77, sizeof(halves));
   EXPECT_FALSE(DecompressBlockBC6(bc6.data(), halves));
   for(const HalfRGB &h : halves) EXPECT_EQ(h.r | h.g | h.b, 0);
   Color colors[16];
   std::memset(colors, 0x77, sizeof(colors));
   EXPECT_FALSE(DecompressBlockBC7(bc7.data(), colors));
   for(const Color &c : colors) EXPECT_EQ(c, (Color{0, 0, 0, 0}));

   Byte rows[4][40];
   std::memset(rows, 0x77, sizeof(rows));
   DecompressBlockBC7Pitch(bc7.data(), rows[0], 40);
   // Four texels of 4 bytes fill 16 bytes of each 40-byte row; the remaining 24 must keep their
   // fill, so the pitch only moves the row start.
   for(Int y = 0; y < 4; y++) for(Int x = 0; x < 40; x++) EXPECT_EQ(rows[y][x], x < 16 ? 0 : 0x77);
}

TEST(BCDecode, bc7ModeFromTheLowestSetBit)
{
   Block block;
   block.fill(0xFF);
   // Bits 0 to 6 are clear and bit 7 is the first one set. Both ends of each pair are equal, so
   // the indices don't affect the result.
   block[0] = 0x80;                                          // mode 7: every end point and p-bit set
   Color t[16];
   EXPECT_TRUE(DecompressBlockBC7(block.data(), t));
   for(const Color &c : t) EXPECT_EQ(c, (Color{255, 255, 255, 255}));

   // Mode 6: 7-bit end points with a p-bit each, 4-bit indices (3 for texel 0).
   BitWriter w;
   w.put(1 << 6, 7);
   for(Int c = 0; c < 3; c++) w.put(0x40, 7).put(0x40, 7);   // colour end points 128 and 129 after their p-bits
   // A p-bit becomes the lowest bit of its whole end point, colour and alpha alike: 0x40 gives 128
   // with 0 and 129 with 1, 0x7F gives 255 with 1. Both p-bits follow the alpha fields.
   w.put(0x00, 7).put(0x7F, 7).put(0, 1).put(1, 1);          // alpha end points 0 and 255
   // Texel 0 stores only 3 bits because its top index bit is implied to be 0; writing 4 would
   // shift the indices after it.
   w.put(7, 3);                                              // texel 0: weight 30
   w.put(8, 4);                                              // texel 1: weight 34
   EXPECT_TRUE(DecompressBlockBC7(w.block.data(), t));
   // Alpha is (30 * 255 + 32) >> 6 = 120 here and (34 * 255 + 32) >> 6 = 135 for texel 1.
   EXPECT_EQ(t[0], (Color{128, 128, 128, 120}));
   EXPECT_EQ(t[1], (Color{129, 129, 129, 135}));
}

TEST(BCDecode, bc7RotationSwapsAlphaWithTheNamedChannel)
{
   struct Case { Int rotation; Color expected; };
   const Case cases[] = {
      {0, {255, 129, 64, 10}}, {1, {10, 129, 64, 255}}, {2, {255, 10, 64, 129}}, {3, {255, 129, 10, 64}},
   };
   for(const Case &c : cases) {
      BitWriter w;                                           // mode 5, every index 0: texels take end point 0
      w.put(1 << 5, 6).put(c.rotation, 2);
      w.put(0x7F, 7).put(0, 7).put(0x40, 7).put(0, 7).put(0x20, 7).put(0, 7);
      w.put(10, 8).put(0, 8);
      Color t[16];
      EXPECT_TRUE(DecompressBlockBC7(w.block.data(), t));
      for(const Color &texel : t) EXPECT_EQ(texel, c.expected) << "rotation " << c.rotation;
   }
}

TEST(BCDecode, bc7Mode1StraightLineEqualsTheGeneralPath)
{
   // The fixed seed repeats the same blocks on each run, so a reported block number can be
   // reproduced.
   std::mt19937_64 random(7);
   for(Int n = 0; n < 100000; n++) {
      Block block;
      for(Int i = 0; i < 16; i += 8) { const ULong v = random(); std::memcpy(block.data() + i, &v, 8); }
      // Forces the low two bits to 10, which selects mode 1, and leaves the other bits random.
      block[0] = Byte((block[0] & ~3) | 2);
      Color straight[16], general[16];
      DecompressBlockBC7Mode1(block.data(), straight);
      ASSERT_TRUE(DecompressBlockBC7General(block.data(), general));
      ASSERT_EQ(std::memcmp(straight, general, sizeof(straight)), 0) << "block " << n;
   }
}

TEST(BCDecode, bc6OneRegionBlockInterpolatesUnquantisedEndPoints)
{
   // Mode 11 (00011): 10-bit end points, not transformed, 4-bit indices.
   BitWriter w;
   w.put(3, 5);
   w.put(0, 10).put(512, 10).put(1023, 10);                  // w: r, g, b
   // Red and blue run in opposite directions, so swapped end points would show; green is equal at
   // both ends and must come out the same for any weight.
   w.put(1023, 10).put(512, 10).put(0, 10);                  // x: r, g, b
   w.put(0, 3);                                              // texel 0: weight 0
   w.put(15, 4);                                             // texel 1: weight 64
   w.put(8, 4);                                              // texel 2: weight 34
   HalfRGB t[16];
   ASSERT_TRUE(DecompressBlockBC6(w.block.data(), t));
   // The middle value 512 widens to 32800 on the 16-bit scale, whereas 0 and 1023 go straight to 0
   // and 0xFFFF.
   const Int half512 = ((512 << 15) + 0x4000) >> 9;
   // The last step scales by 31/64, so 0xFFFF ends at 0x7BFF, the largest finite half.
   const auto finish = [](const Int v) { return UShort((v * 31) >> 6); };
   EXPECT_EQ(t[0].r, 0);
   EXPECT_EQ(t[0].g, finish(half512));
   EXPECT_EQ(t[0].b, finish(0xFFFF));
   EXPECT_EQ(t[1].r, finish(0xFFFF));
   EXPECT_EQ(t[1].b, 0);
   EXPECT_EQ(t[2].r, finish((34 * 0xFFFF + 32) >> 6));
   EXPECT_EQ(t[2].g, finish(half512));
}

TEST(BCDecode, reverseBitField)
{
   // The arguments are the value, the highest bit and the lowest bit, both inclusive: bits 3 to 2
   // of 0b1000 are 10 and reverse to 01. The last case reaches bit 63, the top of the 64-bit
   // value.
   EXPECT_EQ(ReverseBitField(0b110100, 5, 0), 0b001011u);
   EXPECT_EQ(ReverseBitField(0b1000, 3, 2), 0b01u);
   EXPECT_EQ(ReverseBitField(ULong(1) << 63, 63, 60), 1u);
}
