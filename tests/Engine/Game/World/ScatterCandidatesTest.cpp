// Scatter candidates of one area: the grid per area size, the hash per cell, the entry choice and
// the rejections.
#include "WorldFixture.h"

#include "Mesh/Heightmap/Heightmap.h"

#include <cmath>
#include <vector>

namespace TG {
namespace {

// The fixture fills the scatter table of the biome that flatMap lays down, and each test then asks
// scatterCandidates for one area through run. The two mesh pointers are made-up addresses, used as
// identities to compare; dereferencing one would crash.
struct Scatter : WorldFixture::World {
   Heightmap hm;
   Mesh *const tree = reinterpret_cast<Mesh *>(0x1000), *const rock = reinterpret_cast<Mesh *>(0x2000);

   void SetUp() override
   {
      // The last argument is the biome, and it must match the index into biomeScatter in entries.
      // The ground at 10 lies well above the sea at -50.
      flatMap(100000, 10, -50, 0, 2);
      ProcGen::useBiomeScatter = true;
      // The weights add up to 1.3. A cell is kept when its hash fraction, which is below 1, is
      // under the sum, so no cell is dropped by chance.
      entries(0.6f, 0.7f);
   }
   void entries(Flt treeWeight, Flt rockWeight)
   {
      Memc<ScatterEntry> &e = ProcGen::biomeScatter[2];
      e.clear();
      e.add(ScatterEntry{tree, 0, treeWeight, 1, 2});
      e.add(ScatterEntry{rock, 0, rockWeight, 0.5f, 0.75f});
   }
   void ground(Flt size, Flt height)          // the area's heightmap at one height
   {
      hm.create(9, MaterialPtr());
      // Heights are stored in units of the area size: height 10 in an area of size 5 is stored as
      // 2. The pitch is added before the cast to Flt, so it counts in lockData's units, not in
      // floats.
      for(Int y = 0; y < hm.res(); y++)
         for(Int x = 0; x < hm.res(); x++) reinterpret_cast<Flt *>(hm.heights.lockData + y * hm.heights.pitch)[x] = height / size;
   }
   std::vector<ScatterCandidate> run(Int seed, Int cx, Int cz, Flt size, Flt minHeight = 0)
   {
      Memc<ScatterCandidate> out;
      ProcGen::scatterCandidates(out, seed, cx, cz, size, hm, minHeight);
      return std::vector<ScatterCandidate>(out.data(), out.data() + out.elms());
   }
   // Mixes 32 bits with wrapping unsigned arithmetic. It is spelled out here so that the expected
   // values do not come from the code under test. 0 maps to 0.
   static UInt LowBias(UInt v) { v ^= v >> 16; v *= 0x7feb352du; v ^= v >> 15; v *= 0x846ca68bu; v ^= v >> 16; return v; }
};

TEST_F(Scatter, GridCellsPerAreaSizeAndEveryCellKeptAtFullWeight)
{
   // The grid has size / 5 cells a side, rounded and held within 1 to 12: 7.4 gives 1.48 and so 1,
   // 7.5 gives 1.5 and so 2, 300 gives 60 and so 12.
   const struct { Flt size; Int n; } cases[] = {{5, 1}, {7.4f, 1}, {7.5f, 2}, {20, 4}, {57.4f, 11}, {57.5f, 12}, {300, 12}};
   for(const auto &c : cases) {
      ground(c.size, 10);
      const std::vector<ScatterCandidate> out = run(11, 1, 1, c.size);
      ASSERT_EQ(Int(out.size()), c.n * c.n) << c.size;
      const Flt cell = c.size / c.n;
      for(Int i = 0; i < Int(out.size()); i++) {      // rows from the last, columns from the last within a row
         // For n = 4, candidate 0 belongs to row 3, column 3, and candidate 5 to row 2, column 2.
         // This mapping holds only while no cell is rejected.
         const Int r = c.n - 1 - i / c.n, col = c.n - 1 - i % c.n;
         EXPECT_GE(out[i].x, col * cell); EXPECT_LT(out[i].x, (col + 1) * cell);
         EXPECT_GE(out[i].z, r * cell);   EXPECT_LT(out[i].z, (r + 1) * cell);
         EXPECT_NEAR(out[i].height, 10, 1e-4);
         EXPECT_GE(out[i].rotation, 0); EXPECT_LT(out[i].rotation, 6.2832f);
         ASSERT_TRUE(out[i].object == tree || out[i].object == rock);
         if(out[i].object == tree) { EXPECT_GE(out[i].scale, 1); EXPECT_LE(out[i].scale, 2); }
         else { EXPECT_GE(out[i].scale, 0.5f); EXPECT_LE(out[i].scale, 0.75f); }
      }
   }
}

TEST_F(Scatter, HashOfTheCellDecidesKeepPositionAndEntry)
{
   // One cell per area (size 5): t = cx * 73856093 ^ cz * 19349663 ^ seed * 2654435761.
   entries(0.2f, 0.3f);                         // sum 0.5: about half the areas get their one candidate
   ground(5, 10);
   Int kept = 0;
   for(Int cx = -20; cx < 20; cx++) {
      // Both coordinates vary and both go negative. The conversion to UInt wraps modulo 2^32, so
      // negative areas hash like the others.
      const Int cz = 3 - cx, seed = 77;
      const UInt u = LowBias(UInt(cx) * 73856093u ^ UInt(cz) * 19349663u ^ UInt(seed) * 2654435761u);
      // The low 24 bits over 2^24 give a fraction from 0 up to but excluding 1. Each k is a
      // separate draw from the same cell hash: 1 for x, 2 for z, 3 for the entry.
      auto rnd = [u](UInt k) { return Flt(LowBias(u + k) & 0xffffff) / 16777216.0f; };
      const std::vector<ScatterCandidate> out = run(seed, cx, cz, 5);
      // The keep decision takes u itself, without a further mixing round.
      const Bool keep = Flt(u & 0xffffff) / 16777216.0f < 0.5f;
      ASSERT_EQ(Int(out.size()), keep ? 1 : 0) << cx;
      if(!keep) continue;
      kept++;
      EXPECT_FLOAT_EQ(out[0].x, rnd(1) * 5);
      EXPECT_FLOAT_EQ(out[0].z, rnd(2) * 5);
      // The draw is scaled by the weight sum: 0.5 becomes 0.25, below rock's 0.3, and picks rock;
      // 0.8 becomes 0.4 and picks tree. Reordering the table would therefore change the choices.
      EXPECT_EQ(out[0].object, rnd(3) * 0.5f < 0.3f ? rock : tree) << "the last entry's weight is counted first";
      // The factor is 2 pi / 2^24, so the 24 bits span one full turn.
      EXPECT_FLOAT_EQ(out[0].rotation, Flt(LowBias(u + 5) & 0xffffff) * 3.7450704e-7f);
   }
   // About 20 of the 40 areas should keep their candidate. The wide bounds make sure that both
   // branches above were taken.
   EXPECT_GT(kept, 5);
   EXPECT_LT(kept, 35);
}

TEST_F(Scatter, SameInputsSameCandidatesNeighboursUnrelated)
{
   ground(64, 10);
   entries(0.3f, 0.2f);
   const std::vector<ScatterCandidate> a = run(5, 3, 4, 64), b = run(5, 3, 4, 64), c = run(5, 4, 4, 64), d = run(6, 3, 4, 64);
   // Size 64 reaches the cap of 12 x 12 cells, and a weight sum of 0.5 keeps about 72 of the 144.
   ASSERT_GT(a.size(), 20u);
   ASSERT_EQ(a.size(), b.size());
   for(Int i = 0; i < Int(a.size()); i++) {
      EXPECT_EQ(a[i].x, b[i].x); EXPECT_EQ(a[i].z, b[i].z); EXPECT_EQ(a[i].scale, b[i].scale);
      EXPECT_EQ(a[i].rotation, b[i].rotation); EXPECT_EQ(a[i].object, b[i].object);
   }
   for(const std::vector<ScatterCandidate> *other : {&c, &d}) {
      // Positions are relative to the area, so equal x values in different areas would betray a
      // repeated pattern. One or two chance matches are tolerated.
      Int same = 0;
      for(std::size_t i = 0; i < std::min(a.size(), other->size()); i++) same += a[i].x == (*other)[i].x;
      EXPECT_LT(same, 3);
   }
}

TEST_F(Scatter, NothingWithoutATableOrABiome)
{
   ground(32, 10);
   // A control run: the same call yields candidates, so each later zero comes from the one
   // condition changed before it.
   EXPECT_GT(run(1, 0, 0, 32).size(), 0u);
   ProcGen::useBiomeScatter = false;
   EXPECT_EQ(run(1, 0, 0, 32).size(), 0u);
   ProcGen::useBiomeScatter = true;
   EXPECT_EQ(run(1, 0, 0, 0).size(), 0u);
   map.biomes.lockData[0] = map.biomes.lockData[1] = 13;
   map.biomes.lockData[map.biomes.pitch] = map.biomes.lockData[map.biomes.pitch + 1] = 13;
   EXPECT_EQ(run(1, 0, 0, 32).size(), 0u) << "biome 13";
   // The valid biome is put back, otherwise the next two checks would pass because of biome 13 and
   // not because of the table.
   map.biomes.lockData[0] = map.biomes.lockData[1] = 2;
   map.biomes.lockData[map.biomes.pitch] = map.biomes.lockData[map.biomes.pitch + 1] = 2;
   entries(0, 0);
   EXPECT_EQ(run(1, 0, 0, 32).size(), 0u) << "weights summing to 0";
   ProcGen::biomeScatter[2].del();
   EXPECT_EQ(run(1, 0, 0, 32).size(), 0u) << "an empty table";
}

TEST_F(Scatter, SlopeRoadRiverAndHeightRejections)
{
   // Size 32: 6 x 6 cells. Base heights rising along x by `gradient` per unit: the slope is the gradient.
   const struct { Flt gradient; Bool kept; } slopes[] = {{0.5f, true}, {0.7f, false}};
   for(const auto &s : slopes) {
      map.heights.mustCreateMemory(2, 1, IMAGE_F32);
      reinterpret_cast<Flt *>(map.heights.lockData)[0] = 0;
      reinterpret_cast<Flt *>(map.heights.lockData)[1] = Flt(s.gradient * map.size);
      // The area's own heightmap stays flat at 10, so a rejection here can only come from the
      // slope of the base heights.
      ground(32, 10);
      EXPECT_EQ(Int(run(1, 0, 0, 32).size()), s.kept ? 36 : 0) << s.gradient;
   }
   // The loop leaves the steep 0.7 map behind, which would reject every candidate below.
   flatMap(100000, 10, -50, 0, 2);
   ground(32, 10);
   // The threshold is 9.4 + 0.5 = 9.9, under the ground at 10; with 9.6 it is 10.1 and nothing
   // remains.
   EXPECT_EQ(run(1, 0, 0, 32, 9.4f).size(), 36u);
   EXPECT_EQ(run(1, 0, 0, 32, 9.6f).size(), 0u) << "below minHeight + 0.5";

   roadGrid({RoadSegment{-10, 16, 50, 16, 4, 4}}, 1);
   const std::vector<ScatterCandidate> roadSide = run(1, 0, 0, 32);
   EXPECT_LT(roadSide.size(), 36u);
   for(Int i = 0; i < Int(roadSide.size()); i++) EXPECT_GT(std::fabs(roadSide[i].z - 16), 4) << "kept off the road";
   // The road is taken away so that the drop in the next count is the river's doing.
   ProcGen::roads = nullptr;

   riverGrid({RiverSegment{16, -10, 16, 50, 6, 6, 20, 20}}, 5);
   const std::vector<ScatterCandidate> riverSide = run(1, 0, 0, 32);
   EXPECT_LT(riverSide.size(), 36u);
   for(Int i = 0; i < Int(riverSide.size()); i++) EXPECT_GT(std::fabs(riverSide[i].x - 16), 3) << "kept out of the flowing water";
}

} // namespace
} // namespace TG
