/*
 * Checks the scalar helpers: comparison, conversion of unit floats to integers, half floats,
 * stepping to the neighbouring float and the sRGB curves. Most tests run a table of inputs and
 * exact results, often compared as bit patterns. The half conversions are also checked by a round
 * trip over all 65536 halves and against the processor's own F16C instruction.
 */
#include <gtest/gtest.h>

#include "Misc/Color.h"
#include "Misc/Scalar.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <immintrin.h>
#include <random>

using namespace TG;

namespace {

Flt F(UInt bits) { return std::bit_cast<Flt>(bits); }
// Comparing bits tells +0 from -0 and lets NaNs be checked, which == on floats cannot do.
UInt Bits(Flt f) { return std::bit_cast<UInt>(f); }

// The attribute enables F16C for this function alone, so a caller must first make sure that the
// processor has it.
__attribute__((target("f16c"))) UShort ProcessorHalf(Flt f)
{
   return UShort(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT));
}

} // namespace

TEST(Scalar, absAndCompare)
{
   struct Case { Int in, out; };
   // The smallest Int has no positive counterpart, so Abs gives it back unchanged.
   const Case cases[] = {{0, 0}, {5, 5}, {-5, 5}, {2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1}};
   for(const Case &c : cases) EXPECT_EQ(Abs(c.in), c.out);

   EXPECT_EQ(CompareU32(1, 2), -1);
   EXPECT_EQ(CompareU32(0xFFFFFFFF, 1), 1); // unsigned
   EXPECT_EQ(CompareU32(7, 7), 0);
   EXPECT_EQ(HalfZero, 0);

   struct ColorCase { Color a, b; Int expected; };
   const ColorCase colors[] = {
      {{1, 0, 0, 0}, {2, 0, 0, 0}, -1},
      {{255, 255, 255, 0}, {0, 0, 0, 1}, -1},   // the fourth byte decides first
      {{0, 0, 9, 5}, {0, 0, 3, 5}, 1},
      {{0, 7, 9, 5}, {0, 6, 9, 5}, 1},
      {{4, 3, 2, 1}, {4, 3, 2, 1}, 0},
   };
   for(const ColorCase &c : colors) {
      EXPECT_EQ(Compare(c.a, c.b), c.expected);
      EXPECT_EQ(Compare(c.b, c.a), -c.expected);
      // On a little-endian machine the fourth byte is the highest of the UInt, which is why both
      // comparisons agree.
      EXPECT_EQ(Compare(c.a, c.b), CompareU32(std::bit_cast<UInt>(c.a), std::bit_cast<UInt>(c.b)));
   }
}

TEST(Scalar, unitFloatsToIntegers)
{
   struct ByteCase { Flt in; Byte out; };
   // The value is scaled by 255 and rounded: 0.001 gives 0.255 and so 0, 0.002 gives 0.51 and so
   // 1. Out-of-range input is clamped and NaN becomes 0.
   const ByteCase bytes[] = {{0.5f, 128}, {1.0f, 255}, {1.2f, 255}, {-0.3f, 0}, {0.001f, 0}, {0.002f, 1},
                             {std::nanf(""), 0}, {1e30f, 255}, {-1e30f, 0}, {F(0x7F800000), 255}};
   for(const ByteCase &c : bytes) EXPECT_EQ(FltToByte(c.in), c.out) << c.in;

   struct U16Case { Flt in; UShort out; };
   const U16Case shorts[] = {{1.5f, 65535}, {-1, 0}, {0.5f, 32768}, {1, 65535}, {0, 0}, {std::nanf(""), 0}, {-1e30f, 0}};
   for(const U16Case &c : shorts) EXPECT_EQ(FltToU16(c.in), c.out) << c.in;
}

TEST(Scalar, halfToFloat)
{
   struct Case { UShort in; UInt out; };
   // 0x0001 is the smallest subnormal half, 2^-24, which is a normal float. A NaN keeps its
   // payload, moved up 13 bits: the low 1 of 0x7E01 becomes 0x2000.
   const Case cases[] = {
      {0x3C00, 0x3F800000}, {0xC000, 0xC0000000}, {0x0001, 0x33800000}, {0x7C00, 0x7F800000},
      {0xFC00, 0xFF800000}, {0x8000, 0x80000000}, {0x0000, 0x00000000}, {0x7BFF, Bits(65504)},
      {0x03FF, Bits(1023 * 0x1p-24f)}, {0x7E01, 0x7FC02000}, {0x7C01, 0x7F802000},
   };
   for(const Case &c : cases) EXPECT_EQ(Bits(HalfToFloat(c.in)), c.out) << std::hex << c.in;
}

TEST(Scalar, floatToHalfRoundsToNearestEven)
{
   struct Case { Flt in; UShort out; };
   // Ties go to the even neighbour. 65520 lies midway between 65504, the largest finite half, and
   // 65536, so it becomes infinity. 2^-25 is half of the smallest subnormal and drops to 0, while
   // 3 * 2^-25 is 1.5 of them and goes up to 2.
   const Case cases[] = {
      {1.0f, 0x3C00}, {65504, 0x7BFF}, {65519, 0x7BFF}, {65520, 0x7C00}, {1e6f, 0x7C00}, {-1e6f, 0xFC00},
      {0x1p-24f, 0x0001}, {0x1p-25f, 0x0000}, {3 * 0x1p-25f, 0x0002}, {std::nanf(""), 0x7E00},
      {-std::nanf(""), 0xFE00}, {F(0x7F800000), 0x7C00}, {-0.0f, 0x8000}, {0x1p-14f, 0x0400},
      {0x1p-14f - 0x1p-25f, 0x0400}, {1 + 0x1p-11f, 0x3C00}, {1 + 3 * 0x1p-11f, 0x3C02},
   };
   for(const Case &c : cases) {
      UShort h = 0x1234;
      EXPECT_EQ(FloatToHalf(h, c.in), c.out) << c.in;
      EXPECT_EQ(h, c.out);
   }
}

TEST(Scalar, everyHalfRoundTrips)
{
   for(UInt i = 0; i < 65536; i++) {
      const UShort h = UShort(i);
      const Bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x03FF);
      UShort back;
      FloatToHalf(back, HalfToFloat(h));
      // FloatToHalf keeps the sign of a NaN but not its payload, so every NaN half comes back as
      // 0x7E00 or 0xFE00.
      EXPECT_EQ(back, nan ? (h & 0x8000) | 0x7E00 : h) << std::hex << i;
   }
}

TEST(Scalar, floatToHalfMatchesTheProcessor)
{
   if(!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "no F16C on this processor";
   std::mt19937 rng(1234);
   Int mismatches = 0;
   for(Int i = 0; i < 10000000; i++) {
      // Random bits, not random values, spread the samples over all exponents, subnormals and
      // infinities included; the fixed seed repeats the same sequence on each run.
      const Flt f = F(rng());
      // The processor keeps part of a NaN's payload where FloatToHalf does not, so NaNs cannot be
      // compared here.
      if(std::isnan(f)) continue;
      UShort h;
      if(FloatToHalf(h, f) != ProcessorHalf(f) && ++mismatches < 10) ADD_FAILURE() << std::hex << Bits(f);
   }
   EXPECT_EQ(mismatches, 0);
}

TEST(Scalar, nextFloat)
{
   struct Case { UInt in, down, up; };
   const Case cases[] = {
      {0x3F800000, 0x3F7FFFFF, 0x3F800001},   // 1.0
      {0x00000000, 0x80000001, 0x00000001},   // +0
      {0x80000000, 0x80000001, 0x00000001},   // -0
      {0x00000001, 0x00000000, 0x00000002},
      {0x80000001, 0x80000002, 0x00000000},   // the smallest negative subnormal steps up to +0
      {0x7F800000, 0x7F7FFFFF, 0x7F800000},   // +infinity
      {0xFF800000, 0xFF800000, 0xFF7FFFFF},   // -infinity
      {0x7F7FFFFF, 0x7F7FFFFE, 0x7F800000},
      {0xFF7FFFFF, 0xFF800000, 0xFF7FFFFE},
      {0xBF800000, 0xBF800001, 0xBF7FFFFF},   // -1.0
      {0x7FC00000, 0x7FC00000, 0x7FC00000},   // NaNs stay
      {0xFFC00000, 0xFFC00000, 0xFFC00000},
   };
   for(const Case &c : cases) {
      Flt d = F(c.in), u = F(c.in);
      NextFloatDown(d);
      NextFloatUp(u);
      EXPECT_EQ(Bits(d), c.down) << std::hex << c.in;
      EXPECT_EQ(Bits(u), c.up) << std::hex << c.in;
   }
}

TEST(Scalar, srgbCurves)
{
   struct Case { Flt linear, srgb; };
   const Case cases[] = {{0, 0}, {1, 1}, {0.5f, 0.7353569f}, {0.002f, 0.02584f}, {0.2140411f, 0.5f}};
   for(const Case &c : cases) {
      EXPECT_NEAR(LinearToSRGB(c.linear), c.srgb, 2e-6f) << c.linear;
      EXPECT_NEAR(SRGBToLinear(c.srgb), c.linear, 2e-6f) << c.srgb;
   }
   // Small values lie on the straight part of the curve, a single multiplication, so the result
   // can be compared exactly.
   EXPECT_EQ(LinearToSRGB(0.001f), 12.92f * 0.001f);
   EXPECT_EQ(SRGBToLinear(0.04f), 0.07739938f * 0.04f);

   const Vec v = LinearToSRGB(Vec(0, 0.5f, 1));
   EXPECT_EQ(v.y, LinearToSRGB(0.5f));
   EXPECT_EQ(v.z, LinearToSRGB(1.0f));
   const Vec4 w = SRGBToLinear(Vec4(0.5f, 0.5f, 0.5f, 0.5f));
   EXPECT_EQ(w.x, SRGBToLinear(0.5f));
   EXPECT_EQ(w.w, 0.5f); // alpha is not a colour channel
   EXPECT_EQ(LinearToSRGB(Vec4(0.5f, 0, 0, 0.25f)).w, 0.25f);
   EXPECT_EQ(SRGBToLinear(Vec(0.5f, 1, 0)).y, SRGBToLinear(1.0f));
}
