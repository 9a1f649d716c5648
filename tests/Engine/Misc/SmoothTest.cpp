/*
 * Feeds short sample series to the smoothing filters and compares the results with averages worked
 * out by hand. The scalar filter is checked first and then serves as the reference for the
 * two-component one. The time-based filter is driven by step lengths instead of sample counts, so
 * its tests also read the slots and the covered time behind the average.
 */
#include <gtest/gtest.h>

#include "Misc/Smooth.h"

#include <initializer_list>
#include <vector>

using namespace TG;

TEST(SmoothValue, modesAverageTheirWindow)
{
   // Modes 5 to 8 are plain means over 2, 3, 4 and 8 samples: mode 6 drops the 3 and gives (6 + 9
   // + 30) / 3 = 15. Modes 0 and 9 return the newest sample.
   const struct { Byte mode; std::vector<Dbl> samples; Dbl last; } cases[] = {
      {1, {0, 3},        2},                            // (3 + 0.5 x 0) / 1.5
      {1, {2, 2},        2},
      {2, {3, 0, 0},     7.0 / 27 * 3 / 2},             // weight 7/27 at age 2, sum 2
      {3, {4, 0, 0, 0},  5.0 / 32 * 4 / 2.5},           // weight 5/32 at age 3, sum 2.5
      {4, {9, 0, 0, 0, 0, 0, 0, 0}, 11.0 / 256 * 9 / 4.5},
      {4, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
      {1, {5, 7, 9},     (9 + 0.5 * 7) / 1.5},          // the ring forgets the oldest
      {5, {4, 6},        5},
      {6, {3, 6, 9, 30}, 15},
      {7, {4, 4, 4, 8},  5},
      {8, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
      {8, {8},           1},                            // unwritten slots count as zero
      {0, {1, 5, -2},   -2},
      {9, {3.5},         3.5},
   };
   for(const auto &c : cases)
   {
      SmoothValue s(c.mode);
      Dbl result = 0;
      for(const Dbl v : c.samples) result = s.update(v);
      EXPECT_DOUBLE_EQ(result, c.last) << "mode " << Int(c.mode);
   }
}

TEST(SmoothValue, unsmoothedModeReturnsEverySample)
{
   SmoothValue s(0);
   for(const Dbl v : {1.0, -4.0, 1e9}) EXPECT_EQ(s.update(v), v);
   EXPECT_EQ(s.slots[0], 1e9);
}

TEST(SmoothValue2, vectorFilterMatchesScalarPerComponent)
{
   for(Byte mode = 0; mode <= 9; mode++)
   {
      SmoothValue x(mode), y(mode);
      SmoothValue2 v(mode);
      // Twelve updates pass the eight slots, so the comparison also covers overwritten ones.
      for(Int i = 0; i < 12; i++)
      {
         const Flt a = Flt(i * 3 % 7), b = Flt(-i);
         const SmoothVec2 r = v.update({a, b});
         EXPECT_NEAR(r.x, x.update(a), 1e-5) << "mode " << Int(mode);
         EXPECT_NEAR(r.y, y.update(b), 1e-5) << "mode " << Int(mode);
      }
   }
}

TEST(SmoothValueTime2, constantValueAveragesToItself)
{
   // A slot spans 0.1 and seven finished ones count, so covered stops at 0.7 although 5.0 passes
   // in total.
   SmoothValueTime2 s(0.1f);
   for(Int i = 0; i < 100; i++)
   {
      const SmoothVec2 r = s.update({2, -3}, 0.05f);
      ASSERT_NEAR(r.x, 2, 1e-4) << "update " << i;
      ASSERT_NEAR(r.y, -3, 1e-4) << "update " << i;
   }
   EXPECT_NEAR(s.covered, 0.7f, 1e-6);
}

TEST(SmoothValueTime2, noTimePassingOnlyReadsTheAverage)
{
   SmoothValueTime2 fresh(0.1f);
   const SmoothVec2 zero = fresh.update({5, 5}, 0);
   // With no time covered the average would be 0 / 0; the filter must return 0 instead.
   EXPECT_EQ(zero.x, 0);
   EXPECT_EQ(fresh.covered, 0);

   SmoothValueTime2 s(0.1f);
   s.update({1, 2}, 0.03f);
   const SmoothValueTime2 before = s;
   for(const Flt dt : {0.0f, -1.0f})
   {
      const SmoothVec2 r = s.update({100, 100}, dt);
      EXPECT_NEAR(r.x, 1, 1e-5);
      EXPECT_NEAR(r.y, 2, 1e-5);
   }
   EXPECT_EQ(s.inSlot, before.inSlot);
   EXPECT_EQ(s.current, before.current);
}

TEST(SmoothValueTime2, longStepFillsSevenSlotsAndStartsTheEighth)
{
   SmoothValueTime2 s(0.1f);
   const SmoothVec2 r = s.update({4, -1}, 1.0f);
   EXPECT_NEAR(r.x, 4, 1e-4);
   EXPECT_NEAR(r.y, -1, 1e-4);
   EXPECT_NEAR(s.covered, 0.7f, 1e-6);
   EXPECT_NEAR(s.inSlot, 0, 1e-6);
   Int full = 0;
   // Slots store value times time, here 4 x 0.1 = 0.4. The current slot has only just begun and is
   // skipped.
   for(Int i = 0; i < 8; i++)
      if(i != s.current) { EXPECT_NEAR(s.slots[i].x, 0.4f, 1e-6); full++; }
   EXPECT_EQ(full, 7);
   EXPECT_NEAR(s.slots[s.current].x, 0, 1e-6);

   const SmoothVec2 after = s.update({0, 0}, 0.35f); // half the window now holds zero
   EXPECT_NEAR(after.x, 2, 1e-4);
}
