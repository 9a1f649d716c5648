// The world description's lookups: world map samples, lakes, stamps and both forms of the river
// and road grids.
#include "WorldFixture.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

using WorldFixture::AddLake;
using Lookups = WorldFixture::World;

TEST_F(Lookups, WithoutAWorldMapBaseIsZeroAndNoBiome)
{
   // The heights are read along one diagonal and the biomes along the other, far outside a
   // plausible world as well as at its centre.
   for(const Dbl p : {-1e6, -3.5, 0.0, 17.25, 1e6}) {
      EXPECT_EQ(ProcGen::baseHeight(p, -p), 0.0f);
      EXPECT_EQ(ProcGen::biomeAt(p, p), -1);
   }
   // The biome argument stays at its default of -1, so flatMap sets worldMap without touching
   // hasBiomes. A map being present is therefore not enough to get a biome.
   flatMap(100, 5, 0);
   EXPECT_EQ(ProcGen::biomeAt(0, 0), -1) << "a map without biomes";
}

TEST_F(Lookups, WorldMapSamplesBilinearlyAndBiomesByNearestCell)
{
   // 3 x 3 over [-100, 100]^2: row 0 is z = +100, column 0 x = -100
   map.heights.mustCreateMemory(3, 3, IMAGE_F32);
   map.biomes .mustCreateMemory(3, 3, IMAGE_I8);
   for(Int y = 0; y < 3; y++)
      for(Int x = 0; x < 3; x++) {
         // The row is reached by a byte offset of y * pitch before the cast, because a row may be
         // longer than its pixels. A step of 10 per column and 100 per row keeps the image linear,
         // so a blended height can be worked out by hand.
         reinterpret_cast<Flt *>(map.heights.lockData + y * map.heights.pitch)[x] = Flt(x * 10 + y * 100);
         map.biomes.lockData[y * map.biomes.pitch + x] = Byte(x + y * 3);
      }
   map.size = 200;
   map.hasBiomes = true;
   ProcGen::worldMap = &map;
   // Three samples over 200 units lie 100 apart. For (24, 26) the column is (24 + 100) / 100 =
   // 1.24 and the row (100 - 26) / 100 = 0.74, so the height is 12.4 + 74 = 86.4 and the nearest
   // cell is (1, 1), biome 1 + 3 = 4. A tie goes to the higher cell: x = 50 is column 1.5 and
   // gives biome 5.
   const struct { Dbl x, z; Flt height; Int biome; } cases[] = {
      {-100, 100, 0, 0}, {0, 0, 110, 4}, {100, -100, 220, 8}, {50, 0, 115, 5}, {-50, 50, 55, 4},
      {-500, 500, 0, 0}, {500, -500, 220, 8},    // clamped at the edges
      {24, 26, 86.4f, 4}, {26, 24, 88.6f, 4}, {49, 0, 114.9f, 4}, {50.1, 0, 115.01f, 5},
   };
   for(const auto &c : cases) {
      EXPECT_NEAR(ProcGen::baseHeight(c.x, c.z), c.height, 1e-3) << c.x << ", " << c.z;
      EXPECT_EQ(ProcGen::biomeAt(c.x, c.z), c.biome) << c.x << ", " << c.z;
   }
}

TEST_F(Lookups, StampsOverrideStrictlyInsideByMask)
{
   HeightStamp &s = ProcGen::stamps.New();
   s.minX = 10; s.minZ = 20; s.maxX = 12; s.maxZ = 22;
   s.scale = 1; s.width = 3; s.height = 3;
   // Both arrays are row by row, so index 8 is column 2 of row 2. That sample lies at (12, 22),
   // the stamp's maximum corner.
   for(Int i = 0; i < 9; i++) { s.heights.add(50); s.mask.add(255); }
   s.mask[8] = 0;                            // corner (2, 2) does not override
   // The incoming height is 7. At (11.5, 21.5) the four surrounding samples weigh 0.25 each; three
   // give 50 and the masked one falls back to 7, which makes 39.25.
   const struct { Dbl x, z; Flt height; } cases[] = {
      {10, 21, 7}, {12, 21, 7}, {11, 20, 7}, {11, 22, 7}, {9, 21, 7},   // on the border or outside
      {10.5, 20.5, 50}, {11, 21, 50},
      {11.5, 21.5, 0.25f * 7 + 0.75f * 50},   // a quarter of the bilinear weight is the unmasked corner
   };
   for(const auto &c : cases) EXPECT_NEAR(ProcGen::applyStamps(c.x, c.z, 7), c.height, 1e-4) << c.x << ", " << c.z;
}

TEST_F(Lookups, LakesEvenOddShoreAndOverlap)
{
   // A U open towards +z: the notch (x 4..6, z 4..10) is outside.
   AddLake({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}}, 30, 10, 0);
   const LakePolygon &u = ProcGen::lakes[0];
   EXPECT_TRUE (u.contains(2, 8));
   EXPECT_TRUE (u.contains(8, 8));
   EXPECT_TRUE (u.contains(5, 2));
   EXPECT_FALSE(u.contains(5, 8));
   EXPECT_FALSE(u.contains(11, 5));
   Flt level = 0, edge = -1;
   // The notch point lies within the lake's bounding box, so this fails unless the outline itself
   // is tested after the bounds.
   EXPECT_FALSE(ProcGen::lakeAt(5, 8, level, &edge));
   // The nearest shore is the side z = 0, half a unit away.
   ASSERT_TRUE(ProcGen::lakeAt(2, 0.5, level, &edge));
   EXPECT_EQ(level, 30);
   EXPECT_NEAR(edge, 0.5f, 1e-6) << "shore width 0 acts as 1: smoothstep(0.5)";

   ProcGen::lakes[0].shoreWidth = 100;       // acts as 40: a point 2 inside has smoothstep(0.05)
   ASSERT_TRUE(ProcGen::lakeAt(2, 2, level, &edge));
   // The distance 2 over the width 40 gives t = 0.05, and t * t * (3 - 2t) = 0.00725.
   EXPECT_NEAR(edge, 0.05f * 0.05f * (3 - 0.1f), 1e-6);

   // The point (2, 2) is one unit from the sides x = 3 and z = 3 of this square, so with a shore
   // width of 1 it already has the full depth.
   AddLake({{-5, -5}, {3, -5}, {3, 3}, {-5, 3}}, 20, 1, 1);   // later, overlapping at (1..3, 0..3)
   ASSERT_TRUE(ProcGen::lakeAt(2, 2, level));
   EXPECT_EQ(level, 20) << "the later lake";
   // Basins at (2, 2): the U's 30 - smoothstep(0.05) * 10, the second's 20 - 1 * 1 (one unit inside, shore 1)
   EXPECT_NEAR(ProcGen::lakeBasins(2, 2, 100), 19, 1e-5);
   // Basins only lower the ground: 5 is below both 29.9275 and 19, so it comes back as it went in.
   EXPECT_NEAR(ProcGen::lakeBasins(2, 2, 5), 5, 1e-6) << "a lower height stays";
   // (8, 8) is in the right arm of the U alone, 2 units from its nearest side, so the basin is 30
   // - 10 * 0.00725 = 29.9275.
   EXPECT_NEAR(ProcGen::lakeBasins(8, 8, 100), 30 - 10 * (0.05f * 0.05f * (3 - 0.1f)), 1e-4);
}

TEST_F(Lookups, BothGridFormsGiveTheSameSegments)
{
   // 40 segments over a 64 x 64 grid (its top rows of blocks empty) of 10-unit cells from cell (-32, -24); each cell lists the
   // segments whose bounds touch it.
   std::vector<RiverSegment> rs;
   std::vector<RoadSegment> ds;
   for(Int i = 0; i < 40; i++) {
      // The factor 37 scatters the starts over z from -200 to 199 while x advances evenly, so that
      // cells hold differing sets of segments. The highest river bound is 199 + 25 + 11 = 235,
      // which stays below z = 240, where the last row of blocks begins.
      const Flt x = Flt(-300 + i * 15), z = Flt(-200 + (i * 37) % 400);
      rs.push_back(RiverSegment{x, z, x + 40, z + 25, 3, 5, 100, 90});
      ds.push_back(RoadSegment{x, z + 7, x + 30, z - 20, 2, 3});
   }
   RiverNetwork lists, compact;
   RoadNetwork dense, sparse;
   for(RiverNetwork *n : {&lists, &compact}) {
      n->cellSize = 10; n->ox = -32; n->oz = -24; n->w = 64; n->h = 64;
   }
   for(RoadNetwork *n : {&dense, &sparse}) {
      n->cellSize = 10; n->ox = -32; n->oz = -24; n->w = 64; n->h = 64;
   }
   compact.compact = true;
   sparse.sparse = true;
   sparse.blocksPerRow = 4;
   for(Int i = 0; i < 40; i++)
      for(RiverNetwork *n : {&lists, &compact}) {
         n->segments.add(rs[i]);
         n->bankWidths.add(6);
         // The margin of 11 is the wider end, 5, plus the bank width of 6. The cell lists below
         // use the same margin, so bounds and lists agree.
         n->boundsMin.add(Vec2(std::min(rs[i].x0, rs[i].x1) - 11, std::min(rs[i].z0, rs[i].z1) - 11));
         n->boundsMax.add(Vec2(std::max(rs[i].x0, rs[i].x1) + 11, std::max(rs[i].z0, rs[i].z1) + 11));
      }
   for(Int i = 0; i < 40; i++) { dense.segments.add(ds[i]); sparse.segments.add(ds[i]); }
   // The comparisons include equality, so a segment whose bounds end exactly on a cell border is
   // listed on both sides of it. Column 0 starts at x = -320 and row 0 at z = -240.
   auto touches = [](Flt ax, Flt az, Flt bx, Flt bz, Flt r, Int col, Int row) {
      const Flt x0 = Flt((col - 32) * 10), z0 = Flt((row - 24) * 10);
      return std::max(ax, bx) + r >= x0 && std::min(ax, bx) - r <= x0 + 10 && std::max(az, bz) + r >= z0 && std::min(az, bz) - r <= z0 + 10;
   };
   for(Int row = 0; row < 64; row++)
      for(Int col = 0; col < 64; col++) {
         // An entry is made even for a cell that no segment touches, because a cell's lists are
         // found by its position, row * 64 + col.
         Memc<Int> &list = lists.cellLists.New();
         // The offset is taken before the cell's indices are added, so it marks where they start.
         compact.offsets.add(compact.indices.elms());
         dense.offsets.add(dense.indices.elms());
         for(Int i = 0; i < 40; i++) {
            if(touches(rs[i].x0, rs[i].z0, rs[i].x1, rs[i].z1, 11, col, row)) { list.add(i); compact.indices.add(i); }
            if(touches(ds[i].x0, ds[i].z0, ds[i].x1, ds[i].z1, 3, col, row)) dense.indices.add(i);
         }
      }
   // One closing offset lets the last cell end like the others: cell c owns the indices from
   // offsets[c] up to offsets[c + 1].
   compact.offsets.add(compact.indices.elms());
   dense.offsets.add(dense.indices.elms());
   // The sparse blocks: block (bi, bj) holds cells rows 16 bi.., columns 16 bj..; the empty ones get -1.
   for(Int bi = 0; bi < 4; bi++)
      for(Int bj = 0; bj < 4; bj++) {
         RoadBlock block;
         block.base = sparse.indices.elms();
         for(Int slot = 0; slot < 256; slot++) {
            // Offsets are relative to the block's base, which lets them fit 16 bits however long
            // the shared index array grows.
            block.offsets[slot] = UShort(sparse.indices.elms() - block.base);
            // Turns a slot of a block into a cell of the dense grid. With bi = 1, bj = 2 and slot
            // 35, the row is 16 + 2 = 18 and the column 32 + 3 = 35, so c = 18 * 64 + 35 = 1187.
            const Int c = (bi * 16 + slot / 16) * 64 + bj * 16 + slot % 16;
            for(Int k = dense.offsets[c]; k < dense.offsets[c + 1]; k++) sparse.indices.add(dense.indices[k]);
         }
         block.offsets[256] = UShort(sparse.indices.elms() - block.base);
         // The 257th offset is the block's total, so zero means an empty block. The id is read
         // from blocks.elms() before the block is added, which makes it that block's index.
         if(block.offsets[256]) { sparse.blockIds.add(sparse.blocks.elms()); sparse.blocks.add(block); }
         else sparse.blockIds.add(-1);
      }
   // Without an empty block, the -1 entries would not be part of the layout under test.
   ASSERT_TRUE(std::find(sparse.blockIds.data(), sparse.blockIds.data() + 16, -1) != sparse.blockIds.data() + 16) << "the layout has an empty block";

   flatMap(100000, 10, 0);                   // roads count on ground above the sea
   Int rivered = 0, roaded = 0;
   for(Dbl z = -240; z < 240; z += 3.7)
      for(Dbl x = -320; x < 320; x += 4.1) {
         RiverSample a, b;
         ProcGen::rivers = &lists;   ProcGen::riverAt(x, z, a);
         ProcGen::rivers = &compact; ProcGen::riverAt(x, z, b);
         // Exact equality is right here: both forms hold the same segments in the same ascending
         // order, so the arithmetic should not differ even in rounding.
         ASSERT_EQ(a.hit, b.hit);
         ASSERT_EQ(a.bed, b.bed);
         ASSERT_EQ(a.bankFloor, b.bankFloor);
         ASSERT_EQ(a.flow, b.flow);
         rivered += a.hit;
         ProcGen::roadWidthScale = 1.5f;
         Dbl px = 0, pz = 0, qx = 0, qz = 0;
         Flt s0 = 0, s1 = 0;
         ProcGen::roads = &dense;  const Flt w0 = ProcGen::roadAt(x, z, px, pz, s0);
         ProcGen::roads = &sparse; const Flt w1 = ProcGen::roadAt(x, z, qx, qz, s1);
         ASSERT_EQ(w0, w1);
         ASSERT_EQ(px, qx);
         ASSERT_EQ(s0, s1);
         roaded += w0 > 0;
      }
   // Two lookups that found nothing would agree everywhere, so a fair number of points has to hit
   // a river and a road.
   EXPECT_GT(rivered, 100);
   EXPECT_GT(roaded, 100);
}

TEST(SmoothSteps, BetweenAndAtEqualBounds)
{
   // Equal bounds act as a step that is already 1 at the bound. With 0, 4 and 1, t = 0.25 and
   // 0.0625 * 2.5 = 0.15625. Reversed bounds run the other way: for 4, 0 and 3, t = (3 - 4) / (0 -
   // 4) = 0.25 again.
   const struct { Flt a, b, v, out; } cases[] = {
      {2, 2, 2, 1}, {2, 2, 1.9f, 0}, {0, 4, 2, 0.5f}, {0, 4, 1, 0.15625f}, {0, 4, -1, 0}, {0, 4, 9, 1}, {4, 0, 3, 0.15625f},
   };
   for(const auto &c : cases) EXPECT_NEAR(SmoothStepBetween(c.a, c.b, c.v), c.out, 1e-6) << c.a << " " << c.b << " " << c.v;
}

} // namespace
} // namespace TG
