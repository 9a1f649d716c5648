// The planar hull: corner order from the pivot, degenerate point sets, the stack-only scratch and the
// refusal of plain-pointer outputs.
#include "MeshTestUtil.h"

#include "Mesh/ConvexHull.h"

#include <cmath>
#include <limits>
#include <random>

namespace meshtest {
namespace {

std::vector<Vec2> Hull(const std::vector<Vec> &points)
{
   Memc<Vec2> out;
   out.add(Vec2(99, 99));                          // previous content goes
   ConvexHullXZ(out, points.data(), Int(points.size()));
   return std::vector<Vec2>(out.data(), out.data() + out.elms());
}

using ConvexHull = MeshTest;

TEST_F(ConvexHull, cornersAndDegenerateSets)
{
   const struct { const char *name; std::vector<Vec> in; std::vector<Vec2> hull; } cases[] = {
      {"square and centre", {{1, 0, 0}, {0, 5, 1}, {0.5f, 0, 0.5f}, {1, 0, 1}, {0, 0, 0}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
      {"collinear",         {{1, 0, 1}, {0, 0, 0}, {2, 0, 2}}, {{0, 0}, {2, 2}}},
      {"two points",        {{3, 0, 1}, {-1, 0, 4}}, {{-1, 4}, {3, 1}}},
      {"one point",         {{3, 7, 1}}, {{3, 1}}},
      {"repeated twice",    {{2, 0, 2}, {2, 0, 2}}, {{2, 2}, {2, 2}}},
      {"repeated thrice",   {{2, 0, 2}, {2, 0, 2}, {2, 0, 2}}, {{2, 2}, {2, 2}}},
      {"y only differs",    {{0, 0, 0}, {0, 9, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0}, {0, 1}, {1, 0}}},
      {"nothing",           {}, {}},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<Vec2> got = Hull(c.in);
      ASSERT_EQ(got.size(), c.hull.size());
      for(size_t i = 0; i < got.size(); i++) { EXPECT_FLOAT_EQ(got[i].x, c.hull[i].x); EXPECT_FLOAT_EQ(got[i].y, c.hull[i].y); }
   }
}

TEST_F(ConvexHull, popTestAndOrder)
{
   // a right turn keeps last; a left turn and a straight continuation drop it; a nearer straight point keeps it
   EXPECT_FALSE(ConvexHullPopTest({0, 0}, {0, 1}, {1, 1}));
   EXPECT_TRUE (ConvexHullPopTest({0, 0}, {1, 1}, {0, 2}));
   EXPECT_TRUE (ConvexHullPopTest({0, 0}, {1, 1}, {2, 2}));
   EXPECT_FALSE(ConvexHullPopTest({0, 0}, {2, 2}, {1, 1}));
   EXPECT_TRUE (ConvexHullPopTest({0, 0}, {1, 1}, {NAN, 0}));
   const Flt inf = std::numeric_limits<Flt>::infinity();
   EXPECT_LT(CompareHullPoints({0, 0, inf, 0}, {0, 1, inf, 1}), 0); // the pivot first among slope +infinity
   EXPECT_LT(CompareHullPoints({0, 1, inf, 1}, {1, 1, 1, 2}), 0);   // steeper first
   EXPECT_GT(CompareHullPoints({1, 1, 1, 2}, {1, 1, 1, 1}), 0);     // equal slopes: nearer first
   EXPECT_EQ(CompareHullPoints({1, 1, 1, 2}, {1, 1, 1, 2}), 0);
}

// The scratch for 4096 points lives on the stack: while the output grows, nothing beyond what was
// allocated before the call is live.
Int MostLive = 0;
void RecordLive(Ptr) { MostLive = std::max(MostLive, LiveAllocationsNow()); }

TEST_F(ConvexHull, randomPointsInsideWithoutHeap)
{
   std::mt19937 rng(148);
   std::uniform_real_distribution<Flt> d(-100, 100);
   std::vector<Vec> points(4096);
   for(Vec &p : points) p = Vec(d(rng), d(rng), d(rng));
   Memc<Vec2> out;
   out.MemcCore::replaceClass(sizeof(Vec2), RecordLive, nullptr);
   out.reserve(4096);
   const Int before = LiveAllocationsNow();
   MostLive = 0;
   ConvexHullXZ(out, points.data(), Int(points.size()));
   EXPECT_EQ(MostLive, before);
   ASSERT_GE(out.elms(), 3);
   const Vec2 *const h = static_cast<const Vec2 *>(out.data());
   const Int n = out.elms();
   for(Int i = 0; i < n; i++) {                    // clockwise in x-z: every point on the right of or on every edge
      const Vec2 a = h[i], b = h[(i + 1) % n];
      for(const Vec &p : points) ASSERT_LE((b.x - a.x) * (p.z - a.y) - (b.y - a.y) * (p.x - a.x), 1e-3f);
   }
}

TEST(ConvexHullDeath, plainPointerOutputs)
{
   const Vec points[2] = {{0, 0, 0}, {1, 0, 1}};
   Vec2 room[2] = {};
   EXPECT_EXIT(ConvexHullXZ(MemPtr<Vec2>(room, 2), points, 2), testing::ExitedWithCode(255), "^'MemPtr\\.clear' does not support PTR mode\n$");
   EXPECT_EXIT(ConvexHullXZ(MemPtr<Vec2>(room, 0), points, 2), testing::ExitedWithCode(255), "^'MemPtr\\.New' does not support PTR mode\n$");
}

} // namespace
} // namespace meshtest
