/*
 * Checks small numeric helpers at the edges of their ranges: zero, exact powers of two, the
 * largest values, ties and NaN.
 */
#include <gtest/gtest.h>

#include "Misc/Numeric.h"

#include <cmath>

using namespace TG;

TEST(Numeric, bytesNeededEdges)
{
   const struct { ULong x; Int bytes; } cases[] = {
      {0, 0}, {1, 1}, {255, 1}, {256, 2}, {0xFFFF, 2}, {0x10000, 3}, {0xFFFFFFFFull, 4}, {1ull << 32, 5},
      {0xFFFFFFFFFFFFFFull, 7}, {1ull << 56, 8}, {~0ull, 8},
   };
   for(const auto &c : cases) EXPECT_EQ(BytesNeeded(c.x), c.bytes) << c.x;
}

TEST(Numeric, powersOfTwoEdges)
{
   // 2^32 does not fit in a UInt, so both functions stay at 2^31 for larger inputs. NearestPow2
   // resolves ties upwards: 6 is as far from 4 as from 8 and gives 8. Zero gives 1 from CeilPow2
   // but 0 from NearestPow2.
   const struct { UInt x, ceil, nearest; } cases[] = {
      {0, 1, 0}, {1, 1, 1}, {2, 2, 2}, {3, 4, 4}, {5, 8, 4}, {6, 8, 8}, {7, 8, 8}, {12, 16, 16}, {11, 16, 8},
      {1u << 30, 1u << 30, 1u << 30}, {(1u << 30) + 1, 1u << 31, 1u << 31}, {1u << 31, 1u << 31, 1u << 31},
      {0xFFFFFFFFu, 1u << 31, 1u << 31},
   };
   for(const auto &c : cases)
   {
      EXPECT_EQ(CeilPow2(c.x), c.ceil) << c.x;
      EXPECT_EQ(NearestPow2(c.x), c.nearest) << c.x;
   }
}

TEST(Numeric, clampEdges)
{
   const Flt nan = std::nanf("");
   // NaN comes out as the minimum, so a clamped result is always inside the range.
   const struct { Flt x, min, max, result; } cases[] = {
      {5, 0, 1, 1}, {-1, 0, 1, 0}, {0.5f, 0, 1, 0.5f}, {1, 0, 1, 1}, {0, 0, 1, 0}, {nan, 0, 1, 0},
   };
   for(const auto &c : cases) EXPECT_EQ(Clamp(c.x, c.min, c.max), c.result) << c.x;
}

TEST(Numeric, minMaxAssign)
{
   Int i = 5;
   EXPECT_EQ(MaxAssign(i, 3), 5);
   EXPECT_EQ(MaxAssign(i, 9), 9);
   EXPECT_EQ(MinAssign(i, 12), 9);
   EXPECT_EQ(MinAssign(i, -2), -2);
   EXPECT_EQ(&MinAssign(i, 0), &i);

   Flt f = 1;
   EXPECT_EQ(MinAssign(f, 2.0f), 1.0f);
   EXPECT_EQ(MinAssign(f, 1.0f), 1.0f);
   EXPECT_EQ(MinAssign(f, 0.5f), 0.5f);
   EXPECT_TRUE(std::isnan(MinAssign(f, std::nanf("")))); // a NaN value is stored
}

TEST(Numeric, compareRangeByStartThenLength)
{
   // The starts in the last case differ by 2^41, whose low 32 bits are zero; a difference narrowed
   // to Int would wrongly read as equal.
   const struct { LongRange a, b; Int result; } cases[] = {
      {{0, 5}, {1, 0}, -1}, {{1, 0}, {0, 5}, 1}, {{3, 2}, {3, 4}, -1}, {{3, 4}, {3, 2}, 1}, {{3, 4}, {3, 4}, 0},
      {{-1ll << 40, 0}, {1ll << 40, 0}, -1},
   };
   for(const auto &c : cases) EXPECT_EQ(CompareRange(c.a, c.b), c.result);
}
