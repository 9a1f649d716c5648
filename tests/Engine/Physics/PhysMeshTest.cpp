// Physics meshes: cooking descriptors as the library receives them, the library objects made
// from cooked streams, the conversion of old streams, the shared store and its references.
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"

#include "Application/Application.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Mesh/MeshGeometry.h"

#include "../../libs/physx/CookedStreamBuilder.h"
#include "PhysxSdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace TG {
namespace {

namespace CSB = CookedStreamBuilder;
using physx::PxConvexFlag;

// The unit cube as 8 vertices and 6 outward quads.
void MakeCube(MeshGeometry &g, Int vertexCopies = 1)
{
   // The positions repeat every 8 vertices while the 6 quads use the first 8 only. With
   // vertexCopies at 38 the geometry has 304 vertices but the same cube shape, which gives a
   // vertex count above the limit without changing the faces.
   const std::vector<CSB::Point> cube = CSB::Cube();
   g.create(8 * vertexCopies, 0, 0, 6, 0);
   for(Int i = 0; i < 8 * vertexCopies; i++) g.pos()[i] = Vec(cube[i % 8].x, cube[i % 8].y, cube[i % 8].z);
   for(Int q = 0; q < 6; q++) for(Int k = 0; k < 4; k++) g.quadVtx()[q].c[k] = CSB::CubeQuads[q][k];
}

// Compares the 12-byte head of a cooked stream: 4 fixed bytes, a 4-letter tag, then the version as
// a 32-bit number at offset 8. The size is tested first, so a mesh with no cooked data gives false
// before its pointer is read.
Bool StartsWith(const PhysMesh &m, const char *tag, UInt version)
{
   const Byte head[4] = {0x4E, 0x58, 0x53, 0x01};
   if(m.cookedSize < 12 || std::memcmp(m.cooked, head, 4) || std::memcmp(m.cooked + 4, tag, 4)) return false;
   UInt v;
   // Copied out instead of read through a cast pointer, since the bytes are a plain buffer with no
   // UInt object in it.
   std::memcpy(&v, m.cooked + 8, 4);
   return v == version;
}

// Gives the mesh its own copy of a stream, replacing any it had. The copy comes from MemAlloc
// because the mesh frees it later, and the caller's bytes may be a temporary.
void Hold(PhysMesh &m, const CSB::Bytes &bytes)
{
   m.freeCooked();
   m.cookedSize = Int(bytes.size());
   m.cooked = static_cast<Byte *>(MemAlloc(Long(bytes.size())));
   std::memcpy(m.cooked, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
// without the library's objects: the state every program here runs in

TEST(PhysMeshWithoutSdkDeathTest, cookingWithGeometryEndsWithItsText)
{
   // The cube is made before the death statements, so they hold just the call that has to end the
   // program. Each statement runs in a child process, so its setenv does not reach the other
   // tests.
   MeshGeometry cube;
   MakeCube(cube);
   EXPECT_DEATH({
      setenv("TG_NO_MSG_BOX", "1", 1);
      PhysMesh m;
      PhysPart::createConvex(m, &cube);
   }, "PhysPart.createConvex\nPhysics hasn't been created");
   EXPECT_DEATH({
      setenv("TG_NO_MSG_BOX", "1", 1);
      PhysMesh m;
      PhysPart::createMesh(m, &cube);
   }, "PhysPart.createMesh\nPhysics hasn't been created");
}

TEST(PhysMeshWithoutSdk, nothingToCookGivesFalseWithoutEndingTheProgram)
{
   // Order matters here: the three refusals need a mesh without cooked data. Once Hold has filled
   // it, the same call with a null geometry gives true.
   PhysMesh m;
   MeshGeometry empty, points(4, 0, 0, VERTEX_POSITION);
   EXPECT_FALSE(PhysPart::createConvex(m, nullptr));
   EXPECT_FALSE(PhysPart::createConvex(m, &empty));
   EXPECT_FALSE(PhysPart::createMesh(m, &points));  // vertices but no faces
   Hold(m, CSB::CubeHull(9));
   EXPECT_TRUE(PhysPart::createConvex(m, nullptr)); // cooked data is kept as it is
}

TEST(PhysMeshWithoutSdk, currentCookedDataStaysAndNothingIsCreated)
{
   PhysMesh m;
   m.type = PHYS_CONVEX;
   Hold(m, CSB::CubeHull(9));
   // Version 13 counts as current for a convex, so the stream is left alone. Compare
   // outOfDateStreamsAreCookedAgainOrConverted, where an older version makes the same call cook
   // again and create the library object.
   m.adjustCooked();
   EXPECT_TRUE(StartsWith(m, "CVXM", 13));
   EXPECT_FALSE(m.convex);
   EXPECT_FALSE(m.setBox());                        // nothing to measure without geometry or object
   EXPECT_EQ(m.box.max, Vec(0, 0, 0));
}

TEST(PhysMeshWithoutSdk, releasingTheSourceFreesTheBulletDataOnly)
{
   // App.flags is shared by the whole program, so the old value is put back straight after
   // createPhysX and before the checks.
   const UInt saved = App.flags;
   App.flags |= APP_PHYSICS_RELEASE_SOURCE;
   PhysMesh m;
   m.type = PHYS_MESH;
   Hold(m, CSB::Mesh(15, CSB::Cube(), CSB::CubeTriangles(), 2));
   // createPhysX is expected to free this block and the geometry below, so both are handed over as
   // allocations of their own and the test does not free them.
   m.bulletData = static_cast<Byte *>(MemAlloc(16));
   m.bulletSize = 16;
   m.geometry = new MeshGeometry;
   m.createPhysX();
   App.flags = saved;
   EXPECT_FALSE(m.bulletData);
   EXPECT_EQ(m.bulletSize, 0);
   EXPECT_FALSE(m.geometry);                        // the cooked data stands for it
   EXPECT_TRUE(m.cooked);
}

// ---------------------------------------------------------------------------------------------
// with the library's objects

using PhysMeshCooking = Fixture::PhysxSdk;

TEST_F(PhysMeshCooking, aCubeOfQuadsIsDescribedWithSixteenBitIndicesAndOutwardPolygons)
{
   MeshGeometry cube;
   MakeCube(cube);
   PhysMesh m;
   m.type = PHYS_CONVEX;
   ASSERT_TRUE(PhysPart::createConvex(m, &cube));
   ASSERT_EQ(Record().convex.size(), 1u);
   // The record keeps the index and polygon contents beside the descriptor, so they can be
   // compared here after the cook has returned.
   const physx::PxCookedConvexCall &call = Record().convex[0];
   EXPECT_TRUE(call.desc.flags.isSet(PxConvexFlag::e16_BIT_INDICES));
   EXPECT_FALSE(call.desc.flags.isSet(PxConvexFlag::eCOMPUTE_CONVEX));
   EXPECT_EQ(call.desc.points.count, 8u);
   EXPECT_EQ(call.desc.points.stride, 12u);
   EXPECT_EQ(call.desc.vertexLimit, 255);
   EXPECT_EQ(call.desc.quantizedCount, 255);
   // 6 quads of 4 corners give 24 indices. Polygon p starts at 4 * p, so polygon 2 owns indices 8
   // to 11, in the same corner order as the source quad.
   ASSERT_EQ(call.indices.size(), 24u);
   ASSERT_EQ(call.polygons.size(), 6u);
   for(Int p = 0; p < 6; p++)
   {
      const physx::PxHullPolygon &poly = call.polygons[p];
      EXPECT_EQ(poly.mNbVerts, 4);
      EXPECT_EQ(poly.mIndexBase, 4 * p);
      for(Int k = 0; k < 4; k++) EXPECT_EQ(call.indices[4 * p + k], CSB::CubeQuads[p][k]);
      // outward: the cube's centre lies behind every plane, at half an edge
      const Flt centre = poly.mPlane[0] * 0.5f + poly.mPlane[1] * 0.5f + poly.mPlane[2] * 0.5f + poly.mPlane[3];
      // The signed distance of (0.5, 0.5, 0.5) from the plane. For the face at y = 1 with normal
      // (0, 1, 0) and offset -1 it is 0.5 - 1 = -0.5; a plane turned inward would give +0.5.
      EXPECT_FLOAT_EQ(centre, -0.5f) << "polygon " << p;
   }

   EXPECT_TRUE(StartsWith(m, "CVXM", 13));
   m.createPhysX();                                 // from the cooked data, no second cook
   ASSERT_TRUE(m.convex);
   EXPECT_EQ(Record().convex.size(), 1u);
   EXPECT_EQ(m.convex->getNbVertices(), 8u);
   EXPECT_EQ(m.convex->getNbPolygons(), 6u);
   // The cooked stream is read back as geometry to show that it holds the whole hull: the 6 quads
   // return as 12 triangles over the same 8 vertices.
   File f(m.cooked, m.cookedSize);
   MeshGeometry back;
   ASSERT_TRUE(back.readPhysCooked(f));
   EXPECT_EQ(back.vtxs(), 8);
   EXPECT_EQ(back.tris(), 12);
   EXPECT_TRUE(m.setBox());
   EXPECT_EQ(m.box.max, Vec(1, 1, 1));
   m.del();
}

TEST_F(PhysMeshCooking, manyVerticesOfTrianglesPassTheGeometrysOwnArray)
{
   MeshGeometry g;
   // 70000 vertices do not fit 16-bit indices (at most 65536 values), and there are no quads to
   // split. The geometry's 32-bit triangle array can therefore be handed over as it is, which the
   // pointer comparisons below check.
   g.create(70000, 0, 100, 0, 0);
   for(Int i = 0; i < g.vtxs(); i++) g.pos()[i] = Vec(Flt(i % 7), Flt(i % 11), Flt(i % 13));
   // The third corner runs from 69999 down to 69900, so each triangle has an index that 16 bits
   // would cut off.
   for(Int t = 0; t < g.tris(); t++) g.triVtx()[t] = VecI3{{t * 3, t * 3 + 1, 69999 - t}};
   PhysMesh convex, mesh;
   // The result is left unchecked because the test is about what the first cook receives, whether
   // or not a hull comes out of it.
   PhysPart::createConvex(convex, &g);
   ASSERT_FALSE(Record().convex.empty());
   const physx::PxConvexMeshDesc &first = Record().convex[0].desc;
   EXPECT_EQ(first.indices.data, g.triVtx());
   EXPECT_EQ(first.indices.count, 300u);
   EXPECT_FALSE(first.flags.isSet(PxConvexFlag::e16_BIT_INDICES));
   EXPECT_EQ(Record().convex[0].polygons.size(), 100u);

   PhysPart::createMesh(mesh, &g);
   ASSERT_EQ(Record().triangles.size(), 1u);
   const physx::PxTriangleMeshDesc &tri = Record().triangles[0].desc;
   EXPECT_EQ(tri.triangles.data, g.triVtx());
   // Three 32-bit indices per triangle: 3 * 4 = 12 bytes. The small mesh in the next test uses
   // 16-bit ones and has a stride of 6.
   EXPECT_EQ(tri.triangles.stride, 12u);
   EXPECT_FALSE(tri.flags.isSet(physx::PxMeshFlag::e16_BIT_INDICES));
   EXPECT_TRUE(StartsWith(mesh, "MESH", 15));
}

TEST_F(PhysMeshCooking, aQuadInATriangleMeshSplitsAlongItsDiagonal)
{
   MeshGeometry g;
   g.create(5, 0, 1, 1, 0);
   const Vec p[5] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}};
   for(Int i = 0; i < 5; i++) g.pos()[i] = p[i];
   g.triVtx()[0] = VecI3{{0, 4, 1}};
   g.quadVtx()[0] = VecI4{{0, 1, 2, 3}};
   PhysMesh m;
   m.type = PHYS_MESH;
   ASSERT_TRUE(PhysPart::createMesh(m, &g));
   const physx::PxCookedTriangleCall &call = Record().triangles.at(0);
   EXPECT_TRUE(call.desc.flags.isSet(physx::PxMeshFlag::e16_BIT_INDICES));
   EXPECT_EQ(call.desc.triangles.stride, 6u);
   // Triangles come first, then the quads. Quad (0, 1, 2, 3) becomes (0, 1, 3) and (3, 1, 2),
   // which share the edge between corners 1 and 3 and keep the quad's winding.
   EXPECT_EQ(call.indices, (std::vector<physx::PxU32>{0, 4, 1, 0, 1, 3, 3, 1, 2}));
   EXPECT_TRUE(StartsWith(m, "MESH", 15));
   m.createPhysX();
   ASSERT_TRUE(m.triMesh);
   EXPECT_EQ(m.triMesh->getNbTriangles(), 3u);
   EXPECT_EQ(physx::PxU8(m.triMesh->getTriangleMeshFlags()), 2);
   File f(m.cooked, m.cookedSize);
   MeshGeometry back;
   ASSERT_TRUE(back.readPhysCooked(f));
   EXPECT_EQ(back.tris(), 3);
   // The last index of the third triangle, (3, 1, 2), so the split and the face order survive the
   // trip through the cooked stream.
   EXPECT_EQ(back.triVtx()[2].c[2], 2);
   m.del();
}

TEST_F(PhysMeshCooking, theHullIsAskedForWithoutFacesAndAfterAnEmptyCook)
{
   MeshGeometry points;
   MakeCube(points);
   // Only the positions remain, so there are no polygons to describe and the library is asked to
   // compute the hull in the first and only cook.
   points.exclude(QUAD_ALL);
   PhysMesh a;
   ASSERT_TRUE(PhysPart::createConvex(a, &points));
   ASSERT_EQ(Record().convex.size(), 1u);
   EXPECT_TRUE(Record().convex[0].desc.flags.isSet(PxConvexFlag::eCOMPUTE_CONVEX));
   EXPECT_FALSE(Record().convex[0].desc.polygons.data);

   // 300 vertices are more than given polygons may use: the first cook is empty
   Record().clear();
   MeshGeometry many;
   MakeCube(many, 38);
   PhysMesh b;
   ASSERT_TRUE(PhysPart::createConvex(b, &many));
   ASSERT_EQ(Record().convex.size(), 2u);
   // The first call still carries the cube's 6 polygons. Its empty result leads to the second
   // call, which passes the points alone.
   EXPECT_EQ(Record().convex[0].polygons.size(), 6u);
   const physx::PxConvexMeshDesc &retry = Record().convex[1].desc;
   // The whole flag value is compared, so a flag left over from the first descriptor would fail
   // the test. With no indices passed, a 16-bit flag would describe nothing.
   EXPECT_EQ(physx::PxU16(retry.flags), physx::PxU16(PxConvexFlag::eCOMPUTE_CONVEX)); // and no 16-bit flag
   EXPECT_FALSE(retry.polygons.data);
   EXPECT_FALSE(retry.indices.data);

   // a flat square cooks nothing either way
   Record().clear();
   MeshGeometry flat;
   flat.create(4, 0, 0, 1, 0);
   // Bit 0 of i gives x and bit 1 gives z: (0, 0), (1, 0), (0, 1), (1, 1). The quad below lists
   // them as 0, 1, 3, 2 to walk round the square instead of crossing it.
   for(Int i = 0; i < 4; i++) flat.pos()[i] = Vec(Flt(i & 1), 0, Flt(i >> 1));
   flat.quadVtx()[0] = VecI4{{0, 1, 3, 2}};
   PhysMesh c;
   EXPECT_FALSE(PhysPart::createConvex(c, &flat));
   // One cook with the polygon and one for the computed hull. After both fail the mesh must hold
   // neither a size nor a pointer.
   EXPECT_EQ(Record().convex.size(), 2u);
   EXPECT_EQ(c.cookedSize, 0);
   EXPECT_FALSE(c.cooked);
}

TEST_F(PhysMeshCooking, outOfDateStreamsAreCookedAgainOrConverted)
{
   const std::vector<CSB::Tri> tris = CSB::CubeTriangles();
   {
      // "MESH" 14 beside its geometry: dropped and cooked again
      PhysMesh m;
      m.type = PHYS_MESH;
      // The stream is built in the current layout and just its version is lowered: byte 8 is the
      // low byte of the number after the 4 fixed bytes and the 4-letter tag.
      CSB::Bytes old = CSB::Mesh(15, CSB::Cube(), tris, 2);
      old[8] = 14;
      Hold(m, old);
      m.geometry = new MeshGeometry;
      MakeCube(*m.geometry);
      // The counter is shared by the program, so it is compared with its value just before the
      // call. One more cook shows that the stream was rebuilt from the geometry.
      const Int cooks = PhysMeshCookCount.load();
      m.adjustCooked();
      EXPECT_EQ(PhysMeshCookCount.load(), cooks + 1);
      EXPECT_TRUE(StartsWith(m, "MESH", 15));
      ASSERT_TRUE(m.triMesh);
      EXPECT_EQ(m.triMesh->getNbTriangles(), 12u);
      EXPECT_TRUE(m.geometry);
      m.del();
   }
   {
      // "MESH" 9 alone: read back into geometry, cooked, and the geometry freed again
      PhysMesh m;
      m.type = PHYS_MESH;
      Hold(m, CSB::Mesh(9, CSB::Cube(), tris, 2));
      m.adjustCooked();
      ASSERT_TRUE(m.triMesh);
      EXPECT_EQ(m.triMesh->getNbTriangles(), 12u);
      // This geometry existed only for the conversion. In the block above it belonged to the mesh
      // beforehand, and there it stays.
      EXPECT_FALSE(m.geometry);
      EXPECT_TRUE(StartsWith(m, "MESH", 15));
      EXPECT_TRUE(m.setBox());
      EXPECT_EQ(m.box.max, Vec(1, 1, 1));
      // Half the diagonal of a unit cube is sqrt(3) / 2 = 0.866. The tolerance leaves room for a
      // ball that is not the tightest one.
      EXPECT_NEAR(m.ball.r, 0.866f, 0.05f);
      m.del();
   }
   {
      // an old convex ("CVXM" 3) the same way
      PhysMesh m;
      m.type = PHYS_CONVEX;
      Hold(m, CSB::Convex3(CSB::Cube(), tris));
      m.adjustCooked();
      ASSERT_TRUE(m.convex);
      EXPECT_EQ(m.convex->getNbVertices(), 8u);
      EXPECT_TRUE(StartsWith(m, "CVXM", 13));
      m.del();
   }
}

TEST_F(PhysMeshCooking, theLibraryMaterialFollowsAPhysicsMaterial)
{
   PhysMtrl m;
   m.reset();
   ASSERT_TRUE(m.pxMaterial);
   // The library object points back to its PhysMtrl, so the material must keep its address for as
   // long as the library material exists.
   EXPECT_EQ(m.pxMaterial->userData, &m);
   m.bouncinessMode(MODE_MAX);
   EXPECT_EQ(m.pxMaterial->getRestitutionCombineMode(), physx::PxCombineMode::eMAX);
   m.del();
   EXPECT_FALSE(m.pxMaterial);
}

TEST_F(PhysMeshCooking, createMeshFromKeepsTheSourcesPositionsAndFaces)
{
   MeshGeometry grid;                               // 2 x 2 quads over 3 x 3 vertices
   grid.create(9, 0, 0, 4, 0);
   // Flt(i == 4) lifts the middle vertex to y = 1 and leaves the rest at 0, so the box gets a
   // height and a lost or reordered position shows.
   for(Int i = 0; i < 9; i++) grid.pos()[i] = Vec(Flt(i % 3), Flt(i == 4), Flt(i / 3));
   for(Int q = 0; q < 4; q++)
   {
      // The quad's lowest vertex: 0, 1, 3 and 4 for q = 0 to 3, skipping 2 because it ends a row.
      // Quad 3 is then (4, 7, 8, 5), whose corner 2 is the 8 checked below.
      const Int o = q % 2 + q / 2 * 3;
      grid.quadVtx()[q] = VecI4{{o, o + 3, o + 4, o + 1}};
   }
   // The store is shared by the whole program and may already hold meshes, so the tests compare
   // its size with a starting count and not with zero.
   const Int stored = PhysMesh::StoreElms();
   PhysPart part;
   ASSERT_TRUE(part.createMeshFrom(grid));
   EXPECT_EQ(part.type, PHYS_MESH);
   EXPECT_EQ(part.density, 1);
   ASSERT_TRUE(part.mesh);
   EXPECT_EQ(PhysMesh::StoreElms(), stored + 1);
   const PhysMesh &m = *part.mesh;
   EXPECT_EQ(m.refs.load(), 1);
   ASSERT_TRUE(m.geometry);
   EXPECT_EQ(m.geometry->vtxs(), 9);
   EXPECT_EQ(m.geometry->quads(), 4);
   EXPECT_EQ(m.geometry->pos()[4], Vec(1, 1, 1));
   EXPECT_EQ(m.geometry->quadVtx()[3].c[2], 8);
   EXPECT_EQ(m.box.min, Vec(0, 0, 0));
   EXPECT_EQ(m.box.max, Vec(2, 1, 2));
   // No ball around the grid can be smaller than half its floor diagonal, sqrt(8) / 2 = 1.414, so
   // this bound holds wherever the centre is put.
   EXPECT_GT(m.ball.r, 1.4f);
   EXPECT_TRUE(StartsWith(m, "MESH", 15));
   part.del();
   EXPECT_EQ(PhysMesh::StoreElms(), stored);

   MeshGeometry empty;
   // A geometry with nothing in it is a success with no mesh: the part ends as PHYS_NONE and the
   // store is not touched.
   EXPECT_TRUE(part.createMeshFrom(empty));
   EXPECT_EQ(part.type, PHYS_NONE);
   EXPECT_FALSE(part.mesh);
}

// ---------------------------------------------------------------------------------------------
// the store

TEST(PhysMeshStore, theLastReferenceFreesTheMeshAndLeavesTheStore)
{
   const Int before = PhysMesh::StoreElms();
   PhysMesh temporary;
   temporary.type = PHYS_CONVEX;
   Hold(temporary, CSB::CubeHull(9));
   // store moves the contents into a shared element that starts with one reference, owned by the
   // caller. The temporary is left empty, so its own end cannot free the cooked data a second
   // time.
   PhysMesh *m = temporary.store();
   EXPECT_EQ(temporary.type, 0);
   EXPECT_FALSE(temporary.cooked);
   EXPECT_EQ(m->refs.load(), 1);
   EXPECT_TRUE(m->cooked);
   EXPECT_EQ(PhysMesh::StoreElms(), before + 1);
   m->addRef();
   m->release();
   EXPECT_EQ(PhysMesh::StoreElms(), before + 1);
   EXPECT_TRUE(m->cooked);
   // This gives back the reference that store returned. The element is gone afterwards, so only
   // the store's size is checked and not m.
   m->release();
   EXPECT_EQ(PhysMesh::StoreElms(), before);
}

TEST(PhysMeshStoreDeathTest, aReleaseWithoutAReferenceEndsTheProgram)
{
   EXPECT_DEATH({
      setenv("TG_NO_MSG_BOX", "1", 1);
      PhysMesh a;
      PhysMesh b;
      a.type = PHYS_MESH;
      b.type = PHYS_MESH;
      a.store();                                   // keeps the store from being empty
      PhysMesh *m = b.store();
      m->addRef();
      m->release();
      m->release();
      m->release();
   }, "PhysMesh has <0 references");
}

// Under the tsan preset: the store and one shared mesh's count from several threads.
TEST(PhysMeshThreads, referencesAndStoresFromEightThreadsStayCounted)
{
   const Int before = PhysMesh::StoreElms();
   PhysMesh temporary;
   temporary.type = PHYS_MESH;
   // The main thread keeps this reference until the end. Each loop pairs its addRef with a
   // release, so the shared count cannot reach zero while the threads run.
   PhysMesh *shared = temporary.store();
   std::vector<std::thread> threads;
   for(Int t = 0; t < 8; t++)
      threads.emplace_back([shared]
      {
         for(Int i = 0; i < 200; i++)
         {
            shared->addRef();
            PhysMesh own;
            own.type = PHYS_CONVEX;
            PhysMesh *mine = own.store();
            shared->release();
            mine->release();
         }
      });
   for(std::thread &t : threads) t.join();
   // Read after the joins, when the counts are final. The 8 * 200 = 1600 meshes the threads stored
   // must all have left, and the shared one is the single addition.
   EXPECT_EQ(shared->refs.load(), 1);
   EXPECT_EQ(PhysMesh::StoreElms(), before + 1);
   shared->release();
   EXPECT_EQ(PhysMesh::StoreElms(), before);
}

TEST(PhysMeshStreams, outputGrowsByItsSlackAndInputStopsAtTheEnd)
{
   OutputStream out;
   const Byte abc[3] = {1, 2, 3};
   EXPECT_EQ(out.write(abc, 3), 3u);
   // The first write makes room for its 3 bytes plus 8192 more. The second fits into that, so the
   // capacity stays the same while the size goes to 6.
   EXPECT_EQ(out.capacity, 3 + 8192);
   EXPECT_EQ(out.write(abc, 3), 3u);
   EXPECT_EQ(out.capacity, 3 + 8192);
   EXPECT_EQ(out.size, 6);
   InputStream in(out.data, out.size);
   Byte got[8] = {};
   EXPECT_EQ(in.read(got, 4), 4u);
   // The stream holds 1 2 3 1 2 3. After 4 bytes only 2 are left, so this read returns 2 and puts
   // the final 3 in got[5]; a read at the end returns 0.
   EXPECT_EQ(in.read(got + 4, 4), 2u);
   EXPECT_EQ(in.read(got, 4), 0u);
   EXPECT_EQ(got[5], 3);
}

TEST(PhysMeshReadCooked, aHugeClaimIsRefusedBeforeTheGeometryIsSized)
{
   CSB::Bytes b;
   CSB::Nxs(b); CSB::Tag(b, "MESH"); CSB::U32(b, 15); CSB::U32(b, 0); CSB::U32(b, 8);
   // A count of 2^30 in a stream of 100 bytes cannot be true even at one byte per element, so it
   // can be refused from the sizes alone.
   CSB::U32(b, 1u << 30); CSB::U32(b, 1);
   b.resize(100);
   // Taken after the buffer is filled and compared while the file and geometry still exist, so
   // memory kept by the refused read would show.
   const Int live = LiveAllocationsNow();
   File f(b.data(), Long(b.size()));
   MeshGeometry g;
   EXPECT_FALSE(g.readPhysCooked(f));
   EXPECT_EQ(g.vtxs(), 0);
   EXPECT_EQ(LiveAllocationsNow(), live);

   // a stream that ends early inside the positions clears the file's ok flag
   CSB::Bytes cut = CSB::Mesh(15, CSB::Cube(), CSB::CubeTriangles(), 4);
   File whole(cut.data(), Long(cut.size()));
   ASSERT_TRUE(g.readPhysCooked(whole));
   EXPECT_EQ(g.tris(), 12);
   EXPECT_EQ(g.triVtx()[11].c[2], Int(CSB::CubeTriangles()[11].c));
   // Three bytes off the end leave the header and its counts intact, so the read starts normally
   // and fails only when the data runs out.
   cut.resize(cut.size() - 3);
   File shortFile(cut.data(), Long(cut.size()));
   EXPECT_FALSE(g.readPhysCooked(shortFile));
}

TEST(FileGetVecs, aShortReadZeroFillsAndClearsOk)
{
   const Flt data[4] = {1, 2, 3, 4};
   File f(data, 16);
   // Two vectors need 24 bytes and the file has 16. The 9s show that the missing y and z of the
   // second vector are written as 0 and not left as they were.
   Vec v[2] = {Vec(9, 9, 9), Vec(9, 9, 9)};
   EXPECT_FALSE(f.getVecs(v, 2));
   EXPECT_FALSE(f.ok());
   EXPECT_EQ(v[0], Vec(1, 2, 3));
   EXPECT_EQ(v[1], Vec(4, 0, 0));
}

} // namespace
} // namespace TG
