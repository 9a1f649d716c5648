// Bands along edge networks: corners and texture coordinates of one edge, shared corners along a chain,
// miters and their cap, junction fans, the downhill shortening of distances and edges stored against the
// walk, and colours.
#include "MeshTestUtil.h"

#include <cmath>

namespace meshtest {
namespace {

using Ribbons = MeshTest;

// Builds a network with edges and no faces. create sets all the counts anew, so a test can refill
// the same geometry after an earlier run has turned it into bands. Values of the extra components
// are left for the caller to set.
void Network(MeshGeometry &g, const std::vector<Vec> &points, const std::vector<VecI2> &edges, ULong extra = 0)
{
   g.create(Int(points.size()), Int(edges.size()), 0, 0, extra);
   for(size_t i = 0; i < points.size(); i++) g.pos()[i] = points[i];
   for(size_t i = 0; i < edges.size(); i++) g.edgeVtx()[i] = edges[i];
}

// The vertex at a position (x-y), -1 when none.
Int At(const MeshGeometry &g, Flt x, Flt y)
{
   // Takes the first match and ignores z, so it suits only flat networks where corners do not lie
   // above each other.
   for(Int i = 0; i < g.vtxs(); i++) if(std::fabs(g.pos()[i].x - x) < 1e-4f && std::fabs(g.pos()[i].y - y) < 1e-4f) return i;
   return -1;
}

TEST_F(Ribbons, singleEdgeQuad)
{
   MeshGeometry g;
   // TRI_VERTICES is asked for without any triangles, to show that the result keeps neither it nor
   // the scalar and edge components.
   Network(g, {{0, 0, 0}, {10, 0, 0}}, {{{0, 1}}}, VERTEX_SCALAR | TRI_VERTICES);
   g.scalar()[0] = g.scalar()[1] = 1;
   g.edgesToRibbons();
   EXPECT_EQ(g.components(), ULong(VERTEX_POSITION | VERTEX_UV0 | QUAD_VERTICES));
   EXPECT_EQ(g.edges(), 0);
   EXPECT_EQ(g.tris(), 0);
   ASSERT_EQ(g.quads(), 1);
   ASSERT_EQ(g.vtxs(), 4);
   // Corners run along the left side and back along the right, clockwise seen from +z. u is the
   // signed offset from the edge, negative on the left, and v is the distance walked.
   const struct { Vec pos; Vec2 uv; } want[4] = {{{0, 1, 0}, {-1, 0}}, {{10, 1, 0}, {-1, 10}}, {{10, -1, 0}, {1, 10}}, {{0, -1, 0}, {1, 0}}};
   for(Int k = 0; k < 4; k++) {
      const Int v = g.quadVtx()[0].c[k];
      ExpectNear(g.pos()[v], want[k].pos);
      EXPECT_NEAR(g.uv(0)[v].x, want[k].uv.x, 1e-5f);
      EXPECT_NEAR(g.uv(0)[v].y, want[k].uv.y, 1e-5f);
   }
}

TEST_F(Ribbons, chainsShareCornersAndMitreBends)
{
   MeshGeometry g;                                 // no VERTEX_SCALAR: half-width 1
   Network(g, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {{{0, 1}}, {{1, 2}}});
   g.edgesToRibbons();
   // Two separate quads would have eight corners. The two at the middle vertex are shared, which
   // leaves six.
   EXPECT_EQ(g.vtxs(), 6);
   EXPECT_EQ(g.quads(), 2);
   EXPECT_EQ(g.tris(), 0);
   // At gives -1 when nothing matches, so this must stop the test before the result is used as an
   // index.
   ASSERT_GE(At(g, 10, 1), 0);
   EXPECT_NEAR(g.uv(0)[At(g, 10, 1)].y, 10, 1e-5f);

   // a right-angle bend at (10, 0): inner corner (9, 1), outer (11, -1), both 1.4142 from the vertex
   Network(g, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{{0, 1}}, {{1, 2}}});
   g.edgesToRibbons();
   EXPECT_EQ(g.vtxs(), 6);
   ASSERT_GE(At(g, 9, 1), 0);
   ASSERT_GE(At(g, 11, -1), 0);
   // u holds the corner's real distance from the vertex, 1 / sin(45 degrees) = 1.4142, and not the
   // half-width of 1.
   EXPECT_NEAR(g.uv(0)[At(g, 9, 1)].x, -1.4142135f, 1e-4f);
   EXPECT_NEAR(g.uv(0)[At(g, 11, -1)].x, 1.4142135f, 1e-4f);

   // a sharp bend: both corners at the vertex are capped at 1.4142 half-widths (here 2)
   Network(g, {{0, 0, 0}, {10, 0, 0}, {0, 2, 0}}, {{{0, 1}}, {{1, 2}}}, VERTEX_SCALAR);
   for(Int i = 0; i < 3; i++) g.scalar()[i] = 2;
   g.edgesToRibbons();
   Int atBend = 0;
   for(Int i = 0; i < g.vtxs(); i++) {
      const Vec d = g.pos()[i] - Vec(10, 0, 0);
      // The edges meet at about 11.3 degrees, so an uncapped miter would reach about 10
      // half-widths, or 20 units. The radius of 3.5 takes in the capped corners at 2.83 and leaves
      // out those at the far ends, about 10 away.
      if(std::hypot(d.x, d.y) < 3.5f) { atBend++; EXPECT_NEAR(std::hypot(d.x, d.y), 2 * 1.4142135f, 1e-4f); EXPECT_NEAR(std::fabs(g.uv(0)[i].x), 2 * 1.4142135f, 1e-4f); }
   }
   EXPECT_EQ(atBend, 2);
}

TEST_F(Ribbons, junctionFan)
{
   MeshGeometry g;
   Network(g, {{0, 0, 0}, {10, 0, 0}, {-5, 8.660254f, 0}, {-5, -8.660254f, 0}}, {{{0, 1}}, {{0, 2}}, {{0, 3}}});
   g.edgesToRibbons();
   EXPECT_EQ(g.quads(), 3);
   // Each edge adds one triangle, from its two corners at the junction to the centre, which closes
   // the hole between the three bands.
   ASSERT_EQ(g.tris(), 3);
   for(Int t = 0; t < 3; t++) {
      const Int *c = g.triVtx()[t].c;
      ExpectNear(g.pos()[c[2]], Vec(0, 0, 0));     // the centre
      EXPECT_NEAR(g.pos()[c[0]].length(), 1.1547005f, 1e-4f); // 120 degree wedges: 1 / sin(60 degrees)
      // Clockwise seen from +z, the same facing as the quads of the bands.
      EXPECT_LT(TriCross(g, t).z, 0);
   }
}

TEST_F(Ribbons, distancesDownhillAndAgainstTheWalk)
{
   // Both slopes go 8 across and 6 in height, so they are 10 long. Only the descent is shortened,
   // to 2.44. An edge stored from 1 to 0 is still walked from point 0, but its distance counts
   // down to -10.
   const struct { const char *name; Vec a, b; VecI2 edge; Flt v; } cases[] = {
      {"downhill",   {0, 0, 6}, {8, 0, 0}, {{0, 1}}, 2.44f},
      {"uphill",     {0, 0, 0}, {8, 0, 6}, {{0, 1}}, 10},
      {"against",    {0, 0, 0}, {10, 0, 0}, {{1, 0}}, -10},
      {"zero edge",  {3, 3, 3}, {3, 3, 3}, {{0, 1}}, 0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Network(g, {c.a, c.b}, {c.edge});
      g.edgesToRibbons();
      for(Int i = 0; i < g.vtxs(); i++) {
         // y is left out because the edges run in the x-z plane and the corners are moved sideways
         // along y.
         const Bool atB = std::fabs(g.pos()[i].x - c.b.x) < 1e-4f && std::fabs(g.pos()[i].z - c.b.z) < 1e-4f;
         if(atB && c.b.x != c.a.x) { EXPECT_NEAR(g.uv(0)[i].y, c.v, 1e-4f); }
         if(!atB) { EXPECT_NEAR(g.uv(0)[i].y, 0, 1e-5f); }
      }
   }
}

TEST_F(Ribbons, coloursAndEmptyInput)
{
   MeshGeometry g;
   Network(g, {{0, 0, 0}, {0, 5, 0}}, {{{0, 1}}}, VERTEX_COLOR);
   g.color()[0] = Color{255, 0, 0, 255};
   g.color()[1] = Color{0, 0, 255, 255};
   g.edgesToRibbons();
   ASSERT_TRUE(g.color());
   ASSERT_EQ(g.vtxs(), 4);
   // The edge runs along y from 0 to 5, so y < 1 picks the two corners at the red end. Each corner
   // takes the colour of its own end.
   for(Int i = 0; i < 4; i++) EXPECT_EQ(g.color()[i].r, g.pos()[i].y < 1 ? 255 : 0);

   // Without edges the result is wholly empty: the vertices and the triangle given here go too.
   g.create(3, 0, 1, 0, 0);
   g.edgesToRibbons();
   EXPECT_EQ(g.vtxs(), 0);
   EXPECT_EQ(g.components(), 0u);
   // The first edge is valid, yet one bad index empties the whole result and not just the edge
   // that holds it.
   Network(g, {{0, 0, 0}, {1, 0, 0}}, {{{0, 1}}, {{1, 9}}}); // an edge naming no vertex: nothing to band
   g.edgesToRibbons();
   EXPECT_EQ(g.vtxs(), 0);
}

} // namespace
} // namespace meshtest
