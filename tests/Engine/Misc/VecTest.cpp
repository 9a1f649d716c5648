/*
 * Checks the vector helpers with small tables of inputs and expected results, most of them easy to
 * work out by hand. The rows concentrate on the edges: zero and NaN lengths, parallel vectors,
 * angles on both sides of pi, texture coordinates that wrap, and integers at the ends of their
 * range. Text output and the layout in memory are compared exactly, character by character and
 * byte by byte.
 */
#include <gtest/gtest.h>

#include "Misc/Str.h"
#include "Misc/Vec.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

using namespace TG;

namespace {

// data() may be null, so an empty literal takes its place.
std::u16string Text(const Str &s) { return std::u16string(s.data() ? s.data() : u"", s.length()); }

// Compares bit patterns, because == makes NaN differ from itself and treats -0 and 0 as equal.
void ExpectSameBits(const Vec &a, const Vec &b)
{
   EXPECT_EQ(std::bit_cast<UInt>(a.x), std::bit_cast<UInt>(b.x));
   EXPECT_EQ(std::bit_cast<UInt>(a.y), std::bit_cast<UInt>(b.y));
   EXPECT_EQ(std::bit_cast<UInt>(a.z), std::bit_cast<UInt>(b.z));
}

} // namespace

TEST(Vec, normalizeAndSetLengthFollowTheZeroLengthRule)
{
   const Flt nan = std::nanf("");
   struct Case { Vec in; Flt newLength; Flt normalizeResult; Vec normalized; Flt setResult; Vec set; };
   // Both calls return the old length. (0, 3, 4) has length 5, so setLength(10) doubles it to (0,
   // 6, 8). A zero or NaN length returns 0 and leaves the vector as it was.
   const Case cases[] = {
      {{0, 3, 4},   10, 5, {0, 0.6f, 0.8f}, 5, {0, 6, 8}},
      {{0, 0, 0},   10, 0, {0, 0, 0},       0, {0, 0, 0}},
      {{nan, 1, 0}, 10, 0, {nan, 1, 0},     0, {nan, 1, 0}},
      {{-2, 0, 0},  1,  2, {-1, 0, 0},      2, {-1, 0, 0}},
   };
   for(const Case &c : cases) {
      Vec n = c.in;
      EXPECT_EQ(n.normalize(), c.normalizeResult);
      ExpectSameBits(n, c.normalized);
      Vec s = c.in;
      EXPECT_EQ(s.setLength(c.newLength), c.setResult);
      ExpectSameBits(s, c.set);
   }
}

TEST(Vec, crossProductsAndAngles)
{
   EXPECT_EQ(Cross(Vec(1, 0, 0), Vec(0, 1, 0)), Vec(0, 0, 1));
   EXPECT_EQ(CrossN(Vec(2, 0, 0), Vec(0, 3, 0)), Vec(0, 0, 1));
   EXPECT_EQ(CrossN(Vec(1, 2, 3), Vec(2, 4, 6)), Vec(0, 0, 0)); // parallel
   EXPECT_EQ(CrossN(Vec(0, 0, 0), Vec(1, 0, 0)), Vec(0, 0, 0));

   EXPECT_FLOAT_EQ(AngleBetween(Vec(1, 0, 0), Vec(0, 5, 0)), 1.5707964f);
   EXPECT_FLOAT_EQ(AngleBetween(Vec(1, 0, 0), Vec(-1, 0, 0)), 3.1415927f);
   // The line runs along x through (0, 0, 7), so the point is 4 away in y and 0 in z.
   EXPECT_FLOAT_EQ(DistPointLine(Vec(3, 4, 7), Vec(0, 0, 7), Vec(1, 0, 0)), 4);

   Vec vs[] = {{0, 3, 4}, {0, 0, 0}, {5, 0, 0}};
   NormalizeVecs(vs, 3);
   EXPECT_EQ(vs[0], Vec(0, 0.6f, 0.8f));
   EXPECT_EQ(vs[1], Vec(0, 0, 0));
   EXPECT_EQ(vs[2], Vec(1, 0, 0));
   // These two calls have no result to compare: a null array or a negative count must simply be
   // accepted.
   NormalizeVecs(nullptr, 3);
   NormalizeVecs(vs, -1);
}

TEST(Vec, perpendicularPicksTheLargerOfXAndZ)
{
   struct Case { Vec in, out; };
   const Case cases[] = {
      {{1, 0, 0},  {0, 1, 0}},
      {{0, 0, 1},  {0, 1, 0}},
      {{0, 3, 0},  {-1, 0, 0}},  // |x| = |z| takes the first form
      {{0, 0, 0},  {0, 0, 0}},
   };
   for(const Case &c : cases) EXPECT_EQ(PerpN(c.in), c.out) << c.in.x << "," << c.in.y << "," << c.in.z;
}

TEST(Vec, signedCosSqr)
{
   struct Case { Vec a, b; Flt expected; };
   // The result is the squared cosine with the sign of the cosine. (1, 1, 0) and (1, 0, 0) are 45
   // degrees apart, so it is 0.7071 squared, or 0.5. A zero or NaN vector gives 0.
   const Case cases[] = {
      {{1, 0, 0}, {-2, 0, 0}, -1},
      {{1, 1, 0}, {1, 0, 0},  0.5f},
      {{0, 1, 0}, {3, 0, 0},  0},
      {{0, 0, 0}, {1, 2, 3},  0},
      {{std::nanf(""), 0, 0}, {1, 0, 0}, 0},
   };
   for(const Case &c : cases) EXPECT_FLOAT_EQ(SignedCosSqr(c.a, c.b), c.expected);
}

TEST(Vec, navigationScore)
{
   struct Case { Flt d2, along, expected; };
   // The first value is a squared distance: 25 means 5 away, and 2.5 along the direction makes the
   // cosine 0.5. Targets sideways or behind get FLT_MAX, while a zero, negative or NaN squared
   // distance gives 0.
   const Case cases[] = {
      {25, 5,    5},
      {25, 2.5f, 15.000001f},
      {25, 0,    FLT_MAX},
      {25, -5,   FLT_MAX},
      {25, 7,    5},             // cos above 1 still counts as straight ahead
      {0,  7,    0},
      {-1, 7,    0},
      {std::nanf(""), 1, 0},
      {25, std::nanf(""), FLT_MAX},
   };
   for(const Case &c : cases) EXPECT_EQ(NavigationScore(c.d2, c.along), c.expected) << c.d2 << " " << c.along;
}

TEST(Vec, angleDeltaTakesTheShortTurn)
{
   // The two angles lie just below pi and just above -pi. Their plain difference is about -2 pi +
   // 0.0002, and adding a full turn leaves 0.0002.
   EXPECT_NEAR(AngleDelta(Vec2(-1, 0.0001f), Vec2(-1, -0.0001f)), 0.0002f, 1e-5f);
   EXPECT_NEAR(AngleDelta(Vec2(-1, -0.0001f), Vec2(-1, 0.0001f)), -0.0002f, 1e-5f);
   EXPECT_FLOAT_EQ(AngleDelta(Vec2(1, 0), Vec2(0, 1)), 1.5707964f);
   EXPECT_FLOAT_EQ(AngleDelta(Vec2(0, 1), Vec2(1, 0)), -1.5707964f);
}

TEST(Vec, equalWrap)
{
   struct Case { Vec2 a, b; Bool expected; };
   // Both differences must be close to a whole number: in the first row they are 0.5 - 1.5 = -1
   // and 3 - 1 = 2.
   const Case cases[] = {
      {{0.5f, 3},     {1.5f, 1}, true},
      {{0.5f, 0},     {0.6f, 0}, false},
      {{0.99999f, 0}, {0, 0},    true},
      {{-0.00001f, 0}, {0, 0},   true},   // a small negative difference wraps to just below 1
      {{0.25f, 0.5f}, {1.25f, 0}, false}, // x matches, y does not
      {{0, 0},        {0.001f, 0}, false},
      {{3e9f, 0},     {0, 0},    true},   // beyond the 32-bit floor the fraction counts as 0
   };
   for(const Case &c : cases) EXPECT_EQ(EqualWrap(c.a, c.b), c.expected) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(Vec, catmullRomPassesThroughTheInnerPoints)
{
   const Vec p0(-3, 7, 1), p1(0.1f, 0.2f, 0.3f), p2(5.5f, -1.25f, 9), p3(2, 2, 2);
   EXPECT_EQ(CatmullRom(p0, p1, p2, p3, 0), p1);
   EXPECT_EQ(CatmullRom(p0, p1, p2, p3, 1), p2);
   const Vec mid = CatmullRom(Vec(0, 0, 0), Vec(1, 0, 0), Vec(2, 0, 0), Vec(3, 0, 0), 0.5f);
   EXPECT_FLOAT_EQ(mid.x, 1.5f);
}

TEST(Vec, triBounds2)
{
   const Vec2 tri[3] = {{1, 5}, {-2, 7}, {4, -1}};
   // The bounds replace what the caller passed in; merging with it would leave max.x at 9 instead
   // of 4.
   Vec2 min(9, 9), max(9, 9);
   ASSERT_TRUE(TriBounds2(tri, min, max));
   EXPECT_EQ(min, Vec2(-2, -1));
   EXPECT_EQ(max, Vec2(4, 7));

   Vec2 untouchedMin(9, 9), untouchedMax(8, 8);
   EXPECT_FALSE(TriBounds2(nullptr, untouchedMin, untouchedMax));
   EXPECT_EQ(untouchedMin, Vec2(9, 9));
   EXPECT_EQ(untouchedMax, Vec2(8, 8));
}

TEST(Vec, compareVec2iOrdersByYFirst)
{
   struct Case { Vec2i a, b; Int expected; };
   // The last row spans the whole Int range, where comparing by subtraction would overflow.
   const Case cases[] = {
      {{5, 1}, {1, 2}, -1},
      {{1, 2}, {5, 1}, 1},
      {{1, 2}, {3, 2}, -1},
      {{3, 2}, {1, 2}, 1},
      {{3, 2}, {3, 2}, 0},
      {{0, -2147483647 - 1}, {0, 2147483647}, -1},
   };
   for(const Case &c : cases) EXPECT_EQ(Compare(c.a, c.b), c.expected);
}

TEST(Vec, vec2iText)
{
   Str s("at ");
   s += Vec2i(3, -4);
   EXPECT_EQ(Text(s), u"at 3, -4");

   const Str joined = Str("cell ") + Vec2i(-2147483647 - 1, 0);
   EXPECT_EQ(Text(joined), u"cell -2147483648, 0");
   // 5 units for "cell ", 24 for two numbers of up to 11 characters with ", " between them, and 1
   // for the terminator.
   EXPECT_GE(joined.capacity(), 5 + 24 + 1);
}

TEST(Vec, vecTextHasThreeDecimals)
{
   struct Case { Vec v; std::u16string expected; };
   const Case cases[] = {
      {{1, 2.5f, -3}, u"at 1.000, 2.500, -3.000"},
      {{0.0005f, -0.25f, 123456.5f}, u"at 0.001, -0.250, 123456.500"}, // float 0.0005 lies just above the half
   };
   for(const Case &c : cases)
   {
      Str s("at ");
      s += c.v;
      EXPECT_EQ(Text(s), c.expected);
   }
}

TEST(Vec, storedFormIsLittleEndianFloats)
{
   const Vec v(1, 2.5f, -3);
   Byte bytes[12];
   // Copies the object as it lies in memory, so this also checks that x, y and z follow each other
   // without a gap.
   std::memcpy(bytes, &v, sizeof(bytes));
   const Byte expected[12] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x40, 0xC0};
   EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
}
