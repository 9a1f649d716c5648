// An area's scatter: the cell grid per area size, the sea level and its switch, the built-in hash
// grid (determinism, sea and filter rejections, bounds) and the registered mode's types and bounds.
#include "WorldFixture.h"

#include "Game/ProcGenScatter.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Mesh/Mesh.h"
#include "Platform/Platform.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace TG {
namespace {

Bool RejectAll(Flt, Flt) { return true; }

struct AreaScatter : WorldFixture::World {
   Heightmap hm;

   void TearDown() override
   {
      ProcGen::scatterFilter = nullptr;
      ProcGen::scatterTypes.del();
      World::TearDown();
   }
   void ground(Flt size, Flt height)
   {
      hm.create(9, MaterialPtr());
      for(Int y = 0; y < hm.res(); y++)
         for(Int x = 0; x < hm.res(); x++) reinterpret_cast<Flt *>(hm.heights.lockData + y * hm.heights.pitch)[x] = height / size;
   }
   struct Placed { Flt x, y, z, scale, rotation; Int type; Bool operator==(const Placed &) const = default; };
   std::vector<Placed> run(Int seed, Vec2i key, Flt size, Extent *bounds = nullptr)
   {
      Game::Area::Data data;
      ProcGen::scatterArea(data, seed, key, size, hm);
      std::vector<Placed> out;
      for(Int i = 0; i < data.scatter.elms(); i++) {
         const auto &s = data.scatter[i];
         out.push_back({s.pos.x, s.pos.y, s.pos.z, s.scale, s.rotation, s.type});
      }
      if(bounds) *bounds = data.scatterBounds;
      return out;
   }
};

TEST(ScatterCells, CountAndSizeFollowTheAreaSize)
{
   const struct { Flt size; Int k; Flt c; } cases[] = {{20, 4, 5}, {100, 12, 8.333334f}, {2, 1, 2}, {64, 12, 5.3333335f}, {30, 6, 5}};
   for(const auto &t : cases) {
      Int k; Flt c;
      ProcGen::scatterCells(t.size, k, c);
      EXPECT_EQ(k, t.k) << t.size;
      EXPECT_NEAR(c, t.c, 1e-5) << t.size;
   }
}

// Each in a process of its own, where the sea level is still uncached: exits 0 when it matches.
void SeaLevelIs(const char *env, Flt expected, Bool mapFirst)
{
   if(env) Platform::SetEnv("TG_PROCGEN_SEA", env); else Platform::UnsetEnv("TG_PROCGEN_SEA");
   Bool ok = true;
   if(mapFirst) {                           // the world map wins and leaves nothing cached
      WorldMap map; map.seaLevel = 7;
      ProcGen::worldMap = &map;
      ok = ProcGen::seaLevel() == 7;
      ProcGen::worldMap = nullptr;
   }
   ok = ok && ProcGen::seaLevel() == expected && ProcGen::seaLevel() == expected;
   std::_Exit(ok ? 0 : 1);
}

TEST(SeaLevel, FromTheEnvironmentOrDefaultAndTheWorldMapWins)
{
   const std::string style = GTEST_FLAG_GET(death_test_style);
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(SeaLevelIs("-5", 0, false), testing::ExitedWithCode(0), "");
   EXPECT_EXIT(SeaLevelIs("12.5", 12.5f, false), testing::ExitedWithCode(0), "");
   EXPECT_EXIT(SeaLevelIs("sea", 0, false), testing::ExitedWithCode(0), "");
   EXPECT_EXIT(SeaLevelIs(nullptr, 35, false), testing::ExitedWithCode(0), "");
   EXPECT_EXIT(SeaLevelIs(nullptr, 35, true), testing::ExitedWithCode(0), "");
   GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(AreaScatter, BuiltInIsDeterministicPerSeedAndKey)
{
   if(Platform::GetEnv("TG_PROCGEN_SCATTER")) GTEST_SKIP() << "TG_PROCGEN_SCATTER is set";
   flatMap(100000, 0, 0, 0, 7);             // biome 7: dense trees
   ground(64, 100);
   const std::vector<Placed> a = run(11, {3, -2}, 64);
   ASSERT_GT(a.size(), 50u);
   EXPECT_EQ(run(11, {3, -2}, 64), a);
   Int types[2] = {};
   for(const Placed &p : a) {
      EXPECT_TRUE(p.type == 0 || p.type == 1);
      types[p.type]++;
      EXPECT_TRUE(p.x >= 0 && p.x < 64 && p.z >= 0 && p.z < 64);
      EXPECT_FLOAT_EQ(p.y, 100);
      EXPECT_TRUE(p.rotation >= 0 && p.rotation < 6.2831855f);
      EXPECT_TRUE(p.type == 0 ? p.scale >= 0.8f && p.scale <= 1.5f : p.scale >= 0.5f && p.scale <= 1.2f);
   }
   EXPECT_GT(types[0], types[1]);
   std::vector<Placed> threaded[4];
   std::vector<std::thread> workers;
   for(Int t = 0; t < 4; t++) workers.emplace_back([&, t] { threaded[t] = run(11, {3, -2}, 64); });
   for(auto &w : workers) w.join();
   for(Int t = 0; t < 4; t++) EXPECT_EQ(threaded[t], a) << t;
   // Neighbouring keys and another seed: unrelated placements.
   for(const Vec2i key : {Vec2i(4, -2), Vec2i(3, -1)}) {
      const std::vector<Placed> b = run(11, key, 64);
      Int same = 0;
      for(const Placed &p : b) for(const Placed &q : a) same += p.x == q.x && p.z == q.z;
      EXPECT_LT(same, 3) << key.x << "," << key.y;
   }
   EXPECT_NE(run(12, {3, -2}, 64), a);
}

TEST_F(AreaScatter, BuiltInSeaLevelFilterAndBounds)
{
   if(Platform::GetEnv("TG_PROCGEN_SCATTER")) GTEST_SKIP() << "TG_PROCGEN_SCATTER is set";
   flatMap(100000, 0, 10, 0, 9);
   ground(64, 10.5f);                       // exactly sea level + 0.5: kept
   Extent box;
   const std::vector<Placed> kept = run(5, {0, 0}, 64, &box);
   ASSERT_FALSE(kept.empty());
   Flt lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
   for(const Placed &p : kept) {
      const Flt v[3] = {p.x, p.y, p.z};
      for(Int i = 0; i < 3; i++) { lo[i] = std::min(lo[i], v[i]); hi[i] = std::max(hi[i], v[i]); }
   }
   const Flt c = 64 * 0.083333336f;
   EXPECT_NEAR(box.ext.x, (hi[0] - lo[0]) / 2 + c, 1e-4);
   EXPECT_NEAR(box.pos.x, (hi[0] + lo[0]) / 2, 1e-4);
   EXPECT_NEAR(box.ext.y, (24 + 2) / 2.0f, 1e-4);     // every height 10.5: from 8.5 to 34.5
   EXPECT_NEAR(box.pos.y, 21.5f, 1e-4);
   EXPECT_NEAR(box.ext.z, (hi[2] - lo[2]) / 2 + c, 1e-4);

   ground(64, 10.49f);                      // just below: nothing
   EXPECT_TRUE(run(5, {0, 0}, 64, &box).empty());
   EXPECT_EQ(box.ext.x, 0); EXPECT_EQ(box.pos.y, 0);

   ground(64, 50);
   ProcGen::scatterFilter = RejectAll;
   EXPECT_TRUE(run(5, {0, 0}, 64, &box).empty());
   EXPECT_TRUE(box.ext.x == 0 && box.ext.y == 0 && box.ext.z == 0 && box.pos.x == 0 && box.pos.y == 0 && box.pos.z == 0);
}

TEST_F(AreaScatter, RegisteredTypesAndBounds)
{
   if(Platform::GetEnv("TG_PROCGEN_SCATTER")) GTEST_SKIP() << "TG_PROCGEN_SCATTER is set";
   flatMap(100000, 0, 0, 0, 2);
   Mesh known, unknown;
   unknown.center = Vec(0, 10, 0); unknown.ext = Vec(1, 30, 1);   // top 40 per unit of scale
   ProcGen::useBiomeScatter = true;
   ProcGen::biomeScatter[2].add(ScatterEntry{&unknown, 0, 1, 1, 1});
   ProcGen::scatterTypes.add(&known);
   ground(64, 20);
   Extent box;
   std::vector<Placed> got = run(3, {1, 1}, 64, &box);
   ASSERT_FALSE(got.empty());
   Flt loY = 1e9f, hiY = -1e9f;
   for(const Placed &p : got) { EXPECT_EQ(p.type, 255); loY = std::min(loY, p.y); hiY = std::max(hiY, p.y); }
   EXPECT_NEAR(box.ext.y * 2, (hiY + 42) - (loY - 2), 1e-3);      // top 40 at scale 1, + 2 beats 24
   ProcGen::scatterTypes.add(&unknown);
   got = run(3, {1, 1}, 64);
   for(const Placed &p : got) EXPECT_EQ(p.type, 1);
   ProcGen::scatterFilter = RejectAll;
   EXPECT_TRUE(run(3, {1, 1}, 64, &box).empty());
   EXPECT_TRUE(box.ext.x == 0 && box.ext.y == 0 && box.pos.x == 0 && box.pos.z == 0);
}

} // namespace
} // namespace TG
