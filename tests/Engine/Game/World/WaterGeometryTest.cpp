// River strips and lake quads of a rectangle.
#include "WorldFixture.h"

#include <cfloat>

namespace TG {
namespace {

using Water = WorldFixture::World;
using WorldFixture::AddLake;

// A centre line alone: the widths and levels play no part in the clip.
RiverSegment Seg(Flt x0, Flt z0, Flt x1, Flt z1) { return {x0, z0, x1, z1, 0, 0, 0, 0}; }

// t0 and t1 are fractions along the segment between which it lies inside the rectangle. Each axis
// gives an interval and the result is their overlap. From (0, 11) to (11, 0), x fits up to 5/11
// but z only from 6/11, so nothing remains. An axis with a zero component cannot be divided by and
// simply passes or fails as a whole.
TEST(RiverClip, SlabsPerAxis)
{
   const struct { RiverSegment s; Dbl minX, minZ, maxX, maxZ; Bool in; Flt t0, t1; const char *what; } cases[] = {
      {Seg(0, 0, 10, 0), 2, -1, 8, 1, true, 0.2f, 0.8f, "zero z component inside the z bounds"},
      {Seg(10, 0, 0, 0), 2, -1, 8, 1, true, 0.2f, 0.8f, "reversed"},
      {Seg(0, 5, 10, 5), 2, -1, 8, 1, false, 0, 0, "zero z component outside"},
      {Seg(5, -10, 5, 10), 0, -5, 10, 5, true, 0.25f, 0.75f, "zero x component inside"},
      {Seg(20, -10, 20, 10), 0, -5, 10, 5, false, 0, 0, "zero x component outside"},
      {Seg(0, 1, 10, 1), 2, -1, 8, 1, true, 0.2f, 0.8f, "along the border"},
      {Seg(-5, 0, 0, 0), 0, -1, 8, 1, false, 0, 0, "touching with its end only"},
      {Seg(3, 0, 4, 0), 0, -1, 8, 1, true, 0, 1, "wholly inside"},
      {Seg(0, 11, 11, 0), 0, 0, 5, 5, false, 0, 0, "past the corner"},
      {Seg(20, 20, 30, 30), 0, 0, 5, 5, false, 0, 0, "missing the rectangle"},
   };
   for(const auto &c : cases) {
      Flt t0 = -1, t1 = -1;
      ASSERT_EQ(c.s.clipToRect(c.minX, c.minZ, c.maxX, c.maxZ, t0, t1), c.in) << c.what;
      // On a miss t0 and t1 are not checked, so callers should not rely on their values.
      if(!c.in) continue;
      EXPECT_NEAR(t0, c.t0, 1e-6) << c.what;
      EXPECT_NEAR(t1, c.t1, 1e-6) << c.what;
   }
}

TEST_F(Water, LevelAlongASegment)
{
   // The width is interpolated: 0 at 0.25, 0.4 at 0.3 and 6 at the end. Water stands below the
   // level by 0.55 of the depth, which is the width capped by the maximum depth. Where there is no
   // water the result is -FLT_MAX, which fails any comparison with a minimum height.
   const RiverSegment s{0, 0, 100, 0, -2, 6, 20, 10};   // width -2 .. 6
   EXPECT_EQ(s.waterLevelAt(0), -FLT_MAX);
   EXPECT_EQ(s.waterLevelAt(0.25f), -FLT_MAX) << "width 0";
   EXPECT_EQ(s.waterLevelAt(0.3f), -FLT_MAX) << "width 0.4: too shallow";
   EXPECT_NEAR(s.waterLevelAt(1), 10 - 0.55f * 6, 1e-5);
   const RiverSegment wide{0, 0, 100, 0, 30, 30, 20, 20};
   EXPECT_NEAR(wide.waterLevelAt(0.5f), 20 - 0.55f * 18, 1e-5) << "no network: depth 18 at most";
   riverNet.maxDepth = 3;
   ProcGen::rivers = &riverNet;
   // The network's maxDepth replaces the default 18, so the water rises to 20 - 1.65 = 18.35.
   EXPECT_NEAR(wide.waterLevelAt(0.5f), 20 - 0.55f * 3, 1e-5);
}

TEST_F(Water, RiverStripsAboveTheMinimumCutWhereTheyCrossIt)
{
   // Levels 20 down to 0 over x 0..100, half-width 2: water at 20 - 20t - 1.1. Listed in all four cells.
   riverGrid({RiverSegment{0, 0, 100, 0, 2, 2, 20, 0}, RiverSegment{0, 5, 100, 5, 2, 2, 10, 10}}, 5);
   Memc<RiverWaterVertex> v;
   Memc<Vec2i> e;
   // Water has to be more than 0.05 above the minimum: 8.85 + 0.05 = 8.9. The second segment's
   // water, 10 - 1.1, just equals that and is left out.
   ASSERT_EQ(ProcGen::gatherRiverWater(-10, -10, 200, 10, 8.85f, v, e), 1) << "each segment once; the second lies at 8.9";
   ASSERT_EQ(v.elms(), 2);
   EXPECT_EQ(e[0].x, 0); EXPECT_EQ(e[0].y, 1);
   // Vertices are relative to the rectangle's corner at (-10, -10), so the segment's start at the
   // origin becomes (10, 10).
   EXPECT_NEAR(v[0].x, 10, 1e-4);   EXPECT_NEAR(v[0].z, 10, 1e-4);
   EXPECT_NEAR(v[0].level, 18.9f, 1e-4);
   EXPECT_NEAR(v[0].halfWidth, 0.96f, 1e-6);
   // The water is 18.9 - 20t, which reaches 8.9 at t = 0.5, hence x = 50 before the corner offset.
   EXPECT_NEAR(v[1].x, 50 + 10, 1e-3) << "cut at the level 8.9";
   EXPECT_NEAR(v[1].level, 8.9f, 1e-3);

   ASSERT_EQ(ProcGen::gatherRiverWater(-10, -10, 40, 10, 8.85f, v, e), 1);
   // At x = 40 the water is still at 10.9, above the cut, so here the rectangle ends the strip.
   EXPECT_NEAR(v[1].x, 40 + 10, 1e-3) << "clipped at the rectangle";
   EXPECT_EQ(ProcGen::gatherRiverWater(150, -10, 200, 10, 8.85f, v, e), 0);
   // The arrays still held the previous strip; a call that finds nothing must leave them empty.
   EXPECT_EQ(v.elms(), 0);
   ProcGen::rivers = nullptr;
   EXPECT_EQ(ProcGen::gatherRiverWater(-10, -10, 200, 10, 0, v, e), 0);
}

TEST_F(Water, RiverInsideALakeShowsOnlyWellAboveIt)
{
   riverGrid({RiverSegment{0, 0, 100, 0, 2, 2, 20, 0}}, 5);
   // The river's start is at 18.9. A lead of 0.2 over the lake hides it, as does a lake above it
   // at 25, while a lead of 0.4 shows it. A hidden start still leaves the far end's vertex without
   // an edge, so strips must be drawn from the edges, not from the vertex count.
   const struct { Flt lakeLevel; Int vertices, edges; } cases[] = {{18.7f, 1, 0}, {18.5f, 2, 1}, {25, 1, 0}};
   for(const auto &c : cases) {
      // Clearing the list keeps the lake of the previous case from hiding the river too.
      ProcGen::lakes.del();
      AddLake({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, c.lakeLevel);   // around the start, water 18.9 there
      Memc<RiverWaterVertex> v;
      Memc<Vec2i> e;
      EXPECT_EQ(ProcGen::gatherRiverWater(-10, -10, 200, 10, 8.85f, v, e), c.edges) << c.lakeLevel;
      EXPECT_EQ(v.elms(), c.vertices) << c.lakeLevel;
   }
}

TEST_F(Water, LakeQuadsOfTheRelevantLakes)
{
   Memc<Vec> v;
   Memc<Int> sizes;
   EXPECT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 0);
   // The slanted side runs along x + z = 38, while the rectangle's nearest corner has a sum of 20.
   // At level 40 the lake is high enough, so only its outline can exclude it.
   AddLake({{8, 30}, {30, 8}, {30, 30}}, 40);            // bounds overlap the corner, the outline misses it
   EXPECT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 0);
   AddLake({{5, 5}, {20, 5}, {20, 20}, {5, 20}}, 12);    // only 2 above the minimum
   EXPECT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 0);
   // Index 1 is the second lake added; the triangle before it stays in the list. Being 2 above the
   // minimum was too little, 2.5 is enough.
   ProcGen::lakes[1].level = 12.5f;
   ASSERT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 1);
   ASSERT_EQ(v.elms(), 4);
   EXPECT_EQ(sizes[0], 4);
   // The outline is cut to 5..10 on both axes, with the lake level as y. The corners come out with
   // z advancing first, opposite to the order in which the lake was given.
   const Flt expected[4][3] = {{5, 12.5f, 5}, {5, 12.5f, 10}, {10, 12.5f, 10}, {10, 12.5f, 5}};
   for(Int i = 0; i < 4; i++) {
      EXPECT_EQ(v[i].x, expected[i][0]); EXPECT_EQ(v[i].y, expected[i][1]); EXPECT_EQ(v[i].z, expected[i][2]);
   }
   // A lake around the whole rectangle: found by the centre, cut to the rectangle, relative to its corner.
   AddLake({{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, 30);
   ASSERT_EQ(ProcGen::gatherLakeWater(1000, 1000, 1010, 1010, 10, v, sizes), 0);
   // No lake corner lies in this 8 x 4 rectangle and no shore crosses it, so testing corners or
   // edges alone would miss the lake.
   ASSERT_EQ(ProcGen::gatherLakeWater(50, 60, 58, 64, 10, v, sizes), 1);
   EXPECT_EQ(v[0].x, 0); EXPECT_EQ(v[0].z, 0); EXPECT_EQ(v[2].x, 8); EXPECT_EQ(v[2].z, 4); EXPECT_EQ(v[0].y, 30);
   ASSERT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 2);
   EXPECT_EQ(v[0].y, 30) << "the last lake first";
   // The vertices of all lakes share one array, four for each of these two, so the second lake
   // starts at index 4. In general the offsets follow from adding up sizes.
   EXPECT_EQ(v[4].y, 12.5f);
   // Touching the rectangle along an edge only: relevant, but no area.
   ProcGen::lakes.del();
   AddLake({{10, 0}, {20, 0}, {20, 10}, {10, 10}}, 30);
   EXPECT_EQ(ProcGen::gatherLakeWater(0, 0, 10, 10, 10, v, sizes), 0);
}

} // namespace
} // namespace TG
