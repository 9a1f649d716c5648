// The stand-in's foundation, cooking and meshes on their own: what goes through the given
// allocator, what is reported, and what the cooked streams make.
#include "PxPhysicsAPI.h"
#include "cooking/PxCookingRecord.h"

#include "CookedStreamBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Counts the blocks that are out: one up for each allocation, one down for each non-null release.
// The fixture expects 0 at the end. The counter is atomic, so it stays right if blocks are taken
// or returned on several threads.
struct CountingAllocator : physx::PxDefaultAllocator {
   std::atomic<int> live{0};
   void *allocate(std::size_t size, const char *t, const char *f, int l) override { live++; return PxDefaultAllocator::allocate(size, t, f, l); }
   void deallocate(void *p) override { if(p) live--; PxDefaultAllocator::deallocate(p); }
};

// Keeps a copy of each message in order, so tests can count the reports; code and place are
// dropped.
struct Errors : physx::PxErrorCallback {
   std::vector<std::string> seen;
   void reportError(physx::PxErrorCode::Enum, const char *message, const char *, int) override { seen.push_back(message); }
};

// One buffer for both directions: cooking appends to it, then creating a mesh reads it from the
// start, as pos moves only with reads. At the end a read returns fewer bytes than asked, and then
// 0.
struct Memory : physx::PxOutputStream, physx::PxInputStream {
   std::vector<std::uint8_t> bytes;
   std::size_t pos = 0;
   physx::PxU32 write(const void *src, physx::PxU32 n) override { auto *s = static_cast<const std::uint8_t *>(src); bytes.insert(bytes.end(), s, s + n); return n; }
   physx::PxU32 read(void *dest, physx::PxU32 n) override
   {
      const std::size_t k = std::min<std::size_t>(n, bytes.size() - pos);
      std::memcpy(dest, bytes.data() + pos, k);
      pos += k;
      return physx::PxU32(k);
   }
};

// Gives each test its own foundation, physics and cooking. A test must release the meshes and
// materials it creates, because TearDown checks for live blocks.
class PxStandIn : public ::testing::Test {
protected:
   void SetUp() override
   {
      foundation = PxCreateFoundation(physx::PX_PHYSICS_VERSION, allocator, errors);
      ASSERT_TRUE(foundation);
      physics = PxCreatePhysics(physx::PX_PHYSICS_VERSION, *foundation, physx::PxTolerancesScale());
      cooking = PxCreateCooking(physx::PX_PHYSICS_VERSION, *foundation, physx::PxCookingParams(physx::PxTolerancesScale()));
      ASSERT_TRUE(physics && cooking);
   }
   void TearDown() override
   {
      // Released in reverse order of creation, with the foundation last because the other two were
      // created from it. The live count is meaningful only after that.
      cooking->release();
      physics->release();
      foundation->release();
      EXPECT_EQ(allocator.live.load(), 0);
      // Empties the cooking record so that nothing carries over into the next test.
      physx::PxGetCookingRecord().clear();
   }
   // The foundation is given these two by reference; as members of the fixture they outlive the
   // release in TearDown.
   CountingAllocator    allocator;
   Errors               errors;
   physx::PxFoundation *foundation = nullptr;
   physx::PxPhysics    *physics    = nullptr;
   physx::PxCooking    *cooking    = nullptr;
};

TEST_F(PxStandIn, aSecondFoundationIsRefusedAndReported)
{
   Errors other;
   EXPECT_EQ(PxCreateFoundation(physx::PX_PHYSICS_VERSION, allocator, other), nullptr);
   // The refusal goes to the callback passed in this call, not to that of the existing foundation.
   ASSERT_EQ(other.seen.size(), 1u);
   EXPECT_EQ(PxCreateFoundation(physx::PX_PHYSICS_VERSION + 1, allocator, other), nullptr);
}

TEST_F(PxStandIn, computedHullsKeepAtMost255VerticesAndEnclosEveryPoint)
{
   // 4000 points on a sphere: the exact hull has thousands of vertices
   std::vector<physx::PxVec3> points;
   for(int i = 0; i < 4000; i++)
   {
      // z falls in equal steps from 0.99975 to -0.99975, r keeps the point on the unit sphere, and
      // the constant turn of a spreads the points evenly around it.
      const float z = 1 - 2 * (i + 0.5f) / 4000, r = std::sqrt(1 - z * z), a = i * 2.39996323f;
      points.push_back({r * std::cos(a), r * std::sin(a), z});
   }
   physx::PxConvexMeshDesc desc;
   // 12 is the stride in bytes, three floats a point.
   desc.points = {physx::PxU32(points.size()), 12, points.data()};
   desc.flags  = physx::PxConvexFlags(physx::PxConvexFlag::eCOMPUTE_CONVEX);
   Memory stream;
   ASSERT_TRUE(cooking->cookConvexMesh(desc, stream));
   physx::PxConvexMesh *mesh = physics->createConvexMesh(stream);
   ASSERT_TRUE(mesh);
   EXPECT_LE(mesh->getNbVertices(), 255u);
   // The lower bound catches a hull that meets the limit by becoming far too coarse.
   EXPECT_GE(mesh->getNbVertices(), 20u);
   for(physx::PxU32 p = 0; p < mesh->getNbPolygons(); p++)
   {
      physx::PxHullPolygon poly;
      ASSERT_TRUE(mesh->getPolygonData(p, poly));
      const physx::PxVec3 n(poly.mPlane[0], poly.mPlane[1], poly.mPlane[2]);
      // A point inside has a plane distance of at most 0. The planes have to enclose points that
      // are not hull vertices themselves, so up to 0.02 on a sphere of radius 1 is let through.
      for(const physx::PxVec3 &q : points) ASSERT_LE(n.dot(q) + poly.mPlane[3], 0.02f) << "polygon " << p;
   }
   mesh->release();
}

TEST_F(PxStandIn, pointsWithoutVolumeCookNothing)
{
   // All five points lie in the plane y = 0. The first three are too few for a solid, and all five
   // are enough in number but still flat. In both cases nothing may have been written.
   const physx::PxVec3 flat[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 0, 0.5f}};
   for(const physx::PxU32 count : {3u, 5u})
   {
      physx::PxConvexMeshDesc desc;
      desc.points = {count, 12, flat};
      desc.flags  = physx::PxConvexFlags(physx::PxConvexFlag::eCOMPUTE_CONVEX);
      Memory stream;
      EXPECT_FALSE(cooking->cookConvexMesh(desc, stream));
      EXPECT_TRUE(stream.bytes.empty());
   }
}

TEST_F(PxStandIn, triangleMeshesKeepTheirOrderAndTakeATestRemap)
{
   using namespace CookedStreamBuilder;
   Memory stream;
   const std::vector<Point> cube = Cube();
   const std::vector<Tri> tris = CubeTriangles();
   physx::PxTriangleMeshDesc desc;
   desc.points    = {8, 12, cube.data()};
   desc.triangles = {physx::PxU32(tris.size()), 12, tris.data()};
   ASSERT_TRUE(cooking->cookTriangleMesh(desc, stream));
   EXPECT_EQ(stream.bytes, Mesh(15, cube, tris, 2));      // exactly the layout the reader reads
   physx::PxTriangleMesh *mesh = physics->createTriangleMesh(stream);
   ASSERT_TRUE(mesh);
   EXPECT_EQ(mesh->getNbTriangles(), 12u);
   // The mesh reports 16-bit indices as 2, whereas the stream marks them with 8.
   EXPECT_EQ(physx::PxU8(mesh->getTriangleMeshFlags()), 2);
   // Entry 3 × 11 + 2 = 35 is the last of the 36 indices, so the order has to hold to the end of
   // the list.
   EXPECT_EQ(static_cast<const physx::PxU16 *>(mesh->getTriangles())[3 * 11 + 2], tris[11].c);
   EXPECT_EQ(mesh->getTrianglesRemap(), nullptr);
   // Cooking leaves the remap null; it exists only once the test sets one, with an entry for each
   // of the 12 triangles.
   std::vector<physx::PxU32> remap(12, 7);
   ASSERT_TRUE(physx::PxSetTrianglesRemapForTest(*mesh, remap.data(), 12));
   EXPECT_EQ(mesh->getTrianglesRemap()[11], 7u);
   const physx::PxBounds3 b = mesh->getLocalBounds();
   EXPECT_EQ(b.maximum, physx::PxVec3(1, 1, 1));
   mesh->release();

   Memory junk;
   // Three bytes cannot even hold the four-byte magic. The mesh is null, and the single message
   // shows that the successful steps before reported nothing.
   junk.bytes = {1, 2, 3};
   EXPECT_EQ(physics->createTriangleMesh(junk), nullptr);
   EXPECT_EQ(errors.seen.size(), 1u);
   // The descriptor still has the cube's eight points, so 8 is the first index out of range, and
   // cooking must refuse it.
   const std::uint32_t bad[3] = {0, 1, 8};
   desc.triangles = {1, 12, bad};
   Memory none;
   EXPECT_FALSE(cooking->cookTriangleMesh(desc, none));
}

TEST_F(PxStandIn, materialsHoldTheirValues)
{
   physx::PxMaterial *m = physics->createMaterial(0.5f, 0.25f, 0.75f);
   ASSERT_TRUE(m);
   EXPECT_EQ(m->getStaticFriction(), 0.5f);
   EXPECT_EQ(m->getRestitution(), 0.75f);
   m->setFrictionCombineMode(physx::PxCombineMode::eMAX);
   EXPECT_EQ(m->getFrictionCombineMode(), physx::PxCombineMode::eMAX);
   m->release();
   // A negative friction value is refused with null.
   EXPECT_EQ(physics->createMaterial(-1, 0, 0), nullptr);
}

} // namespace
