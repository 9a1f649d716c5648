/*
 * Covers the helpers that gather equal or related mesh elements: points within a tolerance,
 * vertices that share a representative, texture coordinates, and the per-vertex lists of
 * neighbours, edges and faces. A representative is an index into the same array, and a group's
 * leader names itself. The lists come from IndexGroups, which is given a group for each element
 * and a count for each group before it builds them. Grid cell counts and the angle key used for
 * ordering directions are checked separately.
 */
#include "MeshTestUtil.h"

#include "Mesh/IndexGroups.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace meshtest;

using Groups = MeshTest;

TEST_F(Groups, groupEqualPointsFindsExactlyTheClusters)
{
   const Flt tolerance = 0.001f;
   for(const UInt seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(seed);
      std::mt19937 rng(seed);
      // Half a tolerance either way on each axis keeps two members of one cluster within a full
      // tolerance of each other.
      std::uniform_real_distribution<Flt> jitter(-tolerance / 2, tolerance / 2);
      // Cluster centres on a lattice of spacing 0.01: ten tolerances apart, so no two clusters touch.
      std::vector<Int> lattice(40 * 40 * 40);
      std::iota(lattice.begin(), lattice.end(), 0);
      // Taking the first 700 entries of a shuffled permutation gives distinct lattice cells, so no
      // two clusters share a centre.
      std::shuffle(lattice.begin(), lattice.end(), rng);
      const Int clusters = 700;
      std::vector<Int> clusterOf;
      Memc<PointRep> points;
      for(Int c = 0; c < clusters; c++) {
         const Int l = lattice[c];
         // The number unpacks as x + 40 * y + 1600 * z: 1685 gives x 5, y 2, z 1.
         const Vec centre(Flt(l % 40) * 0.01f, Flt(l / 40 % 40) * 0.01f, Flt(l / 1600) * 0.01f);
         // Makes one to four points per cluster, so at most 2800 in all, which fits the array of
         // 4096 below.
         for(Int k = Int(rng() % 4); k >= 0; k--) {
            // -7 is no valid index, so a point whose representative was never set fails the range
            // check.
            points.add({centre + Vec(jitter(rng), jitter(rng), jitter(rng)), -7});
            clusterOf.push_back(c);
         }
      }
      Vec all[4096];
      for(Int i = 0; i < points.elms(); i++) all[i] = points[i].pos;
      Box box;
      box.from(all, points.elms());

      EXPECT_EQ(GroupEqualPoints(points, box, tolerance), clusters);
      std::vector<Int> repOfCluster(clusters, -1);
      for(Int i = 0; i < points.elms(); i++) {
         const Int r = points[i].representative;
         ASSERT_GE(r, 0);
         ASSERT_LT(r, points.elms());
         // Representatives must be reached in one step: the point named has to name itself.
         EXPECT_EQ(points[r].representative, r) << "chain at " << i;
         EXPECT_EQ(clusterOf[r], clusterOf[i]);
         // The first member met records the cluster's representative and later members must agree,
         // so a cluster split in two is caught. The clusterOf check above catches two merged ones.
         if(repOfCluster[clusterOf[i]] < 0) repOfCluster[clusterOf[i]] = r;
         EXPECT_EQ(repOfCluster[clusterOf[i]], r);
         const Vec d = points[i].pos - points[r].pos;
         EXPECT_LE(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), tolerance);
      }
   }
}

TEST_F(Groups, setRepresentativesComparesNormalsAgainstTheLimit)
{
   struct Case {
      Flt cos;
      Int second;                                  // representative of the second vertex
   };
   // The two cosines are angles of about 0.26 and 0.05 degrees. The first pair must stay apart and
   // the second must merge, which places the limit between them.
   for(const Case c : {Case{0.99999f, 1}, Case{0.9999996f, 0}}) {
      MeshGeometry g;
      g.create(2, 0, 0, 0, VERTEX_NORMAL);
      g.pos()[0] = g.pos()[1] = Vec(0.5f, 0.5f, 0.5f);
      g.normal()[0] = Vec(0, 1, 0);
      // A unit vector whose dot product with the first normal (0, 1, 0) is exactly the y
      // component, c.cos.
      g.normal()[1] = Vec(std::sqrt(1 - c.cos * c.cos), c.cos, 0);
      g.setRepresentatives(VERTEX_POSITION | VERTEX_NORMAL, 0, 0, false);
      EXPECT_EQ(g.representative()[0], 0);
      EXPECT_EQ(g.representative()[1], c.second) << c.cos;
      g.setRepresentatives(VERTEX_POSITION, 0, 0, false);   // normals not asked for: one vertex
      EXPECT_EQ(g.representative()[1], 0);
   }
}

TEST_F(Groups, exactRepresentativesTakeTheLastEqualEarlierPoint)
{
   struct Case {
      Vec pos, tangent;
      Int rep;
   };
   const Flt nan = std::nanf("");
   // Tangents at a right angle count as equal here and opposite ones do not, so equality isn't
   // transitive: row 3 matches rows 0 and 1, which don't match each other. The last row is one
   // float step above 3 in z and must stay separate.
   const Case cases[] = {
      {{1, 2, 3}, {1, 0, 0}, 0},
      {{1, 2, 3}, {-1, 0, 0}, 1},                  // opposite tangent: a representative of its own
      {{-0.f, 2, 3}, {1, 0, 0}, 2},
      {{1, 2, 3}, {0, 1, 0}, 1},                   // equal to both earlier ones: the later is taken
      {{0, 2, 3}, {1, 0, 0}, 2},                   // +0 and -0 are one position
      {{nan, 2, 3}, {1, 0, 0}, 5},
      {{nan, 2, 3}, {1, 0, 0}, 6},                 // NaN matches nothing, itself included
      {{1, 2, 3.0000002f}, {1, 0, 0}, 7},
   };
   const Int n = Int(std::size(cases));
   MeshGeometry g;
   g.create(n, 0, 0, 0, VERTEX_TANGENT);
   for(Int i = 0; i < n; i++) { g.pos()[i] = cases[i].pos; g.tangent()[i] = cases[i].tangent; }
   g.setRepresentatives(VERTEX_POSITION | VERTEX_TANGENT, 0, 0, false);
   for(Int i = 0; i < n; i++) EXPECT_EQ(g.representative()[i], cases[i].rep) << i;
}

TEST_F(Groups, exactRepresentativesOfAShuffledSoupAreTheFirstDuplicates)
{
   std::mt19937 rng(5);
   const Int n = 20000;
   MeshGeometry g;
   g.create(n, 0, 0, 0, 0);
   for(Int i = 0; i < n; i++) {                    // 900 positions on a small lattice, each met about 22 times
      const Int l = Int(rng() % 900);
      // Multiples of 0.125 are exact in floating point, so equal lattice numbers give identical
      // coordinates.
      g.pos()[i] = Vec(Flt(l % 30) * 0.125f, Flt(l / 30) * 0.125f, 1);
   }
   g.setRepresentatives(VERTEX_POSITION, 0, 0, false);
   std::vector<Int> first(900, -1);
   for(Int i = 0; i < n; i++) {
      // Recovers the lattice number from the position: x = 0.375 gives 3.5, cut to column 3. Every
      // duplicate must name the first vertex of its position, not the one just before it.
      const Int l = Int(g.pos()[i].x * 8 + 0.5f) + 30 * Int(g.pos()[i].y * 8 + 0.5f);
      if(first[l] < 0) first[l] = i;
      ASSERT_EQ(g.representative()[i], first[l]) << i;
   }
}

TEST_F(Groups, texCoordsEqualWithAndWithoutWrap)
{
   struct Case {
      Vec2 a, b;
      Bool plain, wrapped;
   };
   // Wrapping ignores whole-number differences, negative ones too. The tolerance admits 0.00002
   // but not 0.001, since 1.001 fails even when wrapped.
   const Case cases[] = {
      {{0, 0.25f}, {1, 0.25f}, false, true},
      {{0, 0.25f}, {-2, 0.25f}, false, true},
      {{0.5f, 0}, {0.5f, 3}, false, true},
      {{0, 0}, {0.00002f, -0.00002f}, true, true},
      {{0, 0}, {0.5f, 0}, false, false},
      {{0, 0}, {1.001f, 0}, false, false},
   };
   for(const Case &c : cases) {
      EXPECT_EQ(TexCoordsEqual(c.a, c.b, false), c.plain) << c.b.x << ", " << c.b.y;
      EXPECT_EQ(TexCoordsEqual(c.a, c.b, true), c.wrapped) << c.b.x << ", " << c.b.y;
   }

   MeshGeometry g;
   g.create(3, 0, 0, 0, VERTEX_UV0);
   // All positions are equal, so only u, at 0, 1 and -2, can separate the vertices.
   for(Int v = 0; v < 3; v++) g.pos()[v] = Vec(1, 2, 3);
   g.uv(0)[0] = Vec2(0, 0); g.uv(0)[1] = Vec2(1, 0); g.uv(0)[2] = Vec2(-2, 0);
   g.setRepresentatives(VERTEX_ALL, 0, 0, true);
   EXPECT_EQ(g.representative()[1], 0); EXPECT_EQ(g.representative()[2], 0);
   g.setRepresentatives(VERTEX_ALL, 0, 0, false);
   EXPECT_EQ(g.representative()[1], 1); EXPECT_EQ(g.representative()[2], 2);
}

TEST_F(Groups, boxGridCellCounts)
{
   struct Case {
      Box box;
      Int n, x, y, z;
   };
   // The counts are those of equal-sided cells: a 2 x 1 x 1 box with 2000 cells asked for has
   // cells of side 0.1, giving 20, 10 and 10. A request of 0 still yields one cell, so a lookup
   // has somewhere to land.
   const Case cases[] = {
      {{{0, 0, 0}, {1, 1, 1}}, 1000, 10, 10, 10},
      {{{0, 0, 0}, {2, 1, 1}}, 2000, 20, 10, 10},
      {{{0, 0, 0}, {1, 1, 1}}, 1, 1, 1, 1},
      {{{0, 0, 0}, {1, 1, 1}}, 0, 1, 1, 1},
      {{{0, 0, 0}, {4, 0, 1}}, 400, 40, 1, 10},      // flat: the zero axis gets one cell
      {{{0, 0, 0}, {0, 0, 5}}, 100, 1, 1, 100},      // a line
      {{{3, 3, 3}, {3, 3, 3}}, 100, 1, 1, 100},      // a point: only the last axis divides
   };
   for(const Case &c : cases) {
      BoxGrid grid;
      grid.create(c.box, c.n);
      EXPECT_EQ(grid.count[0], c.x) << c.n;
      EXPECT_EQ(grid.count[1], c.y) << c.n;
      EXPECT_EQ(grid.count[2], c.z) << c.n;
      Int xyz[3];
      grid.cellOf(c.box.max + Vec(1, 1, 1), xyz);  // outside points clamp into the grid
      EXPECT_EQ(xyz[0], c.x - 1); EXPECT_EQ(xyz[1], c.y - 1); EXPECT_EQ(xyz[2], c.z - 1);
      grid.cellOf(c.box.min, xyz);
      EXPECT_EQ(xyz[0] + xyz[1] + xyz[2], 0);
   }
}

TEST_F(Groups, pseudoAngleOrdersDirectionsAsAtan2)
{
   std::vector<Vec2> dirs;
   for(Int i = 0; i < 64; i++) {
      const Dbl a = -3.1 + 6.2 * i / 63;             // inside (-pi, pi): both keys agree at the ends
      // Lengths cycle through 1, 2 and 3, so a key that depended on length would break the order.
      dirs.push_back(Vec2(Flt(std::cos(a) * (1 + i % 3)), Flt(std::sin(a) * (1 + i % 3))));
   }
   std::shuffle(dirs.begin(), dirs.end(), std::mt19937(7));
   std::vector<Vec2> byPseudo = dirs, byAtan = dirs;
   std::sort(byPseudo.begin(), byPseudo.end(), [](Vec2 a, Vec2 b) { return PseudoAngle(a.x, a.y) < PseudoAngle(b.x, b.y); });
   std::sort(byAtan.begin(), byAtan.end(), [](Vec2 a, Vec2 b) { return std::atan2(a.y, a.x) < std::atan2(b.y, b.x); });
   for(Int i = 0; i < 64; i++) EXPECT_EQ(byPseudo[i], byAtan[i]) << i;
   // The zero vector has no direction but must still give a defined key. At the quarter turns
   // tested the key equals the true angle; between them only the order has to agree.
   EXPECT_EQ(PseudoAngle(0, 0), 0);
   EXPECT_FLOAT_EQ(PseudoAngle(1, 0), 0);
   EXPECT_FLOAT_EQ(PseudoAngle(0, 1), 1.5707964f);
}

TEST_F(Groups, vertexTables)
{
   // A fan around vertex 0: edges to four neighbours given out of angle order.
   MeshGeometry g;
   g.create(5, 4, 1, 1, 0);
   const Vec points[] = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
   for(Int v = 0; v < 5; v++) g.pos()[v] = points[v];
   // Vertex 0 is the first end of some edges and the second end of others, so both ends must be
   // looked at.
   const VecI2 edges[] = {{{0, 1}}, {{2, 0}}, {{0, 3}}, {{4, 0}}};
   for(Int e = 0; e < 4; e++) g.edgeVtx()[e] = edges[e];
   g.triVtx()[0] = {{0, 3, 1}};
   g.quadVtx()[0] = {{0, 4, 3, 1}};

   IndexGroups neighbours;
   g.vertexNeighbours(neighbours);
   ASSERT_EQ(neighbours.group[0].count, 4);
   const Int byAngle[] = {4, 3, 1, 2};             // -pi/2, 0, pi/2, pi
   for(Int i = 0; i < 4; i++) EXPECT_EQ(neighbours.group[0].list[i], byAngle[i]);
   EXPECT_EQ(neighbours.group[2].count, 1);
   EXPECT_EQ(neighbours.group[2].list[0], 0);

   IndexGroups edgeLists;
   g.vertexEdges(edgeLists, false);
   for(Int i = 0; i < 4; i++) EXPECT_EQ(edgeLists.group[0].list[i], i);
   g.vertexEdges(edgeLists, true);
   // Edges 3, 2, 0 and 1 lead to vertices 4, 3, 1 and 2, the same turn as the neighbour list
   // above.
   const Int edgesByAngle[] = {3, 2, 0, 1};
   for(Int i = 0; i < 4; i++) EXPECT_EQ(edgeLists.group[0].list[i], edgesByAngle[i]);

   g.include(VERTEX_REPRESENTATIVE);
   for(Int v = 0; v < 5; v++) g.representative()[v] = v;
   g.representative()[4] = 3;                      // vertex 4's corners count at vertex 3
   IndexGroups faces;
   g.vertexFaces(faces);
   ASSERT_EQ(faces.group[0].count, 2);
   EXPECT_EQ(faces.group[0].list[0], 0);           // the triangle first
   // Quads are stored as negative references, which keeps quad 0 distinct from triangle 0 in the
   // same list.
   const FaceRef quad = faces.group[0].list[1];
   EXPECT_LT(quad, 0);
   EXPECT_TRUE(IsQuad(quad));
   EXPECT_EQ(FaceIndex(quad), 0);
   EXPECT_EQ(faces.group[4].count, 0);
   EXPECT_EQ(faces.group[3].count, 3);             // the triangle, and the quad twice
   EXPECT_EQ(faces.largest, 3);
   // All 3 + 4 corners are counted: two at vertex 0, two at vertex 1 and three at vertex 3.
   EXPECT_EQ(faces.total, 7);
}

TEST_F(Groups, indexGroupsListElementsInOrder)
{
   IndexGroups g;
   g.create(3, 6);
   const Int of[] = {2, 0, 2, 1, 0, 2};
   // Each element's group and the group sizes must both be filled in before build, which makes the
   // lists from them. Group 2 collects elements 0, 2 and 5 in rising order.
   for(Int e = 0; e < 6; e++) { g.elementGroup[e] = of[e]; g.group[of[e]].count++; }
   g.build();
   EXPECT_EQ(g.total, 6);
   EXPECT_EQ(g.largest, 3);
   const std::vector<Int> expected[] = {{1, 4}, {3}, {0, 2, 5}};
   for(Int k = 0; k < 3; k++) EXPECT_EQ(std::vector<Int>(g.group[k].list, g.group[k].list + g.group[k].count), expected[k]);
   // Creating with no groups on a used object must also clear what the earlier build left, the
   // largest size of 3 included.
   g.create(0, 0);
   EXPECT_EQ(g.group, nullptr);
   EXPECT_EQ(g.largest, 0);
}
