// Geometry read from the physics library's mesh objects: hull polygons fanned from their first
// corner, and triangle indices in either width.
#include "MeshTestUtil.h"

#include "geometry/PxConvexMesh.h"
#include "geometry/PxTriangleMesh.h"

namespace meshtest {
namespace {

using namespace physx;

// Serves the hull from plain vectors. The test owns the object on its stack, so release does
// nothing.
struct FakeConvex : PxConvexMesh {
   std::vector<PxVec3> vertices;
   std::vector<PxU8> indices;
   std::vector<PxHullPolygon> polygons;
   void release() override {}
   PxU32 getNbVertices()const override { return PxU32(vertices.size()); }
   const PxVec3 *getVertices()const override { return vertices.empty() ? nullptr : vertices.data(); }
   const PxU8 *getIndexBuffer()const override { return indices.data(); }
   // The extra polygon makes getPolygonData return false once, and the reader must skip it instead
   // of using unfilled data.
   PxU32 getNbPolygons()const override { return PxU32(polygons.size()) + 1; } // one more than it can give
   bool getPolygonData(PxU32 i, PxHullPolygon &data)const override { if(i >= polygons.size()) return false; data = polygons[i]; return true; }
   PxBounds3 getLocalBounds()const override { return PxBounds3{}; }
};

// The index type sets the width of the stored indices, and the mesh flags are derived from its
// size, so the two can't disagree.
template<typename Index> struct FakeTriangles : PxTriangleMesh {
   std::vector<PxVec3> vertices;
   std::vector<Index> indices;
   void release() override {}
   PxU32 getNbVertices()const override { return PxU32(vertices.size()); }
   const PxVec3 *getVertices()const override { return vertices.data(); }
   PxU32 getNbTriangles()const override { return PxU32(indices.size() / 3); }
   // The pointer carries no type; a reader learns the width from the 16-bit flag alone.
   const void *getTriangles()const override { return indices.data(); }
   PxTriangleMeshFlags getTriangleMeshFlags()const override { return PxTriangleMeshFlags(PxU8(sizeof(Index) == 2 ? PxTriangleMeshFlag::e16_BIT_INDICES : 0)); }
   const PxU32 *getTrianglesRemap()const override { return nullptr; }
   PxBounds3 getLocalBounds()const override { return PxBounds3{}; }
};

using PhysMeshObjects = MeshTest;

// A polygon of n corners gives n - 2 triangles that share its first corner. The polygons of 5, 3,
// 2 and 1 corners give 3, 1, 0 and 0, four in all; the single corner checks that the subtraction
// doesn't wrap to a huge count.
TEST_F(PhysMeshObjects, hullPolygonsAreFanned)
{
   FakeConvex hull;
   for(Int i = 0; i < 6; i++) hull.vertices.push_back(PxVec3(Flt(i), Flt(i * 2), 0));
   // The pentagon is 5, 1, 2, 0, 4 and the triangle 3, 1, 2. The leading 9s name no vertex of the
   // six, so ignoring a polygon's start offset would show up in the result.
   hull.indices = {9, 9, 5, 1, 2, 0, 4, 3, 1, 2};  // a pentagon from index 2, a triangle from 7, a segment
   hull.polygons = {PxHullPolygon{{0, 0, 1, 0}, 5, 2}, PxHullPolygon{{0, 0, 1, 0}, 3, 7}, PxHullPolygon{{0, 0, 1, 0}, 2, 0}, PxHullPolygon{{0, 0, 1, 0}, 1, 0}};
   MeshGeometry g;
   g.createFromConvex(hull);
   EXPECT_EQ(g.components(), ULong(VERTEX_POSITION | TRI_VERTICES));
   ASSERT_EQ(g.vtxs(), 6);
   EXPECT_EQ(g.pos()[5], Vec(5, 10, 0));
   ASSERT_EQ(g.tris(), 4);
   const VecI3 want[4] = {{{5, 1, 2}}, {{5, 2, 0}}, {{5, 0, 4}}, {{3, 1, 2}}};
   for(Int t = 0; t < 4; t++) ExpectLinks3(g.triVtx()[t], want[t]);
}

// Equal indices in both widths must give equal triangles. Reading the 16-bit ones as 32-bit would
// join neighbours, turning 0 and 1 into 65536 on a little-endian machine.
TEST_F(PhysMeshObjects, triangleIndicesInBothWidths)
{
   FakeTriangles<PxU16> narrow;
   FakeTriangles<PxU32> wide;
   for(Int i = 0; i < 4; i++) { narrow.vertices.push_back(PxVec3(Flt(i), 1, 2)); wide.vertices.push_back(PxVec3(Flt(i), 1, 2)); }
   narrow.indices = {0, 1, 2, 3, 2, 1};
   wide.indices = {0, 1, 2, 3, 2, 1};
   MeshGeometry a, b;
   a.createFromTriangleMesh(narrow);
   b.createFromTriangleMesh(wide);
   ASSERT_EQ(a.tris(), 2);
   ASSERT_EQ(b.tris(), 2);
   ASSERT_EQ(a.vtxs(), 4);
   for(Int t = 0; t < 2; t++) { ExpectLinks3(a.triVtx()[t], b.triVtx()[t]); }
   // Comparing the two results alone would miss an error common to both, so one triangle and one
   // position are also checked against fixed values.
   ExpectLinks3(a.triVtx()[1], VecI3{{3, 2, 1}});
   EXPECT_EQ(a.pos()[3], Vec(3, 1, 2));
}

} // namespace
} // namespace meshtest
