// Geometry of physical parts: the shapes built here (capsule, tube, torus) with their welds, the
// dispatch by kind and shape type, outward faces for every shape, and the physics mesh's sources: a
// kept geometry, and the library's objects made through the stand-in.
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"

#include "Memory/Mem.h"
#include "Mesh/MeshGeometry.h"

#include "PhysxSdk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace TG {
namespace {

// Each test fills a part, usually through SetShape, which empties the part before giving it a type
// and shape so that one part can serve several cases in a row. It then runs createFromPhysPart and
// judges the mesh by vertex and face counts, by distances to the ideal surface and by face
// normals, not by a stored vertex order. Tests on PartGeometry also compare the live allocation
// count before and after the body, so parts and meshes must give back what they hold when they
// leave scope. The last test uses the library fixture instead and takes its geometry from cooked
// objects.
void SetShape(PhysPart &part, const Shape &shape) { part.del(); part.type = PHYS_SHAPE; part.shape = shape; }

Shape MakeCapsule(Flt r, Flt h, const Vec &pos, const Vec &up) { Shape s{}; s.type = SHAPE_CAPSULE; s.capsule = Capsule{r, h, pos, up}; return s; }
Shape MakeTube   (Flt r, Flt h, const Vec &pos, const Vec &up) { Shape s{}; s.type = SHAPE_CYLINDER; s.cylinder = Cylinder{r, h, pos, up}; return s; }
// Argument order differs from the two helpers above: the ring radius R comes before the tube
// radius r, and the axis before the position.
Shape MakeTorus  (Flt R, Flt r, const Vec &up, const Vec &pos) { Shape s{}; s.type = SHAPE_TORUS; s.torus = Torus{R, r, up, pos}; return s; }

// Needs at least one vertex, since the first position seeds both corners.
void Bounds(const MeshGeometry &g, Vec &lo, Vec &hi)
{
   lo = hi = g.pos()[0];
   for(Int i = 1; i < g.vtxs(); i++) {
      const Vec &p = g.pos()[i];
      lo = Vec(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
      hi = Vec(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
   }
}

struct PartGeometry : testing::Test {
   Int start = 0;
   void SetUp() override
   {
      // Making and releasing one stored mesh first puts the store's lasting block into the
      // baseline; otherwise the first test to store a mesh would seem to leak it.
      PhysMesh warm;                               // the mesh store keeps its first block once made
      warm.type = PHYS_CONVEX;
      warm.store()->release();
      start = LiveAllocationsNow();
   }
   // Runs after the test body's locals are destroyed, so anything still counted here outlived its
   // owner.
   void TearDown() override { EXPECT_EQ(LiveAllocationsNow(), start); }
};

TEST_F(PartGeometry, capsuleWithAndWithoutCylinder)
{
   PhysPart part;
   MeshGeometry g;
   SetShape(part, MakeCapsule(1, 6, Vec(0, 0, 0), Vec(0, 1, 0)));
   g.createFromPhysPart(part);
   EXPECT_EQ(g.components(), ULong(BASE_COMPONENTS & ~EDGE_VERTICES));
   // Eight rings of 32 plus the two poles. The 64 triangles are one fan of 32 at each pole, and
   // the quads fill the 7 bands between the rings.
   EXPECT_EQ(g.vtxs(), 8 * 32 + 2);                // the seam column welded away
   EXPECT_EQ(g.tris(), 64);
   EXPECT_EQ(g.quads(), 7 * 32);
   Vec lo, hi;
   Bounds(g, lo, hi);
   EXPECT_NEAR(lo.y, -3, 1e-5f);
   EXPECT_NEAR(hi.y, 3, 1e-5f);
   Int onCylinderEnds = 0;                         // the equator rings at y = ±(h/2 - r)
   for(Int i = 0; i < g.vtxs(); i++) {
      const Vec &p = g.pos()[i];
      // The outer fabs accepts either end: with h = 6 and r = 1 the rings lie at y = 2 and y = -2,
      // 32 vertices each, which gives the 64 below.
      if(std::fabs(std::fabs(p.y) - 2) < 1e-5f) { onCylinderEnds++; EXPECT_NEAR(std::hypot(p.x, p.z), 1, 1e-5f); }
   }
   EXPECT_EQ(onCylinderEnds, 64);

   // A height of 1.5 is less than the diameter 2, so no cylinder is left between the caps. The
   // result is a full sphere, hence the check that each vertex is at distance 1 from the centre.
   SetShape(part, MakeCapsule(1, 1.5f, Vec(0, 0, 0), Vec(0, 1, 0)));
   g.createFromPhysPart(part);
   EXPECT_EQ(g.vtxs(), 7 * 32 + 2);                // both equator rings weld into one
   EXPECT_EQ(g.quads(), 6 * 32);
   for(Int i = 0; i < g.vtxs(); i++) EXPECT_NEAR(g.pos()[i].length(), 1, 1e-5f);
}

TEST_F(PartGeometry, tubeAndTorusWelds)
{
   PhysPart part;
   MeshGeometry g;
   SetShape(part, MakeTube(2, 4, Vec(1, 2, 3), Vec(0, 0, 1)));
   g.createFromPhysPart(part);
   EXPECT_EQ(g.vtxs(), 64);
   // Each end disc is a 32-sided polygon cut into 30 triangles, and the side is 32 quads.
   EXPECT_EQ(g.tris(), 60);
   EXPECT_EQ(g.quads(), 32);
   for(Int i = 0; i < g.vtxs(); i++) {             // end discs at z = 3 ± 2, radius 2 about (1, 2)
      const Vec &p = g.pos()[i];
      EXPECT_NEAR(std::fabs(p.z - 3), 2, 1e-5f);
      EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 2, 1e-5f);
   }

   SetShape(part, MakeTorus(3, 1, Vec(0, 1, 0), Vec(0, 5, 0)));
   g.createFromPhysPart(part);
   EXPECT_EQ(g.vtxs(), 32 * 12);                   // ring 32 onto ring 0, step 12 onto step 0
   EXPECT_EQ(g.quads(), 32 * 12);
   // Welding renumbers vertices, so a quad still naming a removed seam vertex would show up as an
   // index past the end. The cast to UInt catches negative indexes too.
   for(Int q = 0; q < g.quads(); q++)
      for(Int v : g.quadVtx()[q].c) ASSERT_LT(UInt(v), UInt(g.vtxs()));
   for(Int i = 0; i < g.vtxs(); i++) {
      const Vec &p = g.pos()[i];
      // Distance to the core circle within the cross-section: a vertex at (4, 5, 0) gives hypot(4
      // - 3, 0) = 1, the tube radius.
      EXPECT_NEAR(std::hypot(std::hypot(p.x, p.z) - 3, p.y - 5), 1, 1e-5f);
   }
}

TEST_F(PartGeometry, dispatchByShapeAndKind)
{
   PhysPart part;
   MeshGeometry g;
   for(ShapeType type : {SHAPE_CIRCLE, SHAPE_PYRAMID, SHAPE_PLANE, SHAPE_NONE}) {
      // Start from a filled mesh, so that a shape with no geometry must clear the old content, not
      // just leave it alone.
      g.createPlane(2, 2);
      Shape s{};
      s.type = type;
      SetShape(part, s);
      g.createFromPhysPart(part);
      EXPECT_EQ(g.components(), 0u) << Int(type);
      EXPECT_EQ(g.vtxs(), 0);
   }
   g.createPlane(2, 2);
   part.del();                                     // PHYS_NONE
   g.createFromPhysPart(part);
   EXPECT_EQ(g.vtxs(), 0);
   g.createPlane(2, 2);
   part.type = PHYS_CONVEX;                        // without a mesh
   g.createFromPhysPart(part);
   EXPECT_EQ(g.vtxs(), 0);
   part.del();

   Shape ball{};
   ball.type = SHAPE_BALL;
   ball.ball = Ball{Vec(1, 2, 3), 2};
   SetShape(part, ball);
   g.createFromPhysPart(part);
   ASSERT_GT(g.vtxs(), 0);
   for(Int i = 0; i < g.vtxs(); i++) EXPECT_NEAR((g.pos()[i] - Vec(1, 2, 3)).length(), 2, 1e-4f);
}

TEST_F(PartGeometry, orientedBoxCornersFollowTheOrientation)
{
   const Flt c = 0.8660254f, s = 0.5f;             // 30 degrees about y
   Shape shape{};
   shape.type = SHAPE_OBOX;
   shape.obox.box = Box{Vec(0, 0, 0), Vec(1, 2, 3)};
   shape.obox.matrix.x = Vec(c, 0, -s);
   shape.obox.matrix.y = Vec(0, 1, 0);
   shape.obox.matrix.z = Vec(s, 0, c);
   shape.obox.matrix.pos = Vec(5, 0, 1);
   PhysPart part;
   SetShape(part, shape);
   MeshGeometry g;
   g.createFromPhysPart(part);
   ASSERT_GT(g.vtxs(), 0);
   for(Int corner = 0; corner < 8; corner++) {
      // Bits 0, 1 and 2 of the corner number pick the far side in x, y and z. Corner 5 is (1, 0,
      // 3), which lands at about (7.366, 0, 3.098).
      const Flt x = corner & 1 ? 1 : 0, y = corner & 2 ? 2 : 0, z = corner & 4 ? 3 : 0;
      const Vec want(5 + x * c + z * s, y, 1 - x * s + z * c);
      Flt best = 1e9f;
      // Searching for the nearest vertex keeps the test independent of vertex order and of corners
      // repeated per face.
      for(Int i = 0; i < g.vtxs(); i++) best = std::fmin(best, (g.pos()[i] - want).length());
      EXPECT_LT(best, 1e-5f) << "corner " << corner;
   }
   for(Int i = 0; i < g.vtxs(); i++) {             // and nothing outside the oriented box
      const Vec d = g.pos()[i] - Vec(5, 0, 1);
      // The inverse rotation, which is the transpose: the offset (2.366, 0, 2.098) of corner 5
      // returns to lx = 1, lz = 3.
      const Flt lx = d.x * c - d.z * s, lz = d.x * s + d.z * c;
      EXPECT_GE(lx, -1e-5f); EXPECT_LE(lx, 1 + 1e-5f);
      EXPECT_GE(d.y, -1e-5f); EXPECT_LE(d.y, 2 + 1e-5f);
      EXPECT_GE(lz, -1e-5f); EXPECT_LE(lz, 3 + 1e-5f);
   }
}

// Every face points away from the shape's inside: the vertex mean for the convex shapes, the core circle
// for the torus.
TEST_F(PartGeometry, everyShapeFacesOutward)
{
   std::mt19937 rng(116);
   std::uniform_real_distribution<Flt> size(0.2f, 4), coord(-10, 10);
   const auto unit = [&] { Vec v(coord(rng), coord(rng), coord(rng)); v.normalize(); return v; };
   for(Int round = 0; round < 20; round++) {
      const Vec pos(coord(rng), coord(rng), coord(rng)), up = unit();
      const Flt r = size(rng), h = size(rng) * 2;
      // The second capsule has h = r, below its diameter, so it covers the case without a
      // cylinder. The torus keeps R = r + 1 above its tube radius r / 2, so the hole stays open.
      std::vector<Shape> shapes = {MakeCapsule(r, h, pos, up), MakeCapsule(r, r, pos, up), MakeTube(r, h, pos, up), MakeTorus(r + 1, r * 0.5f, up, pos)};
      Shape box{}; box.type = SHAPE_BOX; box.aabox = Box{pos, pos + Vec(r, h, r + 1)}; shapes.push_back(box);
      Shape obox{}; obox.type = SHAPE_OBOX; obox.obox.box = Box{Vec(0, 0, 0), Vec(r, h, 1)};
      obox.obox.matrix.setFromY(up); obox.obox.matrix.pos = pos; shapes.push_back(obox);
      Shape ball{}; ball.type = SHAPE_BALL; ball.ball = Ball{pos, r}; shapes.push_back(ball);
      Shape cone{}; cone.type = SHAPE_CONE; cone.cone = Cone{r, r * 0.5f, h, pos, up}; shapes.push_back(cone);
      for(const Shape &shape : shapes) {
         PhysPart part;
         SetShape(part, shape);
         MeshGeometry g;
         g.createFromPhysPart(part);
         ASSERT_GT(g.vtxs(), 0);
         Vec mean(0, 0, 0);
         for(Int i = 0; i < g.vtxs(); i++) mean += g.pos()[i];
         mean /= Flt(g.vtxs());
         // The mean of a torus lies in its hole, where inner faces would seem to point the wrong
         // way. Instead the point is flattened onto the ring's plane and moved to distance R: with
         // up = y, pos = 0 and R = 3, (4, 1, 0) becomes (3, 0, 0). Removing the axial part relies
         // on up having unit length.
         const auto inside = [&](const Vec &at) {
            if(shape.type != SHAPE_TORUS) return mean;
            Vec radial = at - pos;
            radial -= up * Dot(radial, up);
            radial.setLength(shape.torus.R);
            return pos + radial;
         };
         const auto check = [&](const Int *c, Int n) {
            const Vec &a = g.pos()[c[0]];
            // Corner 0 with its two neighbours, 1 and n - 1, gives the winding normal for
            // triangles and quads alike.
            const Vec normal = Cross(g.pos()[c[1]] - a, g.pos()[c[n - 1]] - a);
            // A face with almost no area has no dependable direction, so it is skipped.
            if(normal.length() < 1e-6f) return;
            Vec centre(0, 0, 0);
            for(Int k = 0; k < n; k++) centre += g.pos()[c[k]];
            centre /= Flt(n);
            EXPECT_GT(Dot(normal, centre - inside(centre)), 0) << "shape type " << Int(shape.type) << " round " << round;
         };
         for(Int t = 0; t < g.tris(); t++) check(g.triVtx()[t].c, 3);
         for(Int q = 0; q < g.quads(); q++) check(g.quadVtx()[q].c, 4);
      }
   }
}

TEST_F(PartGeometry, keptGeometryIsCopiedWithAllComponents)
{
   PhysMesh temporary;
   temporary.type = PHYS_CONVEX;
   temporary.geometry = new MeshGeometry;
   temporary.geometry->create(3, 0, 1, 0, VERTEX_COLOR | TRI_TAG);
   for(Int i = 0; i < 3; i++) { temporary.geometry->pos()[i] = Vec(Flt(i), 0, 0); temporary.geometry->color()[i] = Color{Byte(i), 2, 3, 4}; }
   temporary.geometry->triVtx()[0] = VecI3{{0, 1, 2}};
   temporary.geometry->triTag()[0] = 77;
   PhysPart part;
   part.type = PHYS_MESH;
   part.mesh = temporary.store();
   MeshGeometry g;
   g.createFromPhysPart(part);
   // Positions and triangle corners are present although create was given only the colour and tag
   // flags.
   EXPECT_EQ(g.components(), ULong(VERTEX_POSITION | VERTEX_COLOR | TRI_VERTICES | TRI_TAG));
   ASSERT_EQ(g.vtxs(), 3);
   EXPECT_EQ(g.pos()[2], Vec(2, 0, 0));
   EXPECT_EQ(g.color()[1].r, 1);
   EXPECT_EQ(g.triTag()[0], 77);
}

using PartGeometryFromLibrary = Fixture::PhysxSdk;

TEST_F(PartGeometryFromLibrary, convexAndTriangleMeshObjects)
{
   MeshGeometry cube;                              // unit cube: 8 corners, 6 quads
   cube.create(8, 0, 0, 6, 0);
   // Corner i has its x, y and z in bits 0, 1 and 2, so corner 5 is (1, 0, 1). The faces below are
   // wound so that their normals point out: 0, 2, 3, 1 gives (0, 0, -1) on the side z = 0.
   for(Int i = 0; i < 8; i++) cube.pos()[i] = Vec(Flt(i & 1), Flt((i >> 1) & 1), Flt((i >> 2) & 1));
   const VecI4 faces[6] = {{{0, 2, 3, 1}}, {{4, 5, 7, 6}}, {{0, 1, 5, 4}}, {{2, 6, 7, 3}}, {{0, 4, 6, 2}}, {{1, 3, 7, 5}}};
   for(Int q = 0; q < 6; q++) cube.quadVtx()[q] = faces[q];

   PhysPart part;
   ASSERT_TRUE(part.createMeshFrom(cube));
   ASSERT_TRUE(part.mesh);
   part.mesh->createPhysX();
   ASSERT_TRUE(part.mesh->triMesh);
   part.mesh->freeGeometry();                      // now only the library's object can give the geometry
   MeshGeometry g;
   g.createFromPhysPart(part);
   ASSERT_EQ(g.vtxs(), 8);
   EXPECT_EQ(g.tris(), 12);
   Flt area = 0;
   for(Int t = 0; t < g.tris(); t++) {
      const Int *c = g.triVtx()[t].c;
      // Stops before a bad index is used to read positions; a negative one becomes huge as UInt.
      for(Int k = 0; k < 3; k++) ASSERT_LT(UInt(c[k]), 8u);
      area += Cross(g.pos()[c[1]] - g.pos()[c[0]], g.pos()[c[2]] - g.pos()[c[0]]).length() / 2;
   }
   // Twelve triangles of area 1/2. A lost or doubled triangle would change the sum, but winding
   // would not, as lengths carry no sign.
   EXPECT_NEAR(area, 6, 1e-5f);

   PhysMesh convex;
   convex.type = PHYS_CONVEX;
   ASSERT_TRUE(PhysPart::createConvex(convex, &cube));
   convex.createPhysX();
   ASSERT_TRUE(convex.convex);
   PhysPart hull;
   hull.type = PHYS_CONVEX;
   hull.mesh = convex.store();
   g.createFromPhysPart(hull);
   ASSERT_EQ(g.vtxs(), 8);
   EXPECT_EQ(g.tris(), 12);                        // six quads, each fanned into two
   const Vec centre(0.5f, 0.5f, 0.5f);
   for(Int t = 0; t < g.tris(); t++) {
      const Int *c = g.triVtx()[t].c;
      const Vec n = Cross(g.pos()[c[1]] - g.pos()[c[0]], g.pos()[c[2]] - g.pos()[c[0]]);
      EXPECT_NEAR(n.length(), 1, 1e-5f);
      // Each corner is half a unit from the centre along its face normal, so an inward triangle
      // would give -0.5.
      EXPECT_NEAR(Dot(n, g.pos()[c[0]] - centre), 0.5f, 1e-5f); // outward, as the hull's polygons
   }
}

} // namespace
} // namespace TG
