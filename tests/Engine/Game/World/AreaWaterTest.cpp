// An area's water records from the rivers and lakes crossing it: none, one river body, one lake body,
// a second call, and the sea level drowning the river.
#include "WorldFixture.h"

#include "Game/ProcGenWater.h"

#include <bit>

namespace TG {
namespace {

struct AreaWater : WorldFixture::World {
   Memc<WaterMesh> water;

   void river()                             // across area (0, 0) of size 64 at z 32, water level 16.7
   {
      riverGrid({RiverSegment{-10, 32, 80, 32, 6, 6, 20, 20}}, 4);
   }
   void build(Flt sea) { ProcGen::buildAreaWater(water, Vec2i(0, 0), 64, sea, WaterMaterialPtr()); }
   static void CheckRecord(const WaterMesh &w, Byte kind, Flt level)
   {
      EXPECT_EQ(w.flag, kind);
      EXPECT_EQ(std::bit_cast<Flt>(w.value), 100.0f);
      ASSERT_GT(w.base.vtxs(), 0);
      ASSERT_GT(w.base.tris(), 0);
      EXPECT_EQ(w.base.quads(), 0);
      for(Int i = 0; i < w.base.vtxs(); i++) {
         const Vec &p = w.base.pos()[i];
         EXPECT_NEAR(p.y, level, 1e-3) << i;   // y up again: the water level
         EXPECT_TRUE(p.x >= -1 && p.x <= 65 && p.z >= -1 && p.z <= 65) << p.x << "," << p.z;
      }
      for(Int t = 0; t < w.base.tris(); t++)
         for(Int k = 0; k < 3; k++) EXPECT_LT(UInt(w.base.triVtx()[t].c[k]), UInt(w.base.vtxs()));
      EXPECT_NEAR(w.params[4], level, 1e-3);    // the box's centre height
      EXPECT_NEAR(w.params[1], 0, 1e-3);        // flat: no half-height
   }
};

TEST_F(AreaWater, NeitherRiversNorLakesGiveNoRecord)
{
   build(0);
   EXPECT_EQ(water.elms(), 0);
}

TEST_F(AreaWater, RiverGivesOneRecordAndASecondCallTheSame)
{
   river();
   build(0);
   ASSERT_EQ(water.elms(), 1);
   CheckRecord(water[0], ProcGen::WATER_RIVER, 16.7f);
   const Int vtxs = water[0].base.vtxs(), tris = water[0].base.tris();
   // The strip runs along x at z 32 with a half-width of 0.48 * 6 around the centre line.
   EXPECT_NEAR(water[0].params[5], 32, 0.1);
   EXPECT_NEAR(water[0].params[2], 0.48f * 6, 0.1);
   EXPECT_NEAR(water[0].params[0] * 2, 64, 0.5);
   build(0);
   ASSERT_EQ(water.elms(), 1);
   EXPECT_EQ(water[0].base.vtxs(), vtxs);
   EXPECT_EQ(water[0].base.tris(), tris);
}

TEST_F(AreaWater, LakeAddsARecordAndTheSeaDrownsTheRiver)
{
   river();
   WorldFixture::AddLake({{10, 40}, {50, 40}, {50, 60}, {10, 60}}, 30);
   build(0);
   ASSERT_EQ(water.elms(), 2);
   CheckRecord(water[0], ProcGen::WATER_RIVER, 16.7f);
   CheckRecord(water[1], ProcGen::WATER_LAKE, 30);
   EXPECT_NEAR(water[1].params[0], 20, 1e-3); EXPECT_NEAR(water[1].params[3], 30, 1e-3);
   EXPECT_NEAR(water[1].params[2], 10, 1e-3); EXPECT_NEAR(water[1].params[5], 50, 1e-3);
   build(17);                               // above the river's 16.7: only the lake (30 > 17 + 2)
   ASSERT_EQ(water.elms(), 1);
   EXPECT_EQ(water[0].flag, ProcGen::WATER_LAKE);
   build(28);                               // the lake is not 2 above it either
   EXPECT_EQ(water.elms(), 0);
}

} // namespace
} // namespace TG
