/*
 * Builds planes, boxes, balls, cones and domes through MeshGeometry and checks the result by
 * counts and by geometry instead of against stored meshes. Tests share no state: each makes its
 * own geometry, and the randomised one seeds its own generator. Winding is judged by
 * ExpectFacesPointAway, which needs a convex solid and a point inside it. The last test takes a
 * ball through transform and scaleMove to check that normals and positions follow.
 */
#include "MeshTestUtil.h"

#include <cmath>
#include <functional>
#include <random>

using namespace meshtest;

using Shapes = MeshTest;

namespace {

// Every face's cross(corner 1 - corner 0, last corner - corner 0) points away from centre.
void ExpectFacesPointAway(const MeshGeometry &g, const Vec &centre)
{
   // On a convex solid the vector from an inner point to a face's centroid has a positive dot
   // product with the outward cross product. The strict comparison also fails a face of zero area,
   // whose cross product is zero.
   for(Int t = 0; t < g.tris(); t++)
      EXPECT_GT(Dot(TriCross(g, t), Centroid(g, g.triVtx()[t].c) - centre), 0) << "triangle " << t;
   for(Int q = 0; q < g.quads(); q++)
      EXPECT_GT(Dot(QuadCross(g, q), Centroid(g, g.quadVtx()[q].c) - centre), 0) << "quad " << q;
}

} // namespace

TEST_F(Shapes, elementCounts)
{
   struct Case {
      const char *name;
      std::function<void(MeshGeometry &)> build;
      Int vtxs, tris, quads;
   };
   const Ball unit{Vec(0, 0, 0), 1};
   const auto cone = [](Flt low, Flt high) { return Cone{low, high, 2, Vec(1, 2, 3), Vec(0, 1, 0)}; };
   // The counts follow from the grids. Box 5 has 5 vertices along an edge: 5^3 - 3^3 = 98 on the
   // surface, 6 * 4^2 = 96 quads. Ball 8 has 8 cells along an edge: 9^3 - 7^3 = 386 shared
   // vertices, but 6 * 9^2 = 486 with UVs, as the six sides then share none. Ico 2 cuts each edge
   // into 3: 20 * 9 = 180 triangles. A 12-sided cone has 12 - 2 = 10 triangles per cap, so 20 when
   // truncated; with a point, 12 side triangles and one cap make 22.
   const Case cases[] = {
      {"plane 1 x 1", [](MeshGeometry &g) { g.createPlane(1, 1); }, 4, 0, 1},
      {"plane 3 x 2", [](MeshGeometry &g) { g.createPlane(3, 2); }, 6, 0, 2},
      {"box -1", [](MeshGeometry &g) { g.createBox(Box{{0, 0, 0}, {1, 1, 1}}, -1); }, 8, 0, 6},
      {"box 5", [](MeshGeometry &g) { g.createBox(Box{{0, 0, 0}, {1, 2, 3}}, 5); }, 98, 0, 96},
      {"flat box", [](MeshGeometry &g) { g.createBox(Box{{0, 0, 0}, {1, 1, 0}}, 3); }, 9, 0, 8}, // the sides fold away
      {"empty box", [](MeshGeometry &g) { g.createBox(Box{{2, 2, 2}, {2, 2, 2}}, 4); }, 1, 0, 0},
      {"ico 0", [&](MeshGeometry &g) { g.createIcoBall(unit, 0); }, 12, 20, 0},
      {"ico 2", [&](MeshGeometry &g) { g.createIcoBall(unit, 2); }, 92, 180, 0},
      {"ball 8 with UVs", [&](MeshGeometry &g) { g.createBall(unit, VERTEX_UV0, 8); }, 486, 0, 384},
      {"ball 8", [&](MeshGeometry &g) { g.createBall(unit, 0, -1); }, 386, 0, 384},
      {"ball 0 is 1", [&](MeshGeometry &g) { g.createBall(unit, 0, 0); }, 8, 0, 6},
      {"truncated cone", [&](MeshGeometry &g) { g.createCone(cone(1, 0.5f), 12); }, 24, 20, 12},
      {"cone default resolution", [&](MeshGeometry &g) { g.createCone(cone(1, 0.5f), -1); }, 24, 20, 12},
      {"point at the bottom", [&](MeshGeometry &g) { g.createCone(cone(0, 1), 12); }, 13, 22, 0},
      {"point at the top", [&](MeshGeometry &g) { g.createCone(cone(1, 0), 3); }, 4, 4, 0},
      {"both thin", [&](MeshGeometry &g) { g.createCone(cone(0.00001f, 0), 12); }, 0, 0, 0},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      g.createPlane(4, 4);                         // every builder starts over
      // Gives the old plane a colour array, so the null check below fails if a builder keeps
      // components from before.
      g.include(VERTEX_COLOR);
      c.build(g);
      EXPECT_EQ(g.vtxs(), c.vtxs);
      EXPECT_EQ(g.tris(), c.tris);
      EXPECT_EQ(g.quads(), c.quads);
      EXPECT_EQ(g.color(), nullptr);
      EXPECT_EQ(g.edges(), 0);
   }
}

TEST_F(Shapes, ballsLieAtTheirRadius)
{
   const Ball ball{Vec(1, -2, 3), 2.5f};
   MeshGeometry ico, cube, withAll;
   ico.createIcoBall(ball, 2);
   cube.createBall(ball, 0, 5);
   withAll.createBall(ball, VERTEX_NORMAL | VERTEX_UV0 | VERTEX_TANGENT, 3);
   for(const MeshGeometry *g : {&ico, &cube, &withAll})
      for(Int v = 0; v < g->vtxs(); v++) EXPECT_NEAR((g->pos()[v] - ball.pos).length(), ball.r, 1e-5f);
   // The binormal was not asked for; it comes along with the tangent.
   EXPECT_EQ(withAll.components() & VERTEX_ALL, VERTEX_POSITION | VERTEX_NORMAL | VERTEX_UV0 | VERTEX_TANGENT | VERTEX_BINORMAL);
   for(Int v = 0; v < withAll.vtxs(); v++) {
      Vec out = withAll.pos()[v] - ball.pos;
      out.normalize();
      ExpectNear(withAll.normal()[v], out);
      EXPECT_NEAR(Dot(withAll.tangent()[v], withAll.normal()[v]), 0, 1e-4f);
   }
   EXPECT_EQ(withAll.uv(0)[withAll.vtxs() - 1], Vec2(1, 0)); // last row, last column of the last face
}

TEST_F(Shapes, facesPointOutOfEverySolid)
{
   // The fixed seed repeats the same shapes on every run of one build. Other toolchains may draw
   // different ones, since the standard leaves the distribution's algorithm and the order of
   // evaluating call arguments open.
   std::mt19937 rng(11);
   std::uniform_real_distribution<Flt> size(0.1f, 4), place(-10, 10);
   for(Int round = 0; round < 12; round++) {
      SCOPED_TRACE(round);
      const Vec pos(place(rng), place(rng), place(rng));
      const Int res = Int(rng() % 9) - 1;          // -1 to 7
      MeshGeometry g;

      const Box box{pos, pos + Vec(size(rng), size(rng), size(rng))};
      g.createBox(box, res);
      ExpectFacesPointAway(g, (box.min + box.max) / 2);

      const Ball ball{pos, size(rng)};
      // Odd rounds build the sides with their own vertices, even rounds the shared form.
      g.createBall(ball, round % 2 ? VERTEX_UV0 : ULong(0), res);
      ExpectFacesPointAway(g, ball.pos);
      g.createIcoBall(ball, round % 4);
      ExpectFacesPointAway(g, ball.pos);

      Vec up(place(rng), place(rng), place(rng));
      up.setLength(size(rng));
      const Flt radii[3][2] = {{size(rng), size(rng)}, {0, size(rng)}, {size(rng), 0}};
      for(const auto &r : radii) {
         const Cone cone{r[0], r[1], 1, pos, up};
         // A negative res still asks for the default; 0 to 7 become 3 to 10, as a cone needs at
         // least 3 sides.
         g.createCone(cone, res < 0 ? res : res + 3);
         EXPECT_GT(g.vtxs(), 0);
         // The height factor is 1, so the axis ends at pos + up, and its midpoint lies strictly
         // inside even when one radius is 0.
         ExpectFacesPointAway(g, pos + up / 2);
      }
   }
}

TEST_F(Shapes, coneFollowsItsAxis)
{
   MeshGeometry g;
   g.createCone(Cone{0, 1, 1, Vec(0, 0, 0), Vec(0, 0, 3)}, 16); // the axis's length scales the height
   EXPECT_EQ(g.vtxs(), 17);
   Int apex = 0, rim = 0;
   for(Int v = 0; v < g.vtxs(); v++) {
      const Vec &p = g.pos()[v];
      // Exact comparison: the point must be the given position itself, and a count of 1 shows that
      // all sides share it.
      if(p == Vec(0, 0, 0)) apex++;
      else { EXPECT_NEAR(p.z, 3, 1e-5f); EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-5f); rim++; }
   }
   EXPECT_EQ(apex, 1);
   EXPECT_EQ(rim, 16);
}

TEST_F(Shapes, domeStandsOnTheUnitCircle)
{
   MeshGeometry g;
   g.createIcoDome(Ball{Vec(0, 0, 0), 1});
   ASSERT_GT(g.vtxs(), 0);
   Int rim = 0;
   for(Int v = 0; v < g.vtxs(); v++) {
      const Vec &p = g.pos()[v];
      EXPECT_GE(p.y, 0);
      if(p.y == 0) { EXPECT_NEAR(std::hypot(p.x, p.z), 1, 1e-5f); rim++; }
   }
   EXPECT_GE(rim, 8);
   for(Int t = 0; t < g.tris(); t++) EXPECT_GE(Dot(TriCross(g, t), Centroid(g, g.triVtx()[t].c)), 0);

   MeshGeometry moved;
   moved.createIcoDome(Ball{Vec(5, 5, 5), 2});
   // Must hold before the next line, which compares the same index in both domes.
   ASSERT_EQ(moved.vtxs(), g.vtxs());
   ExpectNear(moved.pos()[0], g.pos()[0] * 2 + Vec(5, 5, 5));
}

TEST_F(Shapes, transformKeepsNormalsPerpendicularToTheFaces)
{
   MeshGeometry g;
   g.createIcoBall(Ball{Vec(0, 0, 0), 1}, 1);
   g.setFaceNormals();
   g.setNormals();
   Matrix m;
   m.setRotate(Vec(0.6f, 0, 0.8f), 0.7f);
   // Unequal scales are the point here: normals can't be transformed like positions. Stretching x
   // by 3 turns the edge (1, -1) into (3, -1); its normal (1, 1) would become (3, 1), with dot
   // product 8, while dividing by the scale gives (1/3, 1) and 0.
   m.x *= 3;
   m.y *= 0.5f;
   m.pos = Vec(1, 2, 3);
   g.transform(m);
   for(Int t = 0; t < g.tris(); t++) {
      const Int *const c = g.triVtx()[t].c;
      const Vec n = g.triNormal()[t];
      EXPECT_NEAR(n.length(), 1, 1e-5f);
      EXPECT_NEAR(Dot(n, g.pos()[c[1]] - g.pos()[c[0]]), 0, 1e-4f);
      EXPECT_NEAR(Dot(n, g.pos()[c[2]] - g.pos()[c[0]]), 0, 1e-4f);
      // Perpendicular alone would also accept a flipped normal; this ties its sign to the winding.
      EXPECT_GT(Dot(n, TriCross(g, t)), 0);
   }
   for(Int v = 0; v < g.vtxs(); v++) EXPECT_NEAR(g.normal()[v].length(), 1, 1e-5f);

   g.scaleMove(Vec(2, 1, 1), Vec(0, 0, -3));
   MeshGeometry h;
   h.createIcoBall(Ball{Vec(0, 0, 0), 1}, 1);
   h.transform(m).scaleMove(Vec(2, 1, 1), Vec(0, 0, -3));
   // Exact equality: carrying normals along must not change how positions are computed.
   for(Int v = 0; v < g.vtxs(); v++) EXPECT_EQ(g.pos()[v], h.pos()[v]);
}
