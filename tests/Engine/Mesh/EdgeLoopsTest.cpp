// Flagged edges walked into chains and the closed chains clipped into triangles: walking direction and
// corner angles, holes, bridges from an outline to a hole inside it, open paths, and the plane rule for
// blocking points.
#include "MeshTestUtil.h"

#include "Mesh/EdgeChain.h"

#include <cmath>

namespace meshtest {
namespace {

using EdgeLoops = MeshTest;

constexpr Flt Pi = 3.14159265f;

// Positions, then closed loops of consecutive vertex indices; every edge of loop l joins its vertices
// in order and carries flags[l].
void Loops(MeshGeometry &g, const std::vector<Vec> &points, const std::vector<std::vector<Int>> &loops, const std::vector<Byte> &flags, ULong extra = 0)
{
   Int edges = 0;
   for(const auto &l : loops) edges += Int(l.size());
   g.create(Int(points.size()), edges, 0, 0, EDGE_FLAGS | extra);
   for(size_t i = 0; i < points.size(); i++) g.pos()[i] = points[i];
   Int e = 0;
   for(size_t l = 0; l < loops.size(); l++)
      for(size_t i = 0; i < loops[l].size(); i++, e++) {
         g.edgeVtx()[e] = VecI2{{loops[l][i], loops[l][(i + 1) % loops[l].size()]}};
         g.edgeFlags()[e] = flags[l];
      }
}

std::vector<Int> Walk(const EdgeChain &c)
{
   std::vector<Int> out;
   for(MemlNode *n = c.corners.first(); n; n = n->next) out.push_back(CornerOf(n).vertex);
   return out;
}

// Sum of the emitted triangles' signed x-y areas, and of their absolute values.
void Areas(const MeshGeometry &g, Flt &signedSum, Flt &absSum)
{
   signedSum = absSum = 0;
   for(Int t = 0; t < g.tris(); t++) {
      const Int *c = g.triVtx()[t].c;
      const Vec a = g.pos()[c[0]], b = g.pos()[c[1]], d = g.pos()[c[2]];
      const Flt area = ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2;
      signedSum += area;
      absSum += std::fabs(area);
   }
}

const std::vector<Vec> Square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST_F(EdgeLoops, squareOutlineAndHole)
{
   MeshGeometry g;
   Loops(g, Square, {{0, 1, 2, 3}}, {1});
   {
      Meml<EdgeChain> chains;
      g.edgeChains(chains);
      ASSERT_EQ(chains.elms(), 1);
      EdgeChain &c = *chains[0];
      EXPECT_EQ(Walk(c), (std::vector<Int>{0, 3, 2, 1}));
      EXPECT_EQ(c.tag, -1);
      EXPECT_EQ(c.positions, g.pos());
      c.setAngles();
      for(MemlNode *n = c.corners.first(); n; n = n->next) EXPECT_NEAR(CornerOf(n).angle, Pi / 2, 1e-5f);
      EXPECT_FALSE(c.isHole());
      EXPECT_EQ(c.winding, 1);
   }
   g.triangulateEdgeLoops();
   EXPECT_EQ(g.tris(), 2);
   Flt s, a;
   Areas(g, s, a);
   EXPECT_NEAR(a, 1, 1e-5f);
   EXPECT_NEAR(s, -1, 1e-5f);                      // ears keep the clockwise walk

   Loops(g, Square, {{0, 1, 2, 3}}, {2});
   {
      Meml<EdgeChain> chains;
      g.edgeChains(chains);
      ASSERT_EQ(chains.elms(), 1);
      EdgeChain &c = *chains[0];
      EXPECT_EQ(Walk(c), (std::vector<Int>{3, 0, 1, 2}));
      c.setAngles();
      for(MemlNode *n = c.corners.first(); n; n = n->next) EXPECT_NEAR(CornerOf(n).angle, 3 * Pi / 2, 1e-5f);
      EXPECT_TRUE(c.isHole());
   }
   g.triangulateEdgeLoops();
   EXPECT_EQ(g.tris(), 0);
}

TEST_F(EdgeLoops, removeCornerAndEmptyChains)
{
   MeshGeometry g;
   Loops(g, Square, {{0, 1, 2, 3}}, {1}, EDGE_TAG);
   for(Int e = 0; e < 4; e++) g.edgeTag()[e] = 10 + e;
   Meml<EdgeChain> chains;
   chains.New();                                   // replaced
   g.edgeChains(chains);
   ASSERT_EQ(chains.elms(), 1);
   EdgeChain &c = *chains[0];
   EXPECT_EQ(c.tag, 13);                           // the walk starts from the last edge
   c.setAngles();
   c.removeCorner(c.corners.first());              // corner 0 goes: 3 and 1 now see a 45 degree corner
   EXPECT_EQ(Walk(c), (std::vector<Int>{3, 2, 1}));
   EXPECT_NEAR(CornerOf(c.corners.first()).angle, Pi / 4, 1e-5f);
   EXPECT_NEAR(CornerOf(c.corners.last()).angle, Pi / 4, 1e-5f);
   while(c.corners.first()) c.removeCorner(c.corners.first());
   EXPECT_EQ(c.anglesValid, 0);
   EXPECT_EQ(c.winding, 0);
   EXPECT_FALSE(c.isHole());
   c.del();
   EXPECT_EQ(c.tag, 0);
   EXPECT_EQ(c.positions, nullptr);

   // an open path of two edges walks into chains too short to keep
   g.create(3, 2, 0, 0, EDGE_FLAGS);
   for(Int i = 0; i < 3; i++) g.pos()[i] = Vec(Flt(i), Flt(i * i), 0);
   g.edgeVtx()[0] = VecI2{{0, 1}};
   g.edgeVtx()[1] = VecI2{{1, 2}};
   g.edgeFlags()[0] = g.edgeFlags()[1] = 2;
   g.edgeChains(chains);
   EXPECT_EQ(chains.elms(), 0);
}

TEST_F(EdgeLoops, holeBridgedIntoOutline)
{
   // a quadrilateral outline without equal angles around a triangular hole (counterclockwise, flag 2)
   MeshGeometry g;
   Loops(g, {{0, 0, 0}, {10, 0, 0}, {11, 10, 0}, {0, 10, 0}, {2, 2, 0}, {8, 2, 0}, {5, 7, 0}}, {{0, 1, 2, 3}, {4, 5, 6}}, {1, 2},
         TRI_VERTICES | EDGE_TAG);
   for(Int e = 0; e < g.edges(); e++) g.edgeTag()[e] = e;
   g.triangulateEdgeLoops();
   EXPECT_EQ(g.vtxs(), 7);
   EXPECT_EQ(g.edges(), 7);
   EXPECT_TRUE(g.edgeTag() && g.edgeFlags());
   EXPECT_EQ(g.components() & (TRI_ALL | QUAD_ALL), ULong(TRI_VERTICES));
   Flt s, a;
   Areas(g, s, a);
   EXPECT_NEAR(a, 105 - 15, 1e-5f);                // the outline's area minus the hole's
   EXPECT_NEAR(s, -a, 1e-5f);                      // no triangle folds back over another
   EXPECT_EQ(g.tris(), 4 + 3);                     // n + m triangles for a bridged polygon with one hole
}

TEST_F(EdgeLoops, pointsNearTheEarPlaneBlockIt)
{
   // a single clockwise triangle and a loose point inside it at some height
   const struct { Flt z; Int tris; } cases[] = {{0.1f, 1}, {0.05f, 0}, {-0.05f, 0}, {-0.1f, 1}};
   for(const auto &c : cases) {
      MeshGeometry g;
      Loops(g, {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}, {1, 1, c.z}}, {{0, 1, 2}}, {2});
      g.triangulateEdgeLoops();
      EXPECT_EQ(g.tris(), c.tris) << c.z;
   }
}

TEST_F(EdgeLoops, degenerateInputs)
{
   MeshGeometry g;
   g.create(3, 0, 1, 0, 0);                        // no edges: nothing changes
   g.triangulateEdgeLoops();
   EXPECT_EQ(g.tris(), 1);
   // every point at one place, and a zero-length edge beside a flagged loop
   Loops(g, {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, {{0, 1, 2, 3}}, {3});
   g.triangulateEdgeLoops();
   Flt s, a;
   Areas(g, s, a);
   EXPECT_EQ(a, 0);
   Loops(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3, 4}}, {1});
   g.triangulateEdgeLoops();
   // the ear at (0, 0) goes; every later ear has a corner at (1, 1), where the other copy of that point
   // lies on the ear and blocks it in both passes: half the square stays open
   ASSERT_EQ(g.tris(), 1);
   ExpectLinks3(g.triVtx()[0], VecI3{{1, 0, 4}});
   // a point without coordinates neither crashes the point grid nor blocks an ear
   Loops(g, {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}, {NAN, NAN, NAN}}, {{0, 1, 2}}, {2});
   g.triangulateEdgeLoops();
   EXPECT_EQ(g.tris(), 1);
   // an edge naming a vertex that does not exist walks nothing
   Loops(g, Square, {{0, 1, 2, 3}}, {1});
   g.edgeVtx()[2].c[1] = 9;
   Meml<EdgeChain> chains;
   g.edgeChains(chains);
   EXPECT_EQ(chains.elms(), 0);
}

TEST(EdgeLoopsDeath, plainPointerOutputs)
{
   MeshGeometry g;
   Loops(g, Square, {{0, 1, 2, 3}}, {1});
   EdgeChain room[1];
   EXPECT_EXIT(g.edgeChains(MemPtr<EdgeChain>(room, 1)), testing::ExitedWithCode(255), "^'MemPtr\\.clear' does not support PTR mode\n$");
   EXPECT_EXIT(g.edgeChains(MemPtr<EdgeChain>(room, 0)), testing::ExitedWithCode(255), "^'MemPtr\\.New' does not support PTR mode\n$");
}

} // namespace
} // namespace meshtest
