#include <gtest/gtest.h>

#include "Graphics/Pixel/ETC.h"
#include "Engine/Graphics/Pixel/ColorCompare.h"

#include <array>
#include <cstring>
#include <tuple>

using namespace TG;

namespace {

// One 64-bit block word built field by field; bytes() gives it in memory order (big-endian).
struct Word {
   ULong w = 0;
   Word &set(const Int hi, const Int lo, const ULong value) { w |= (value & ((ULong(1) << (hi - lo + 1)) - 1)) << lo; return *this; }
   Word &index(const Int i, const Int index) { return set(16 + i, 16 + i, index >> 1).set(i, i, index & 1); } // colour index of texel (i / 4, i % 4)
   Word &eac(const Int i, const Int index) { return set(47 - 3 * i, 45 - 3 * i, index); }
   std::array<Byte, 8> bytes()const { std::array<Byte, 8> b; for(Int i = 0; i < 8; i++) b[i] = Byte(w >> (56 - 8 * i)); return b; }
};

Color At(const Color (&t)[16], const Int x, const Int y) { return t[y * 4 + x]; }

// Differential layout with red base 16 and delta -1, table rows 0 and 1, flipped (sub-blocks top and bottom).
Word Differential(const Bool diffBit)
{
   Word w;
   w.set(63, 59, 16).set(58, 56, 7).set(36, 34, 1).set(33, 33, diffBit).set(32, 32, 1);
   return w;
}

} // namespace

TEST(ETCDecode, differentialOverflowSelectsTHOrPlanar)
{
   // T: red 31 + 3 overflows. Base 1 (255, 0, 0), base 2 (0, 136, 0), distance 64.
   Word t;
   t.set(63, 59, 31).set(58, 56, 3).set(43, 40, 8).set(35, 34, 3).set(33, 33, 1).set(32, 32, 1);
   t.index(1, 1).index(2, 2).index(3, 3);
   // H: red 0 + 0 in range, green 31 + 1 overflows. Base 1 (0, 17, 170), base 2 (255, 0, 0), distance index 4.
   Word h;
   h.set(55, 51, 31).set(50, 48, 1).set(46, 43, 15).set(34, 34, 1).set(33, 33, 1);
   h.index(1, 1).index(2, 2).index(3, 3);
   // Planar: red and green in range, blue 31 + 1 overflows. Origin blue 26 (105), horizontal red and vertical green 255.
   Word p;
   p.set(47, 43, 31).set(42, 40, 1).set(38, 34, 31).set(33, 33, 1).set(32, 32, 1).set(12, 6, 127);

   Color tt[16], ht[16], pt[16];
   DecompressBlockETC2RGB(t.bytes().data(), tt);
   DecompressBlockETC2RGB(h.bytes().data(), ht);
   DecompressBlockETC2RGB(p.bytes().data(), pt);
   const Color tPaint[4] = {{255, 0, 0, 255}, {64, 200, 64, 255}, {0, 136, 0, 255}, {0, 72, 0, 255}};
   const Color hPaint[4] = {{23, 40, 193, 255}, {0, 0, 147, 255}, {255, 23, 23, 255}, {232, 0, 0, 255}};
   for(Int y = 0; y < 4; y++) {
      EXPECT_EQ(At(tt, 0, y), tPaint[y]) << "T, index " << y;
      EXPECT_EQ(At(ht, 0, y), hPaint[y]) << "H, index " << y;
   }
   const Byte ramp[4] = {0, 64, 128, 191};
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) {
         const Int blue = (-105 * (x + y) + 4 * 105 + 2) >> 2;
         EXPECT_EQ(At(pt, x, y), (Color{ramp[x], ramp[y], Byte(blue < 0 ? 0 : blue), 255})) << x << ' ' << y;
      }

   // The same blocks through the mode decoders directly.
   Color direct[16];
   DecodeETC2THMode(t.w, direct, false);
   EXPECT_EQ(std::memcmp(direct, tt, sizeof(direct)), 0);
   DecodeETC2THMode(h.w, direct, true);
   EXPECT_EQ(std::memcmp(direct, ht, sizeof(direct)), 0);
   DecodeETC2PlanarMode(p.w, direct);
   EXPECT_EQ(std::memcmp(direct, pt, sizeof(direct)), 0);
}

TEST(ETCDecode, individualAndDifferentialModes)
{
   // Individual, bases 0, row 0: +2, +8, -2, -8 clamp to 2, 8, 0, 0.
   Word individual;
   individual.index(1, 1).index(2, 2).index(3, 3);
   Color t[16];
   EXPECT_TRUE(DecodeETC1Block(individual.w, t));
   const Byte values[4] = {2, 8, 0, 0};
   for(Int y = 0; y < 4; y++) EXPECT_EQ(At(t, 0, y), (Color{values[y], values[y], values[y], 255}));

   // Differential, flipped: the top half takes red 16 (132) and row 0, the bottom red 15 (123) and row 1.
   DecompressBlockETC2RGB(Differential(true).bytes().data(), t);
   EXPECT_EQ(At(t, 3, 1), (Color{134, 2, 2, 255}));
   EXPECT_EQ(At(t, 0, 2), (Color{128, 5, 5, 255}));

   Word overflowing;
   overflowing.set(63, 59, 31).set(58, 56, 3).set(33, 33, 1);
   EXPECT_FALSE(DecodeETC1Block(overflowing.w, t));
}

TEST(ETCDecode, punchThroughAlpha)
{
   // Opaque bit clear, differential: index 2 is transparent black, index 0 the base unchanged.
   Word w = Differential(false);
   w.index(1, 2).index(2, 1).index(3, 3);
   Color t[16];
   DecompressBlockETC2RGBA1(w.bytes().data(), t);
   EXPECT_EQ(At(t, 0, 0), (Color{132, 0, 0, 255}));
   EXPECT_EQ(At(t, 0, 1), (Color{0, 0, 0, 0}));
   EXPECT_EQ(At(t, 0, 2), (Color{140, 17, 17, 255}));
   EXPECT_EQ(At(t, 0, 3), (Color{106, 0, 0, 255}));

   // Opaque bit set: as in the RGB format.
   Color rgb[16];
   w.set(33, 33, 1);
   DecompressBlockETC2RGBA1(w.bytes().data(), t);
   DecompressBlockETC2RGB(w.bytes().data(), rgb);
   EXPECT_EQ(std::memcmp(t, rgb, sizeof(t)), 0);

   // Planar blocks stay opaque whatever the opaque bit; T blocks lose index 2.
   Word planar;
   planar.set(47, 43, 31).set(42, 40, 1).index(5, 2);
   DecompressBlockETC2RGBA1(planar.bytes().data(), t);
   for(const Color &c : t) EXPECT_EQ(c.a, 255);
   Word tMode;
   tMode.set(63, 59, 31).set(58, 56, 3).index(5, 2);
   DecompressBlockETC2RGBA1(tMode.bytes().data(), t);
   EXPECT_EQ(At(t, 1, 1), (Color{0, 0, 0, 0}));
   EXPECT_EQ(At(t, 0, 0).a, 255);
}

TEST(ETCDecode, eacAlpha)
{
   Word alpha;                                               // base 77, multiplier 0: every texel 77
   alpha.set(63, 56, 77).set(51, 48, 5);
   for(Int i = 0; i < 16; i++) alpha.eac(i, i & 7);
   Word clamped;                                             // base 250, multiplier 15, +14: clamps to 255
   clamped.set(63, 56, 250).set(55, 52, 15).eac(0, 7).eac(1, 3);
   for(const auto &[word, first, second] : {std::tuple{alpha, 77, 77}, std::tuple{clamped, 255, 250 - 15 * 15}}) {
      std::array<Byte, 16> block{};
      const auto a = word.bytes();
      std::copy(a.begin(), a.end(), block.begin());
      Color t[16];
      DecompressBlockETC2RGBA(block.data(), t);
      EXPECT_EQ(At(t, 0, 0).a, first);
      EXPECT_EQ(At(t, 0, 1).a, second);
   }
}

TEST(ETCDecode, elevenBitChannelsAndTheirReductions)
{
   struct Case { Int base, multiplier, index, wide11; Byte reduced; };
   const Case unsignedCases[] = {
      {0, 0, 0, 1, 0},                                       // 0 * 8 + 4 - 3: the modifier is not scaled
      {255, 15, 7, 2047, 255},                               // 2044 + 14 * 15 * 8 clamps
      {128, 1, 4, 128 * 8 + 4 + 16, 130},
   };
   for(const Case &c : unsignedCases) {
      Word w;
      w.set(63, 56, c.base).set(55, 52, c.multiplier).eac(0, c.index);
      UShort v[16];
      DecodeEACR11(w.w, v);
      EXPECT_EQ(v[0], UShort(c.wide11 << 5 | c.wide11 >> 6)) << c.base;
      EXPECT_EQ(ReduceEACR11(v[0]), c.reduced) << c.base;
   }

   struct SignedCase { Int base, multiplier, index, wide11; SByte reduced; };
   const SignedCase signedCases[] = {
      {-128, 1, 4, -127 * 8 + 16, -124},                     // -128 counts as -127
      {127, 15, 7, 1023, 127},
      {-127, 15, 3, -1023, -127},
      {64, 0, 4, 514, 64},
   };
   for(const SignedCase &c : signedCases) {
      Word w;
      w.set(63, 56, ULong(Byte(c.base))).set(55, 52, c.multiplier).eac(0, c.index);
      Short v[16];
      DecodeEACR11Signed(w.w, v);
      const Int m = c.wide11 < 0 ? -c.wide11 : c.wide11, wide = m << 5 | m >> 5;
      EXPECT_EQ(v[0], Short(c.wide11 < 0 ? -wide : wide)) << c.base;
      EXPECT_EQ(ReduceEACR11Signed(v[0]), c.reduced) << c.base;
   }
   EXPECT_EQ(ReduceEACR11Signed(-32767), -127);
   EXPECT_EQ(ReduceEACR11Signed(Short(512 << 5 | 512 >> 5)), 64);

   // Two channels: red block first, then green.
   Word red, green;
   red.set(63, 56, 255).set(55, 52, 15).eac(0, 7);
   green.set(63, 56, 0).eac(0, 0);
   std::array<Byte, 16> rg;
   const auto r = red.bytes(), g = green.bytes();
   std::copy(r.begin(), r.end(), rg.begin());
   std::copy(g.begin(), g.end(), rg.begin() + 8);
   Color t[16];
   DecompressBlockETC2RG(rg.data(), t);
   EXPECT_EQ(t[0], (Color{255, 0, 0, 255}));
   SBytePair s[16];
   DecompressBlockETC2RGSigned(rg.data(), s);
   EXPECT_EQ(s[0].r, 127);                                   // byte 255 is -1 signed: -8 + 14 * 15 * 8 clamps to 1023
   EXPECT_EQ(s[0].g, 0);
}
