/*
 * Samples key tracks at chosen times and compares the results with values worked out by hand.
 * Params builds the sampling settings, and Fill turns one number per key into a position track.
 * The interpolation cases all run through samplePosition; the other tests cover the values given
 * by empty tracks, the way sampleMatrix combines three tracks, and the repair of orientations
 * whose axes are no longer perpendicular.
 */
#include "Animation/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace TG;

namespace {

struct Key { Flt time, x; };

// Each key becomes (x, 2x, -x). Interpolation weights all components alike, so one expected x also
// fixes y and z, and swapped components would show.
void Fill(Mems<PositionKey> &track, const std::vector<Key> &keys)
{
   track.setNum(Int(keys.size()));
   for(Int i = 0; i < track.elms(); i++) track[i] = PositionKey{keys[size_t(i)].time, Vec(keys[size_t(i)].x, 2 * keys[size_t(i)].x, -keys[size_t(i)].x)};
}

AnimationParams Params(Bool loop, Bool linear, Flt length, Flt time)
{
   AnimationParams p;
   p.loop = loop; p.linear = linear; p.length = length; p.time = time;
   return p;
}

} // namespace

// Expected values by hand: Catmull-Rom weights at f = 0.5 are (-1/16, 9/16, 9/16, -1/16), at
// f = 0.25 (-0.0703125, 0.8671875, 0.2265625, -0.0234375); every value below is exact in floats.
TEST(AnimationSample, positionTrackFollowsWrapNeighboursAndInterpolation)
{
   // With length 2, later wraps at time 0.5: its last key counts as time 0 with value 8, and
   // halfway to 4 at time 1 is 6. The keys of span sit at 0 and 2, so the gap across the wrap is
   // zero and the nearest key's value is held.
   const std::vector<Key> two = {{0, 0}, {1, 2}}, later = {{1, 4}, {2, 8}}, span = {{0, 4}, {2, 8}};
   // At loop length 3 the last key of repeat falls on the same moment as the first, so it cannot
   // serve as an outer neighbour. At 0.5 the four values are 20, 0, 10, 20, giving (-20 + 0 + 90 -
   // 20) / 16 = 3.125.
   const std::vector<Key> repeat = {{0, 0}, {1, 10}, {2, 20}, {3, 40}}, four = {{0, 8}, {1, 16}, {2, 32}, {3, 64}};
   const struct { const char *what; std::vector<Key> keys; Bool loop, linear; Flt length, time, x; } cases[] = {
      {"looping wraps from the last key to the first",  two,    true,  true,  2, 1.5f, 1},
      {"looping before the first key wraps as well",    later,  true,  true,  2, 0.5f, 6},
      {"not looping: the first value before it",        later,  false, true,  2, 0.5f, 4},
      {"not looping: the last value after it",          later,  false, true,  2, 7,    8},
      {"not looping: exactly on a key",                 later,  false, false, 2, 2,    8},
      {"d = 0: the first value before the first key",   span,   true,  true,  2, -1,   4},
      {"d = 0: the last value after the last key",      span,   true,  true,  2, 3,    8},
      {"linear between keys",                           four,   false, true,  0, 1.25f, 20},
      {"Catmull-Rom at f = 0.25",                       four,   false, false, 0, 1.25f, 19.0625f},
      {"Catmull-Rom clamps the outer neighbour at the start", four, false, false, 0, 0.25f, 9.25f},
      {"looping: the repeated last key is skipped before the first", repeat, true, false, 3, 0.5f, 3.125f},
      {"looping: the repeated first key is skipped after the last",  repeat, true, false, 3, 2.5f, 32.5f},
      {"one key gives its value",                       {{5, 3}}, true, false, 2, 0,    3},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      AnimationKeys keys;
      Fill(keys.positions, c.keys);
      // No case expects an x of 9, so a sampler that left its output untouched would fail.
      Vec pos(9, 9, 9);
      EXPECT_TRUE(keys.samplePosition(Params(c.loop, c.linear, c.length, c.time), pos));
      EXPECT_EQ(pos.x, c.x);
      EXPECT_EQ(pos.y, 2 * c.x);
      EXPECT_EQ(pos.z, -c.x);
   }
}

TEST(AnimationSample, emptyTracksGiveTheDefaultsAndFalse)
{
   const AnimationKeys keys;
   // The fives show that the outputs are overwritten with defaults even though the call returns
   // false.
   AxisPair orn{Vec(5, 5, 5), Vec(5, 5, 5)};
   Vec pos(5, 5, 5), scale(5, 5, 5);
   EXPECT_FALSE(keys.sampleOrientation(Params(true, true, 1, 0.5f), orn));
   EXPECT_FALSE(keys.samplePosition   (Params(true, true, 1, 0.5f), pos));
   EXPECT_FALSE(keys.sampleScale      (Params(true, true, 1, 0.5f), scale));
   EXPECT_EQ(orn.dir, Vec(0, 0, 1));
   EXPECT_EQ(orn.perp, Vec(0, 1, 0));
   EXPECT_EQ(pos, Vec(0, 0, 0));
   // Scales are stored as offsets, so zero is the neutral value and leaves the axes at length 1.
   EXPECT_EQ(scale, Vec(0, 0, 0));

   Matrix m;
   m.x = m.y = m.z = m.pos = Vec(5, 5, 5);
   keys.sampleMatrix(Params(false, true, 1, 0.5f), m);
   EXPECT_EQ(m.x, Vec(1, 0, 0));
   EXPECT_EQ(m.y, Vec(0, 1, 0));
   EXPECT_EQ(m.z, Vec(0, 0, 1));
   EXPECT_EQ(m.pos, Vec(0, 0, 0));
}

TEST(AnimationSample, scaleOffsetsScaleTheMatrixAxes)
{
   AnimationKeys keys;
   keys.orientations.setNum(1);
   keys.orientations[0] = OrientationKey{0, AxisPair{Vec(0, 0, 1), Vec(0, 1, 0)}};
   keys.positions.setNum(1);
   keys.positions[0] = PositionKey{0, Vec(1, 2, 3)};
   keys.scales.setNum(1);
   keys.scales[0] = ScaleKey{0, Vec(-1, 1, 0)};
   Matrix m;
   keys.sampleMatrix(Params(false, true, 1, 0), m);
   // An offset of -1 halves and 1 doubles: the expected factors fit 1 + s for s from 0 up and 1 /
   // (1 - s) below it, so -3 gives 1 / 4.
   EXPECT_EQ(m.x, Vec(0.5f, 0, 0)); // cross(perp, dir) halved
   EXPECT_EQ(m.y, Vec(0, 2, 0));    // perp doubled
   EXPECT_EQ(m.z, Vec(0, 0, 1));    // dir unscaled
   EXPECT_EQ(m.pos, Vec(1, 2, 3));
   EXPECT_EQ(ScaleFactor(-3), 0.25f);
   EXPECT_EQ(ScaleFactor(0.5f), 1.5f);
}

TEST(AnimationSample, orientationIsRepairedAfterInterpolation)
{
   AnimationKeys keys;
   keys.orientations.setNum(2);
   keys.orientations[0] = OrientationKey{0, AxisPair{Vec(1, 0, 0), Vec(0, 1, 0)}};
   keys.orientations[1] = OrientationKey{1, AxisPair{Vec(0, 1, 0), Vec(0, 0, 1)}};
   AxisPair orn;
   ASSERT_TRUE(keys.sampleOrientation(Params(false, true, 1, 0.5f), orn));
   // dir (0.5, 0.5, 0) normalised; perp (0, 0.5, 0.5) less its part along dir, normalised
   const Flt h = std::sqrt(0.5f), a = 0.25f / std::sqrt(0.375f);
   EXPECT_NEAR(orn.dir.x, h, 1e-6f);
   EXPECT_NEAR(orn.dir.y, h, 1e-6f);
   EXPECT_NEAR(orn.dir.z, 0, 1e-6f);
   // The part of perp along dir is (0.25, 0.25, 0); taking it away leaves (-0.25, 0.25, 0.5),
   // whose squared length is 0.375, hence -a, a and 2a.
   EXPECT_NEAR(orn.perp.x, -a, 1e-6f);
   EXPECT_NEAR(orn.perp.y, a, 1e-6f);
   EXPECT_NEAR(orn.perp.z, 2 * a, 1e-6f);
   EXPECT_NEAR(Dot(orn.dir, orn.perp), 0, 1e-6f);

   // a perp along dir has no perpendicular part: the fallback follows dir's larger component
   const struct { Vec dir, perp, dirOut, perpOut; } degenerate[] = {
      {Vec(2, 0, 0), Vec(1, 0, 0), Vec(1, 0, 0), Vec(0, 1, 0)},                    // |x| >= |z|: (-y, x, 0)
      {Vec(0, 0.6f, 0.8f), Vec(0, 0.3f, 0.4f), Vec(0, 0.6f, 0.8f), Vec(0, 0.8f, -0.6f)}, // else (0, z, -y)
   };
   // Both rows use a single key, so the repair must also run when nothing was interpolated; the
   // first dir, of length 2, has to come back with length 1.
   for(const auto &d : degenerate)
   {
      keys.orientations.setNum(1);
      keys.orientations[0] = OrientationKey{0, AxisPair{d.dir, d.perp}};
      ASSERT_TRUE(keys.sampleOrientation(Params(false, true, 1, 0), orn));
      EXPECT_NEAR((orn.dir - d.dirOut).length(), 0, 1e-6f);
      EXPECT_NEAR((orn.perp - d.perpOut).length(), 0, 1e-6f);
   }
}
