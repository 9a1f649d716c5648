// The terrain height over the world description and without one.
#include "WorldFixture.h"

#include "Misc/Noise.h"
#include "Platform/Platform.h"

#include <cfloat>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>

namespace TG {
namespace {

using Terrain = WorldFixture::World;

Flt Ridged(const Flt v) { const Flt a = 1 - std::fabs(v); return 2 * a * a - 1.171f; }

// In a process of its own, which reads TG_PROCGEN_BIOMES first: exits 0 when every height matches.
void FourClassesWithoutBiomes()
{
   // This has to come before the first ProcGen call, since the switch must be in place when it is
   // read.
   Platform::SetEnv("TG_PROCGEN_BIOMES", "0");
   const PerlinNoise noise(1234);
   Int below = 0, wrong = 0;
   for(Int i = 0; i < 400; i++) {
      const Dbl x = -40000 + i * 211.3, z = 31000 - i * 157.9;
      const Flt h = ProcGen::terrainHeight(noise, x, z);
      // Noise of 0 gives 210 and -1 gives 0; anything lower goes under zero, for example -1.1
      // gives -21.
      const Flt expected = (noise.fractal2D(x / 2048, z / 2048, 6, Ridged) * 0.5f + 0.5f) * 420;
      // The comparison is negated instead of written with > so that a NaN height also counts as
      // wrong.
      wrong += !(std::fabs(h - expected) <= 1e-3f);
      below += h < 0;
   }
   Flt w[4];
   ProcGen::classWeights(noise, 5, 5, w);
   wrong += !(w[0] == 0 && w[1] == 1 && w[2] == 0 && w[3] == 0);
   // Success also needs at least one height under zero, or the claim about negative heights would
   // go unchecked. _Exit leaves at once, without running static destructors or exit handlers.
   std::_Exit(wrong == 0 && below > 0 ? 0 : 1);
}

TEST(TerrainFourClasses, WithoutBiomesHeightIsTheRidgedNoiseTimes420AndGoesBelowZero)
{
   const std::string style = GTEST_FLAG_GET(death_test_style);
   // The threadsafe style runs the test binary anew for the child. A plain fork would inherit a
   // switch value that an earlier test had already caused to be read. The former style is restored
   // afterwards for the tests that follow.
   GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process reads the switch
   EXPECT_EXIT(FourClassesWithoutBiomes(), testing::ExitedWithCode(0), "");
   GTEST_FLAG_SET(death_test_style, style);
}

TEST(TerrainFourClasses, WithBiomesWeightsSumToOne)
{
   // With the variable set to 0 class 1 takes the full weight everywhere, and the last expectation
   // could not hold.
   if(const char *v = Platform::GetEnv("TG_PROCGEN_BIOMES")) GTEST_SKIP() << "TG_PROCGEN_BIOMES is set to " << v;
   const PerlinNoise noise(99);
   Int classesSeen[4] = {};
   for(Int i = 0; i < 2000; i++) {
      Flt w[4];
      ProcGen::classWeights(noise, i * 977.0 - 900000, i * 613.0 - 500000, w);
      EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-5);
      Int top = 0;
      // Finds the class with the largest weight; on a tie the lower index stays.
      for(Int k = 1; k < 4; k++) if(w[k] > w[top]) top = k;
      classesSeen[top]++;
   }
   EXPECT_GT(classesSeen[0] + classesSeen[2] + classesSeen[3], 0) << "not only the 420 class";
}

TEST_F(Terrain, BelowSeaIsCappedFourUnderWithTheExcessFoldedBack)
{
   flatMap(100000, -100, 10, 2000);
   const PerlinNoise noise(5);
   Int folded = 0;
   for(Int i = 0; i < 300; i++) {
      const Dbl x = i * 37.1 - 5000, z = 2000 - i * 29.3;
      // The detail is sampled at -z, so the expected value must flip the sign as well. Dropping it
      // would compare against a mirrored landscape.
      const Flt v = -100 + noise.fractal2D(x / 2048, -z / 2048, 6, Ridged) * 2000;   // g = 1: all the detail
      const Flt lim = 6;                                                          // sea - min(110 / 2, 4)
      // Above the limit the excess is folded down at 0.35 of its size: v = 106 is 100 over and
      // becomes 6 - 35 = -29.
      const Flt expected = v > lim ? lim - (v - lim) * 0.35f : v;
      folded += v > lim;
      EXPECT_NEAR(ProcGen::terrainHeight(noise, x, z), expected, 1e-2) << x << ", " << z;
      EXPECT_LE(ProcGen::terrainHeight(noise, x, z), lim);
   }
   // Guards against a run in which no point reached the limit and the folding was never exercised.
   EXPECT_GT(folded, 0);
}

TEST_F(Terrain, RiverCentreLineGetsItsBedBelowTheLevel)
{
   const PerlinNoise noise(5);
   // The bed lies under the level of 50 by the smaller of width and maxDepth: 50 - 5 = 45, 50 - 3
   // = 47, 50 - 18 = 32.
   const struct { Flt width, maxDepth, bed; } cases[] = {{5, 18, 45}, {5, 3, 47}, {30, 18, 32}};
   for(const auto &c : cases) {
      flatMap(10000, 60, 0);
      riverNet = RiverNetwork();
      riverNet.maxDepth = c.maxDepth;
      riverGrid({RiverSegment{0, 0, 100, 0, c.width, c.width, 50, 50}}, 10);
      RiverSample r;
      // The point is on the centre line, where the profile is 1, so the terrain takes the bed
      // height with nothing left of the ground at 60.
      ProcGen::riverAt(50, 0, r);
      EXPECT_TRUE(r.inside);
      EXPECT_FLOAT_EQ(r.bed, c.bed);
      EXPECT_FLOAT_EQ(r.profile, 1);
      EXPECT_FLOAT_EQ(ProcGen::terrainHeight(noise, 50, 0), c.bed) << c.width << " " << c.maxDepth;
   }
   ProcGen::rivers = nullptr;
   EXPECT_FLOAT_EQ(ProcGen::terrainHeight(noise, 50, 0), 60);
}

TEST_F(Terrain, BankZoneRaisesOnlyAboveSeaLevel)
{
   // Water half-width 2, bank 30, level 100; at 12 from the centre: J' = 10, strength smoothstep(1/3),
   // floor 100 - 3 = 97, so the bank floor is 97 * 7/27.
   const Flt floor = 97 * (7.0f / 27);
   const PerlinNoise noise(5);
   // Ground at 10 and 12 is lifted to the floor. Ground at 0 or -10 is not above the sea level of
   // 0 and stays, and ground already higher than the floor is not lowered.
   const struct { Flt base, height; } cases[] = {{10, floor}, {12, floor}, {0, 0}, {-10, -10}, {floor + 5, floor + 5}};
   for(const auto &c : cases) {
      flatMap(10000, c.base, 0);
      riverNet = RiverNetwork();
      riverGrid({RiverSegment{-50, 0, 50, 0, 2, 2, 100, 100}}, 30);
      RiverSample r;
      ProcGen::riverAt(0, 12, r);
      EXPECT_TRUE(r.hit);
      EXPECT_FALSE(r.inside);
      EXPECT_NEAR(r.bankFloor, floor, 1e-4);
      EXPECT_NEAR(ProcGen::terrainHeight(noise, 0, 12), c.height, 1e-4) << c.base;
   }
}

TEST_F(Terrain, BankTableKeepsTheNearestTwentyFour)
{
   // 24 low banks at 2..25 from the point (J' 1..24, level 10) and one high bank (level 1000) listed
   // last: dropped when it is the farthest of 25, kept in place of the farthest when it is nearer.
   const struct { Flt highDistance; Flt floor; } cases[] = {{31, 9.7f}, {25.5f, 9.7f}, {24.5f, 1000 - 0.3f * 23.5f}, {1.5f, 1000 - 0.3f * 0.5f}};
   for(const auto &c : cases) {
      std::vector<RiverSegment> segments;
      for(Int i = 0; i < 24; i++) segments.push_back(RiverSegment{-50, Flt(2 + i), 50, Flt(2 + i), 1, 1, 10, 10});
      // It must be added last: the table then already holds 24 banks, which forces the choice
      // between dropping and replacing.
      segments.push_back(RiverSegment{-50, -c.highDistance, 50, -c.highDistance, 1, 1, 1000, 1000});
      riverNet = RiverNetwork();
      riverGrid(segments, 100);
      RiverSample r;
      ProcGen::riverAt(0, 0, r);
      EXPECT_TRUE(r.hit);
      EXPECT_FALSE(r.inside);
      EXPECT_NEAR(r.bankFloor, c.floor, 1e-3) << c.highDistance;   // strength 1 within 40 of the water
   }
}

TEST_F(Terrain, RoadsFlattenOnlyAboveSeaLevelFullyFromThreeUp)
{
   const PerlinNoise noise(5);
   // The weight is 0 up to 0.5 above the sea, 1 from 3 up, and 0.5 at the midpoint 1.75. There the
   // road sinks the ground by 0.35 * 0.5 = 0.175.
   const struct { Flt base, weight; } cases[] = {{0.4f, 0}, {0.5f, 0}, {1.75f, 0.5f}, {3, 1}, {40, 1}};
   for(const auto &c : cases) {
      flatMap(10000, c.base, 0);
      roadNet = RoadNetwork();
      roadGrid({RoadSegment{-50, 0, 50, 0, 4, 4}}, 1);
      Dbl px = 0, pz = 0;
      Flt surface = 0;
      EXPECT_NEAR(ProcGen::roadAt(10, 0, px, pz, surface), c.weight, 1e-6) << c.base;
      EXPECT_NEAR(ProcGen::terrainHeight(noise, 10, 0), c.base - 0.35f * c.weight, 1e-5) << c.base;
      // px and pz are the nearest point of the centre line, here the queried point itself. Without
      // any weight the outputs are not checked.
      if(c.weight > 0) { EXPECT_EQ(px, 10); EXPECT_EQ(pz, 0); EXPECT_NEAR(surface, c.weight, 1e-6); }
   }
   // Beyond 2.2 widths nothing; between the width and 2.2 widths a partial weight.
   Dbl px, pz;
   Flt surface;
   // The reach is 2.2 * 4 = 8.8, so 8.9 is just outside. The ground is still at 40 from the last
   // case, so height does not reduce the weight.
   EXPECT_EQ(ProcGen::roadAt(10, 8.9, px, pz, surface), 0.0f);
   EXPECT_NEAR(ProcGen::roadAt(10, 6.4, px, pz, surface), 1 - 0.5f, 1e-5);   // (6.4 - 4) / 4.8 = 0.5
   ProcGen::roadWidthScale = 0;
   EXPECT_EQ(ProcGen::roadAt(10, 0, px, pz, surface), 0.0f);
}

TEST_F(Terrain, SameSeedSameHeightsOnFourThreadsAndContinuousAcrossAreas)
{
   flatMap(20000, 40, 0, 30);
   riverGrid({RiverSegment{-300, -100, 400, 200, 6, 10, 45, 38}, RiverSegment{400, 200, 900, 150, 10, 12, 38, 30}}, 25);
   roadGrid({RoadSegment{-500, 300, 600, -200, 3, 3}, RoadSegment{0, -600, 50, 600, 2, 4}}, 1.5f);
   WorldFixture::AddLake({{100, 100}, {300, 120}, {250, 300}, {90, 260}}, 38, 8, 20);
   const PerlinNoise noise(777);
   constexpr Int N = 65;
   std::vector<Flt> reference(N * N);
   // The reference is computed on one thread before the others start: 65 x 65 points, 9.5 apart,
   // from -300 to 308.
   for(Int i = 0; i < N * N; i++) reference[i] = ProcGen::terrainHeight(noise, (i % N) * 9.5 - 300, (i / N) * 9.5 - 300);
   std::vector<std::vector<Flt>> results(4, std::vector<Flt>(N * N));
   std::vector<std::thread> threads;
   for(Int t = 0; t < 4; t++)
      threads.emplace_back([&, t] {
         // Each thread builds its own noise from the seed, so equal seeds are tested along with
         // concurrent calls. Each writes to its own results[t], so no lock is needed; t is
         // captured by value because the loop goes on changing it.
         const PerlinNoise own(777);
         for(Int i = 0; i < N * N; i++) results[t][i] = ProcGen::terrainHeight(own, (i % N) * 9.5 - 300, (i / N) * 9.5 - 300);
      });
   for(std::thread &t : threads) t.join();
   // The vectors are compared exactly, with no tolerance: even a difference in the last bit fails.
   for(Int t = 0; t < 4; t++) EXPECT_EQ(results[t], reference) << t;
   // A border of 64-unit areas crossed in small steps: no jump.
   Flt largest = 0;
   for(Dbl z = -300; z < 300; z += 1.7) {
      // The two samples are 0.002 apart on either side of x = 64, so the limit of 0.05 leaves room
      // for steep ground but not for a step.
      const Flt a = ProcGen::terrainHeight(noise, 64 - 1e-3, z), b = ProcGen::terrainHeight(noise, 64 + 1e-3, z);
      largest = std::max(largest, std::fabs(a - b));
   }
   EXPECT_LT(largest, 0.05f);
}

TEST_F(Terrain, BiomeDetailKindsOverTheBiomeImage)
{
   flatMap(100000, 200, 0, 7, 3);
   ProcGen::useBiomeDetail = true;
   ProcGen::biomeDetails[3] = BiomeDetail{4, 10, 1};   // g = 2
   const PerlinNoise noise(3);
   for(const Dbl x : {-1234.5, 0.0, 777.0}) {
      const Dbl z = x * 0.5 + 10;
      EXPECT_NEAR(ProcGen::terrainHeight(noise, x, z), 200 + noise.fractal2D(2 * x / 2048, -2 * z / 2048, 6, Ridged) * 10, 1e-3);
      // biomeDetail takes z as given, while the terrain height above matches the noise at -z.
      EXPECT_NEAR(ProcGen::biomeDetail(3, noise, x, z), noise.fractal2D(2 * x / 2048, 2 * z / 2048, 6, Ridged) * 10, 1e-4);
      EXPECT_NEAR(ProcGen::biomeDetail(20, noise, x, z), noise.fractal2D(x / 2048, z / 2048, 6, Ridged) * 7, 1e-4) << "outside 0..12: the map's";
      // Kind 1 keeps the amplitude and the doubled frequency but uses plain noise with 3 in place
      // of 6 and no ridging. Kind 4 must be restored, because the next round starts by expecting
      // it.
      ProcGen::biomeDetails[3].kind = 1;
      EXPECT_NEAR(ProcGen::biomeDetail(3, noise, x, z), noise.fractal2D(2 * x / 2048, 2 * z / 2048, 3) * 10, 1e-4);
      ProcGen::biomeDetails[3].kind = 4;
   }
   // kind 5 at the origin: s = fbm(0, 0, 2) * 0.5 = 0 (gradient noise is 0 on lattice points), tri = 0, m = 0
   ProcGen::biomeDetails[3].kind = 5;
   // The expected detail is -0.5 * 1.2 * 10 = -6.
   EXPECT_NEAR(ProcGen::biomeDetail(3, noise, 0, 0), (0 - 0.5f) * 1.2f * 10, 1e-5);
}

} // namespace
} // namespace TG
