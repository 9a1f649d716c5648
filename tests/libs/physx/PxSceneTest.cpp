// The scene side over Bullet: stepping, forces, shapes read back by rays, ray filtering, mass
// properties, contact and trigger reports, material combining. Expected values are computed by
// hand from the geometry.
#include "PxCombineRecord.h"
#include "PxBulletWorld.h"
#include "PxPhysicsAPI.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace physx;

constexpr float Pi = 3.14159265f;

// Counts blocks handed out and not yet returned, so that TearDown can demand zero. The count is
// atomic because allocations may come from several threads, and a null pointer given back is not
// counted, as no block stands behind it.
struct CountingAllocator : PxDefaultAllocator {
   std::atomic<int> live{0};
   void *allocate(std::size_t size, const char *t, const char *f, int l) override { live++; return PxDefaultAllocator::allocate(size, t, f, l); }
   void deallocate(void *p) override { if(p) live--; PxDefaultAllocator::deallocate(p); }
};

// Keeps the codes in the order of their reports, so a test can compare the whole list and thereby
// also show that some call reported nothing.
struct Errors : PxErrorCallback {
   std::vector<PxErrorCode::Enum> codes;
   void reportError(PxErrorCode::Enum code, const char *, const char *, int) override { codes.push_back(code); }
};

// A submitted task is dropped without being run and there are no workers, so a step has to do its
// work on the calling thread. A scene that left work to a task would not get it done here.
struct InlineDispatcher : PxCpuDispatcher {
   void  submitTask(PxBaseTask &) override {}
   PxU32 getWorkerCount()const override { return 0; }
};

// Records what the scene reports for the tests to read after the fetch. The contact points are
// copied out inside the callback because the reported list belongs to the scene and is not kept
// beyond it.
struct Events : PxSimulationEventCallback {
   struct Pair { PxShape *s0, *s1; PxU16 flags, headerFlags; std::vector<PxContactPairPoint> points; PxU32 smallBufferCount; };
   std::vector<Pair>          pairs;
   std::vector<PxTriggerPair> triggers;
   void onConstraintBreak(PxConstraintInfo *, PxU32) override {}
   void onWake(PxActor **, PxU32) override {}
   void onSleep(PxActor **, PxU32) override {}
   void onAdvance(const PxRigidBody *const *, const PxTransform *, const PxU32) override {}
   void onContact(const PxContactPairHeader &header, const PxContactPair *list, PxU32 n) override
   {
      for(PxU32 i = 0; i < n; i++)
      {
         Pair p{list[i].shapes[0], list[i].shapes[1], PxU16(list[i].flags), PxU16(header.flags), {}, 0};
         // The vector is sized first and then filled through its pointer; a pair without points
         // passes a size of 0 and has to get 0 back.
         p.points.resize(list[i].contactCount);
         EXPECT_EQ(list[i].extractContacts(p.points.data(), PxU32(p.points.size())), list[i].contactCount);
         // A second extraction into room for one point records how many points the call claims to
         // have written. For a pair of four points it must say 1, not 4.
         PxContactPairPoint one[1];
         p.smallBufferCount = list[i].extractContacts(one, 1);
         pairs.push_back(std::move(p));
      }
   }
   void onTrigger(PxTriggerPair *list, PxU32 n) override { triggers.insert(triggers.end(), list, list + n); }
};

const PxQuat PlaneUp(Pi / 2, PxVec3(0, 0, 1));          // turns the plane's +x normal onto +y

// Gives each test its own foundation, physics, cooking and scene, so that no actor, error code or
// event carries over. Tests that create meshes, or bodies outside the scene, release them
// themselves; otherwise the allocation count in TearDown would show them.
class PxSceneSuite : public ::testing::Test {
protected:
   void SetUp() override
   {
      // The foundation comes first because physics and cooking are built on it, and the allocator
      // and error callback have to be in place before the first allocation or report.
      foundation = PxCreateFoundation(PX_PHYSICS_VERSION, allocator, errors);
      ASSERT_TRUE(foundation);
      physics = PxCreatePhysics(PX_PHYSICS_VERSION, *foundation, PxTolerancesScale());
      cooking = PxCreateCooking(PX_PHYSICS_VERSION, *foundation, PxCookingParams(PxTolerancesScale()));
      ASSERT_TRUE(physics && cooking);
      material = physics->createMaterial(0.5f, 0.5f, 0);
      PxSceneDesc desc{PxTolerancesScale()};
      desc.gravity                 = PxVec3(0, -9.81f, 0);
      // The scene gets pointers to members of the fixture, which outlive it: TearDown releases the
      // scene before the fixture object is destroyed.
      desc.cpuDispatcher           = &dispatcher;
      desc.simulationEventCallback = &events;
      scene = physics->createScene(desc);
      ASSERT_TRUE(scene && material);
   }
   void TearDown() override
   {
      // Releases run from the user to the used: the scene, then the material its shapes refer to,
      // then the libraries, with the foundation last. The count is read after all of them, since
      // each may still return memory.
      scene->release();
      material->release();
      cooking->release();
      physics->release();
      foundation->release();
      EXPECT_EQ(allocator.live.load(), 0) << "an allocation of the library outlived it";
   }

   // Runs whole steps, fetched before the next begins, so the events of a step have arrived when
   // it returns. With the default time step, step(60) is one second. A failed ASSERT here leaves
   // only this function, not the calling test.
   void step(int n, float dt = 1.0f / 60)
   {
      for(int i = 0; i < n; i++)
      {
         ASSERT_TRUE(scene->simulate(dt));
         ASSERT_TRUE(scene->checkResults(true));
         ASSERT_TRUE(scene->fetchResults(true));
      }
   }
   // An actor of one shape, in the scene; the creation reference of the shape is dropped.
   template<typename A> A *with(A *actor, const PxGeometry &g, const PxTransform &local = PxTransform(PxIdentity),
                                PxShapeFlags flags = PxShapeFlags(PxU8(11)))
   {
      // The shape is created as exclusive, meaning that it belongs to one actor, which is why its
      // local pose can be set freely here.
      PxShape *const shape = physics->createShape(g, *material, true, flags);
      EXPECT_TRUE(shape);
      if(!shape) return actor;
      shape->setLocalPose(local);
      EXPECT_TRUE(actor->attachShape(*shape));
      shape->release();
      // The actor enters the scene with its shape already attached. No mass is computed on this
      // path; body() does that for dynamic actors.
      scene->addActor(*actor);
      return actor;
   }
   PxRigidStatic  *fixed(const PxGeometry &g, const PxTransform &pose) { return with(physics->createRigidStatic(pose), g); }
   // Makes a dynamic body whose mass follows from its volume: a box of half extents 0.5 has volume
   // 1, so density 2 gives mass 2. The mass is computed after the shape is attached, because it is
   // derived from the attached shapes, and before the body enters the scene.
   PxRigidDynamic *body(const PxGeometry &g, const PxVec3 &at, float density = 1)
   {
      PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(at));
      PxShape *const shape = physics->createShape(g, *material, true);
      b->attachShape(*shape);
      shape->release();
      EXPECT_TRUE(PxRigidBodyExt::updateMassAndInertia(*b, density));
      scene->addActor(*b);
      return b;
   }
   PxRigidStatic *ground() { return fixed(PxPlaneGeometry(), PxTransform(PxVec3(0), PlaneUp)); }

   // Cooks a hull from bare points and loads it back from the same stream. The caller owns the
   // mesh and has to release it, after the shapes that use it are gone.
   PxConvexMesh *hull(const std::vector<PxVec3> &points)
   {
      PxConvexMeshDesc desc;
      desc.points = {PxU32(points.size()), sizeof(PxVec3), points.data()};
      // With this flag the cooker finds the hull's faces itself, so the descriptor needs no
      // polygons.
      desc.flags  = PxConvexFlags(PxU16(PxConvexFlag::eCOMPUTE_CONVEX));
      Stream s;
      EXPECT_TRUE(cooking->cookConvexMesh(desc, s));
      return physics->createConvexMesh(s);
   }
   std::vector<PxVec3> boxPoints(const PxVec3 &h)
   {
      std::vector<PxVec3> p;
      // The three low bits of i pick the sign on each axis: i = 5, binary 101, gives (h.x, -h.y,
      // h.z). The eight values give each corner once.
      for(int i = 0; i < 8; i++) p.push_back(PxVec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z));
      return p;
   }
   // Two triangles on y = 0 over x, z in [-1, 1], facing +y: 0 where z > x, 1 where z < x.
   PxTriangleMesh *square()
   {
      const PxVec3 points[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
      // The winding decides the facing. For triangle 0 the edges from point 0 are (0, 0, 2) and
      // (2, 0, 2), whose cross product is (0, 4, 0), thus +y. Both triangles share the diagonal
      // from point 0 to point 2.
      const PxU32 triangles[] = {0, 3, 2, 0, 2, 1};
      PxTriangleMeshDesc desc;
      desc.points    = {4, sizeof(PxVec3), points};
      desc.triangles = {2, 3 * sizeof(PxU32), triangles};
      Stream s;
      EXPECT_TRUE(cooking->cookTriangleMesh(desc, s));
      return physics->createTriangleMesh(s);
   }

   // A memory buffer that is both ends of the cooking: write appends at the end while read
   // advances its own position, so what was cooked can be loaded straight away without rewinding.
   struct Stream : PxOutputStream, PxInputStream {
      std::vector<std::uint8_t> bytes;
      std::size_t pos = 0;
      PxU32 write(const void *src, PxU32 n) override { auto *s = static_cast<const std::uint8_t *>(src); bytes.insert(bytes.end(), s, s + n); return n; }
      PxU32 read(void *dest, PxU32 n) override
      {
         // A read past the end is cut short and its true length returned: with 10 bytes left, a
         // request for 16 copies 10, and the next one copies 0.
         const std::size_t k = std::min<std::size_t>(n, bytes.size() - pos);
         std::memcpy(dest, bytes.data() + pos, k);
         pos += k;
         return PxU32(k);
      }
   };

   // Casts straight down and accepts only a blocking hit. On a miss it leaves the caller's hit
   // untouched, so the result has to be checked before hit is read.
   bool rayDown(const PxVec3 &from, PxRaycastHit &hit, PxReal distance = 100)
   {
      PxRaycastBuffer buffer;
      if(!scene->raycast(from, PxVec3(0, -1, 0), distance, buffer) || !buffer.hasBlock) return false;
      hit = buffer.block;
      return true;
   }

   CountingAllocator allocator;
   Errors            errors;
   InlineDispatcher  dispatcher;
   Events            events;
   PxFoundation     *foundation = nullptr;
   PxPhysics        *physics    = nullptr;
   PxCooking        *cooking    = nullptr;
   PxMaterial       *material   = nullptr;
   PxScene          *scene      = nullptr;
};

// ------------------------------------------------------------------------------- stepping

TEST_F(PxSceneSuite, aDroppedBoxComesToRestOnThePlaneAndAKinematicBodyStays)
{
   ground();
   // The centre falls from 2 to 0.5, half the box's height above the plane. Falling 1.5 takes
   // about 0.55 s, or 33 steps, which leaves most of the 120 steps for settling.
   PxRigidDynamic *const box = body(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxVec3(0, 2, 0));
   PxRigidDynamic *const still = body(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxVec3(5, 3, 0));
   still->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
   EXPECT_TRUE(still->getRigidBodyFlags().isSet(PxRigidBodyFlag::eKINEMATIC));
   step(120);
   EXPECT_NEAR(box->getGlobalPose().p.y, 0.5f, 0.02f);
   // Compared exactly, without a tolerance: gravity must not move a kinematic body at all, not
   // even by rounding.
   EXPECT_EQ(still->getGlobalPose().p, PxVec3(5, 3, 0));
   EXPECT_EQ(still->getLinearVelocity(), PxVec3(0));
   still->addForce(PxVec3(0, 10, 0), PxForceMode::eIMPULSE);      // refused: moved by its pose only
   EXPECT_EQ(errors.codes.back(), PxErrorCode::eINVALID_OPERATION);
   EXPECT_EQ(still->getLinearVelocity(), PxVec3(0));
}

// The velocities are read before any step, so forces of these two modes have to act at once.
// Gravity is switched off to leave nothing else that changes them.
TEST_F(PxSceneSuite, impulsesAndVelocityChangesAtTheCentreAndOffIt)
{
   scene->setGravity(PxVec3(0));
   PxRigidDynamic *const b = body(PxBoxGeometry(1, 1, 1), PxVec3(0, 10, 0));   // mass 8, inertia 16/3 about each axis
   ASSERT_FLOAT_EQ(b->getMass(), 8);
   b->addForce(PxVec3(2, 0, 0), PxForceMode::eIMPULSE);
   // An impulse is divided by the mass: 2 / 8 = 0.25.
   EXPECT_NEAR(b->getLinearVelocity().x, 0.25f, 1e-6f);
   b->addForce(PxVec3(0, 0, 1), PxForceMode::eVELOCITY_CHANGE);
   // A velocity change ignores the mass, so the full 1 arrives here and not 1/8.
   EXPECT_NEAR(b->getLinearVelocity().z, 1, 1e-6f);
   // +z at one unit along +x from the centre: the torque (1, 0, 0) x (0, 0, 1) = (0, -1, 0)
   PxRigidBodyExt::addForceAtPos(*b, PxVec3(0, 0, 1), PxVec3(1, 10, 0), PxForceMode::eIMPULSE, true);
   // The angular impulse of -1 is divided by the inertia 16/3, which gives -3/16.
   EXPECT_NEAR(b->getAngularVelocity().y, -3.0f / 16, 1e-5f);
   // Pushing off the centre takes nothing from the linear part: the impulse of 1 still adds 1/8 to
   // the velocity of 1 from before.
   EXPECT_NEAR(b->getLinearVelocity().z, 1 + 1.0f / 8, 1e-6f);
   step(1);
   EXPECT_NEAR(b->getGlobalPose().p.x, 0.25f / 60, 1e-4f);
}

TEST_F(PxSceneSuite, dampingSlowsAFreeBodyByOneOverOnePlusDtTimesTheDampingPerStep)
{
   scene->setGravity(PxVec3(0));
   PxRigidDynamic *const b = body(PxSphereGeometry(1), PxVec3(0));
   b->setLinearDamping(1);
   b->setAngularDamping(2);
   EXPECT_EQ(b->getLinearDamping(), 1);
   EXPECT_EQ(b->getAngularDamping(), 2);
   b->setLinearVelocity(PxVec3(1, 0, 0));
   b->setAngularVelocity(PxVec3(0, 1, 0));
   step(60);
   // After 60 steps this is (60/61)^60, about 0.371. The tolerance of 0.002 is tight enough to
   // tell it from the exponential exp(-1) = 0.368 and from (1 - 1/60)^60 = 0.365, so another
   // damping formula would fail.
   EXPECT_NEAR(b->getLinearVelocity().x, std::pow(1 / (1 + 1.0f / 60), 60.0f), 2e-3f);
   EXPECT_NEAR(b->getAngularVelocity().y, std::pow(1 / (1 + 2.0f / 60), 60.0f), 2e-3f);
}

TEST_F(PxSceneSuite, aStepNeedsAPositiveTimeAndTheLastStepFetched)
{
   EXPECT_FALSE(scene->simulate(0));
   EXPECT_FALSE(scene->simulate(-1));
   ASSERT_TRUE(scene->simulate(0.01f));
   // The step before has been started but not fetched, so a second one is refused, although its
   // time is valid.
   EXPECT_FALSE(scene->simulate(0.01f));
   EXPECT_TRUE(scene->fetchResults(true));
   EXPECT_FALSE(scene->fetchResults(true));          // nothing pending
   // The whole list is compared: two bad times and one step begun too early. The fetch with
   // nothing pending returns false but must add no code.
   EXPECT_EQ(errors.codes, (std::vector<PxErrorCode::Enum>{PxErrorCode::eINVALID_PARAMETER, PxErrorCode::eINVALID_PARAMETER, PxErrorCode::eINVALID_OPERATION}));
}

// ------------------------------------------------------------------------------- shapes by rays

TEST_F(PxSceneSuite, raysReadEachGeometryBack)
{
   // Half extents of 0.5 scaled by (2, 4, 6) become 1, 2 and 3, the same as the box at x = 10, so
   // both are expected to give the same positions relative to their centres.
   PxConvexMesh *const cube = hull(boxPoints(PxVec3(0.5f)));
   PxTriangleMesh *const mesh = square();
   ASSERT_TRUE(cube && mesh);
   // The capsule lies along x: its ends are at the half height 1 plus the radius 0.5, so at x =
   // -1.5 and 1.5.
   fixed(PxCapsuleGeometry(0.5f, 1), PxTransform(PxVec3(0, 0, 0)));
   // The plane lies 20 below the other shapes, so it cannot take a hit meant for one of them. Its
   // own ray starts at x = -50, away from all the rest.
   fixed(PxPlaneGeometry(), PxTransform(PxVec3(0, -20, 0), PlaneUp));
   fixed(PxBoxGeometry(1, 2, 3), PxTransform(PxVec3(10, 0, 0)));
   fixed(PxConvexMeshGeometry(cube, PxMeshScale(PxVec3(2, 4, 6), PxQuat()), PxConvexMeshGeometryFlags(PxConvexMeshGeometryFlag::eTIGHT_BOUNDS)), PxTransform(PxVec3(20, 0, 0)));
   PxRigidStatic *const floor = fixed(PxTriangleMeshGeometry(mesh), PxTransform(PxVec3(30, 0, 0)));
   // The expected hits follow from the geometry. The face is the triangle index for the mesh and
   // 0xffffffff for the others. The ray at (29.5, 0.5) is at (-0.5, 0.5) relative to the mesh,
   // where z > x, and so meets triangle 0; its counterpart at (0.5, -0.5) meets triangle 1.
   const struct { const char *name; PxVec3 from, dir; PxVec3 position, normal; PxU32 face; } cases[] = {
      {"capsule end along +x",    {-5, 0, 0},       {1, 0, 0},  {-1.5f, 0, 0},  {-1, 0, 0}, 0xffffffffu},
      {"capsule side along -y",   {0, 5, 0},        {0, -1, 0}, {0, 0.5f, 0},   {0, 1, 0},  0xffffffffu},
      {"plane turned onto +y",    {-50, 0, 0},      {0, -1, 0}, {-50, -20, 0},  {0, 1, 0},  0xffffffffu},
      {"box top",                 {10, 10, 0},      {0, -1, 0}, {10, 2, 0},     {0, 1, 0},  0xffffffffu},
      {"box side",                {10, 0, 10},      {0, 0, -1}, {10, 0, 3},     {0, 0, 1},  0xffffffffu},
      {"scaled hull top",         {20, 10, 0},      {0, -1, 0}, {20, 2, 0},     {0, 1, 0},  0xffffffffu},
      {"scaled hull front",       {20, 0, 10},      {0, 0, -1}, {20, 0, 3},     {0, 0, 1},  0xffffffffu},
      {"mesh triangle 0",         {29.5f, 5, 0.5f}, {0, -1, 0}, {29.5f, 0, 0.5f}, {0, 1, 0}, 0},
      {"mesh triangle 1",         {30.5f, 5, -0.5f},{0, -1, 0}, {30.5f, 0, -0.5f}, {0, 1, 0}, 1},
   };
   // Bullet's convex cast stops within a few millimetres of curved surfaces; flat faces are exact.
   const float near = 8e-3f;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PxRaycastBuffer buffer;
      ASSERT_TRUE(scene->raycast(c.from, c.dir, 100, buffer, PxHitFlags(PxU16(0x423))));
      ASSERT_TRUE(buffer.hasBlock);
      const PxRaycastHit &hit = buffer.block;
      EXPECT_NEAR(hit.position.x, c.position.x, near);
      EXPECT_NEAR(hit.position.y, c.position.y, near);
      EXPECT_NEAR(hit.position.z, c.position.z, near);
      // The directions in the table have length 1, so the hit distance equals the span from the
      // origin to the expected point.
      EXPECT_NEAR(hit.distance, (c.position - c.from).magnitude(), near);
      EXPECT_NEAR(hit.normal.dot(c.normal), 1, 1e-3f);
      EXPECT_EQ(hit.faceIndex, c.face);
      EXPECT_TRUE(hit.actor && hit.shape && hit.shape->getActor() == hit.actor);
   }
   PxShape *shape = nullptr;
   floor->getShapes(&shape, 1);
   PxTriangleMeshGeometry g;
   ASSERT_TRUE(shape->getTriangleMeshGeometry(g));
   EXPECT_EQ(g.triangleMesh, mesh);
   EXPECT_EQ(shape->getGeometryType(), PxGeometryType::eTRIANGLEMESH);
   PxBoxGeometry notABox;
   // Asking for another kind of geometry must fail rather than fill in something.
   EXPECT_FALSE(shape->getBoxGeometry(notABox));
   scene->release();                                   // before the meshes its shapes use
   // A fresh scene takes the place of the released one because TearDown releases whatever scene
   // points to.
   scene = physics->createScene([&] { PxSceneDesc d{PxTolerancesScale()}; d.cpuDispatcher = &dispatcher; return d; }());
   cube->release();
   mesh->release();
}

// The mass centre of this body is not at its origin, while Bullet places a body by its mass
// centre. The test shows that this shift stays hidden: rays, local poses and the global pose all
// remain relative to the actor's own origin.
TEST_F(PxSceneSuite, shapesOfACompoundKeepTheirLocalPoses)
{
   PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(PxVec3(0, 1, 0)));
   PxShape *const left  = physics->createShape(PxBoxGeometry(0.5f, 0.5f, 0.5f), *material, true);
   PxShape *const right = physics->createShape(PxSphereGeometry(0.5f), *material, true);
   left->setLocalPose(PxTransform(PxVec3(-2, 0, 0)));
   right->setLocalPose(PxTransform(PxVec3(3, 0, 0)));
   ASSERT_TRUE(b->attachShape(*left) && b->attachShape(*right));
   EXPECT_FALSE(b->attachShape(*left));                 // attached already
   left->release();
   right->release();
   // The box has volume 1 at x = -2 and the sphere about 0.524 at x = 3, which puts the mass
   // centre near x = -0.28.
   ASSERT_TRUE(PxRigidBodyExt::updateMassAndInertia(*b, 1));  // moves the mass centre towards the box
   b->setRigidBodyFlag(PxRigidBodyFlag::eKINEMATIC, true);
   scene->addActor(*b);
   EXPECT_EQ(b->getNbShapes(), 2u);
   PxRaycastHit hit;
   ASSERT_TRUE(rayDown(PxVec3(-2, 10, 0), hit));
   EXPECT_EQ(hit.shape, left);
   // The actor stands at y = 1 and both shapes reach 0.5 above it, so either top is at 1.5.
   EXPECT_NEAR(hit.position.y, 1.5f, 2e-3f);
   ASSERT_TRUE(rayDown(PxVec3(3, 10, 0), hit));
   EXPECT_EQ(hit.shape, right);
   EXPECT_NEAR(hit.position.y, 1.5f, 2e-3f);
   EXPECT_EQ(left->getLocalPose().p, PxVec3(-2, 0, 0));
   EXPECT_NEAR(b->getGlobalPose().p.y, 1, 1e-5f);
   EXPECT_NEAR(b->getGlobalPose().p.x, 0, 1e-5f);
   // The box covers x from -2.5 to -1.5 and the sphere from 2.5 to 3.5. There is no ground in this
   // test, so a ray at 0.5 meets nothing.
   EXPECT_FALSE(rayDown(PxVec3(0.5f, 10, 0), hit));     // between them
}

TEST_F(PxSceneSuite, invalidArgumentsAreReportedAndFail)
{
   EXPECT_EQ(physics->createShape(PxBoxGeometry(-1, 1, 1), *material), nullptr);
   EXPECT_EQ(physics->createShape(PxConvexMeshGeometry(nullptr), *material), nullptr);
   EXPECT_EQ(physics->createShape(PxTriangleMeshGeometry(nullptr), *material), nullptr);
   PxRaycastBuffer buffer;
   EXPECT_FALSE(scene->raycast(PxVec3(0), PxVec3(0), 10, buffer));
   // Exactly one report for each of the four calls above: three refused shapes and a ray without a
   // direction. It is checked before the refused attach below, whose report is not part of this
   // list.
   EXPECT_EQ(errors.codes, std::vector<PxErrorCode::Enum>(4, PxErrorCode::eINVALID_PARAMETER));
   PxTriangleMesh *const mesh = square();
   PxShape *const shape = physics->createShape(PxTriangleMeshGeometry(mesh), *material);
   PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(PxIdentity));
   EXPECT_FALSE(b->attachShape(*shape));                // meshes are for static actors
   // The attach failed, so the test still has to release body, shape and mesh one by one, users
   // before what they use.
   b->release();
   shape->release();
   mesh->release();
}

// ------------------------------------------------------------------------------- ray filtering

struct CountingFilter : PxQueryFilterCallback {
   int pre = 0, post = 0;
   PxQueryHitType::Enum preFilter(const PxFilterData &, const PxShape *, const PxRigidActor *, PxHitFlags &) override { pre++; return PxQueryHitType::eTOUCH; }
   PxQueryHitType::Enum postFilter(const PxFilterData &, const PxQueryHit &) override { post++; return PxQueryHitType::eNONE; }
};

// Three boxes stand in a row within the ray's length of 10. Both counts must be 3 and the cast
// itself must report a miss, since a rejected hit may leave no trace in the buffer.
TEST_F(PxSceneSuite, theFiltersSeeEveryHitAndTheBufferStaysEmpty)
{
   for(float x : {2.0f, 4.0f, 6.0f}) fixed(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxTransform(PxVec3(x, 0, 0)));
   CountingFilter filter;
   PxRaycastBuffer buffer;
   EXPECT_FALSE(scene->raycast(PxVec3(0), PxVec3(1, 0, 0), 10, buffer, PxHitFlags(PxU16(0x423)),
                               PxQueryFilterData(PxFilterData(), PxQueryFlags(PxU16(15))), &filter));
   EXPECT_EQ(filter.pre, 3);
   EXPECT_EQ(filter.post, 3);
   EXPECT_FALSE(buffer.hasBlock);
   EXPECT_EQ(buffer.nbTouches, 0u);
}

// The first filter judges a shape and the second a hit, so one mesh crossed twice has to give 1
// and 2. Calling the first filter per triangle would give 2 and 2.
TEST_F(PxSceneSuite, thePreFilterAsksOncePerShapeThoughTheRayMeetsSeveralTriangles)
{
   // two squares one above the other in one mesh: the ray meets a triangle of each
   const PxVec3 points[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}};
   // The second square repeats the winding of the first with each index raised by 4, so all four
   // triangles face +y, towards the ray.
   const PxU32 triangles[] = {0, 3, 2, 0, 2, 1, 4, 7, 6, 4, 6, 5};
   PxTriangleMeshDesc desc;
   desc.points    = {8, sizeof(PxVec3), points};
   desc.triangles = {4, 3 * sizeof(PxU32), triangles};
   Stream stream;
   ASSERT_TRUE(cooking->cookTriangleMesh(desc, stream));
   PxTriangleMesh *const mesh = physics->createTriangleMesh(stream);
   ASSERT_TRUE(mesh);
   fixed(PxTriangleMeshGeometry(mesh), PxTransform(PxVec3(0, 0, 0)));
   CountingFilter filter;
   PxRaycastBuffer buffer;
   // At x = 0.3, z = 0.6 the ray keeps clear of the diagonal x = z shared by the triangles of a
   // square, so it meets one triangle of each square and not two.
   scene->raycast(PxVec3(0.3f, 5, 0.6f), PxVec3(0, -1, 0), 10, buffer, PxHitFlags(PxU16(0x423)),
                  PxQueryFilterData(PxFilterData(), PxQueryFlags(PxU16(15))), &filter);
   EXPECT_EQ(filter.pre, 1);
   EXPECT_EQ(filter.post, 2);
   scene->release();                                   // before the mesh its shape uses
   scene = physics->createScene([&] { PxSceneDesc d{PxTolerancesScale()}; d.cpuDispatcher = &dispatcher; return d; }());
   mesh->release();
}

// The plane counts as one surface for the caller. If hits were passed on per triangle, a ray that
// meets both at their common edge would count 2, so several origins are tried.
TEST_F(PxSceneSuite, aPlaneIsHitOnceThoughBulletMeetsItAsTwoTriangles)
{
   fixed(PxPlaneGeometry(), PxTransform(PxVec3(0, -1, 0), PlaneUp));
   for(const PxVec3 &from : {PxVec3(-5, 5, -5), PxVec3(3, 5, -2), PxVec3(0, 5, 0)})
   {
      CountingFilter filter;
      PxRaycastBuffer buffer;
      scene->raycast(from, PxVec3(0, -1, 0), 10, buffer, PxHitFlags(PxU16(0x423)), PxQueryFilterData(PxFilterData(), PxQueryFlags(PxU16(15))), &filter);
      EXPECT_EQ(filter.post, 1) << from.x << " " << from.z;
   }
}

// A shape is seen only if its group bits share a bit with those asked for and the flags admit its
// kind of actor.
TEST_F(PxSceneSuite, groupBitsAndActorKindsHideShapes)
{
   PxRigidStatic *const wall = fixed(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxTransform(PxVec3(2, 0, 0)));
   PxShape *shape = nullptr;
   wall->getShapes(&shape, 1);
   shape->setQueryFilterData(PxFilterData(1u << 3, 0, 0, 0));
   // One common bit is enough: the last case asks for the bits 8 and 1, and the shape's 8 matches.
   // A word of 0 asks for no group and so matches any shape, while the third case with only
   // dynamic actors misses although the group fits.
   const struct { const char *name; PxU32 word0; PxU16 flags; bool hit; } cases[] = {
      {"its group",            1u << 3,            3, true},
      {"another group",        1u << 2,            3, false},
      {"no group asked",       0,                  3, true},
      {"dynamic actors only",  1u << 3,            2, false},
      {"static actors only",   (1u << 3) | 1,      1, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PxRaycastBuffer buffer;
      EXPECT_EQ(scene->raycast(PxVec3(0), PxVec3(1, 0, 0), 10, buffer, PxHitFlags(PxU16(0x423)),
                               PxQueryFilterData(PxFilterData(c.word0, 0, 0, 0), PxQueryFlags(c.flags))), c.hit);
   }
}

// ------------------------------------------------------------------------------- mass

TEST_F(PxSceneSuite, massPropertiesFromTheShapes)
{
   PxConvexMesh *const boxHull = hull(boxPoints(PxVec3(0.5f, 1, 1.5f)));
   ASSERT_TRUE(boxHull);
   // The volume of a unit sphere, which at density 1 is also its mass. It serves the ball and the
   // two half spheres of the capsule.
   const float sphere = 4 * Pi / 3;
   const PxBoxGeometry box(0.5f, 1, 1.5f);
   const PxConvexMeshGeometry boxAsHull(boxHull);
   const PxSphereGeometry ball(1);
   const PxCapsuleGeometry capsule(1, 1);
   // A solid box has the inertia m / 12 times the sum of the squares of the two other sides: 12 /
   // 12 * (4 + 9) = 13 about x. For the capsule across its axis, each half sphere is moved out by
   // the half height 1, which adds 1 for the square and 2 * 3/8 = 0.75 for the offset of its own
   // centroid.
   const struct { const char *name; const PxGeometry *g; float density; float mass; PxVec3 inertia; } cases[] = {
      {"box 1 x 2 x 3 of density 2", &box, 2, 12, {13, 10, 5}},
      {"its hull",                   &boxAsHull, 2, 12, {13, 10, 5}},
      {"sphere of radius 1",         &ball, 1, sphere, PxVec3(0.4f * sphere)},
      // a cylinder of length 2 and radius 1 (mass 2 pi) with two half spheres (mass 4 pi / 3)
      {"capsule along x",            &capsule, 1, 2 * Pi + sphere,
                                     {2 * Pi / 2 + 0.4f * sphere, 2 * Pi * (0.25f + 1.0f / 3) + sphere * (0.4f + 1 + 0.75f), 2 * Pi * (0.25f + 1.0f / 3) + sphere * (0.4f + 1 + 0.75f)}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(PxIdentity));
      PxShape *const shape = physics->createShape(*c.g, *material, true);
      ASSERT_TRUE(shape && b->attachShape(*shape));
      shape->release();
      ASSERT_TRUE(PxRigidBodyExt::updateMassAndInertia(*b, c.density));
      // The tolerances scale with the expected value, so light and heavy shapes are held to the
      // same relative error of one in a thousand.
      EXPECT_NEAR(b->getMass(), c.mass, 1e-3f * c.mass);
      const PxVec3 i = b->getMassSpaceInertiaTensor();
      EXPECT_NEAR(i.x, c.inertia.x, 1e-3f * c.inertia.x);
      EXPECT_NEAR(i.y, c.inertia.y, 1e-3f * c.inertia.y);
      EXPECT_NEAR(i.z, c.inertia.z, 1e-3f * c.inertia.z);
      EXPECT_NEAR(b->getCMassLocalPose().p.magnitude(), 0, 1e-4f);
      // This body was never added to the scene, so the test has to release it itself, and before
      // the hull that its shape may use.
      b->release();
   }
   boxHull->release();
}

// Each shape can have a density of its own, matched by the order in which the shapes were
// attached: 1 for the cube at x = -1 and 3 for the one at x = 1.
TEST_F(PxSceneSuite, theMassCentreOfTwoBoxesIsTheirDensityWeightedCentroid)
{
   PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(PxIdentity));
   for(float x : {-1.0f, 1.0f})
   {
      PxShape *const shape = physics->createShape(PxBoxGeometry(0.5f, 0.5f, 0.5f), *material, true);
      shape->setLocalPose(PxTransform(PxVec3(x, 0, 0)));
      b->attachShape(*shape);
      shape->release();
   }
   const PxReal densities[] = {1, 3};
   ASSERT_TRUE(PxRigidBodyExt::updateMassAndInertia(*b, densities, 2));
   EXPECT_NEAR(b->getMass(), 4, 1e-5f);
   EXPECT_NEAR(b->getCMassLocalPose().p.x, 0.5f, 1e-5f);   // (1 * -1 + 3 * 1) / 4
   // about x: 4 / 6; about y and z: 4 / 6 plus the two unit cubes 1.5 and 0.5 from the centre
   const PxVec3 i = b->getMassSpaceInertiaTensor();
   EXPECT_NEAR(i.x, 4.0f / 6, 1e-4f);
   // The cubes' own inertia is 4 / 6. Moving them to the common centre adds 1 * 1.5 * 1.5 = 2.25
   // and 3 * 0.5 * 0.5 = 0.75, about 3.67 in all.
   EXPECT_NEAR(i.y, 4.0f / 6 + 1 * 2.25f + 3 * 0.25f, 1e-4f);
   EXPECT_NEAR(i.z, 4.0f / 6 + 1 * 2.25f + 3 * 0.25f, 1e-4f);
   // One zero among the densities has to refuse the whole call, and before anything is written,
   // although the first entry is valid.
   const PxReal bad[] = {1, 0};
   EXPECT_FALSE(PxRigidBodyExt::updateMassAndInertia(*b, bad, 2));
   EXPECT_NEAR(b->getMass(), 4, 1e-5f);                    // unchanged
   b->release();
}

// ------------------------------------------------------------------------------- reports

TEST_F(PxSceneSuite, aRestingBoxReportsItsWeightAsImpulsesEveryStep)
{
   PxRigidStatic *const floor = ground();
   // The box starts exactly at its resting height, so there is no impact, and the 30 steps below
   // only let the solver settle.
   PxRigidDynamic *const box = body(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxVec3(0, 0.5f, 0), 2);   // mass 2
   step(30);
   for(int i = 0; i < 10; i++)
   {
      // The list is emptied before each step, so the count and the sum below belong to that step
      // alone.
      events.pairs.clear();
      step(1);
      float sum = 0;
      int pairs = 0;
      for(const auto &p : events.pairs)
      {
         // Pairs reported without impulses are passed over, since they would add nothing to the
         // sum but would spoil the pair count.
         if(!(p.flags & PxContactPairFlag::eINTERNAL_HAS_IMPULSES)) continue;
         pairs++;
         for(const auto &point : p.points)
         {
            sum += point.impulse.magnitude();
            // The sign of the normal depends on which shape comes first in the pair, an order the
            // test does not rely on.
            EXPECT_NEAR(std::fabs(point.normal.y), 1, 1e-3f);
            EXPECT_NEAR(point.position.y, 0, 0.05f);
         }
         EXPECT_EQ(p.smallBufferCount, 1u);                 // a smaller buffer gets what fits
         EXPECT_EQ(p.headerFlags, 0);
      }
      EXPECT_EQ(pairs, 1);
      // In one step gravity gives the box a momentum of 2 * 9.81 / 60 = 0.327, and the contacts
      // together must cancel it. Only the sum is checked, to within 5 percent, because the share
      // of a single point may vary.
      EXPECT_NEAR(sum, 2 * 9.81f / 60, 0.05f * 2 * 9.81f / 60);
   }
   (void)floor;
   (void)box;
}

// The ball spends many steps inside the gate, yet only its first and last contact may be reported,
// so the total must be two and not one per step.
TEST_F(PxSceneSuite, aTriggerReportsABodyEnteringOnceAndLeavingOnce)
{
   scene->setGravity(PxVec3(0));
   PxRigidStatic *const gate = with(physics->createRigidStatic(PxTransform(PxIdentity)), PxBoxGeometry(1, 1, 1), PxTransform(PxIdentity),
                                    PxShapeFlags(PxU8(PxShapeFlag::eTRIGGER_SHAPE)));
   PxRigidDynamic *const ball = body(PxSphereGeometry(0.25f), PxVec3(-3, 0, 0));
   ball->setLinearVelocity(PxVec3(3, 0, 0));
   step(120);                                            // passes through: x = -3 to +3
   // The ball of radius 0.25 leaves the gate at x = 1.25. Being past 2 shows that it crossed the
   // whole gate, so the lost report is due by now.
   ASSERT_GT(ball->getGlobalPose().p.x, 2);
   ASSERT_EQ(events.triggers.size(), 2u);
   EXPECT_EQ(events.triggers[0].status, PxPairFlag::eNOTIFY_TOUCH_FOUND);
   EXPECT_EQ(events.triggers[1].status, PxPairFlag::eNOTIFY_TOUCH_LOST);
   for(const auto &t : events.triggers)
   {
      EXPECT_EQ(t.triggerActor, gate);
      EXPECT_EQ(t.otherActor, ball);
      // Both shapes still exist, so neither may be marked as removed.
      EXPECT_EQ(PxU8(t.flags), 0);
   }
   EXPECT_TRUE(events.pairs.empty());                    // a trigger makes no contacts
}

// A body that disappears inside a trigger also has to leave it. The report must come with the next
// step and say that the other shape, here the ball's, was removed.
TEST_F(PxSceneSuite, releasingABodyInsideATriggerReportsTheLostPairAsRemoved)
{
   scene->setGravity(PxVec3(0));
   with(physics->createRigidStatic(PxTransform(PxIdentity)), PxBoxGeometry(1, 1, 1), PxTransform(PxIdentity), PxShapeFlags(PxU8(PxShapeFlag::eTRIGGER_SHAPE)));
   PxRigidDynamic *const ball = body(PxSphereGeometry(0.25f), PxVec3(0));
   step(1);
   ASSERT_EQ(events.triggers.size(), 1u);
   ball->release();
   // Emptied after the release, so that what is counted below comes from the next step and not
   // from the entry or the release itself. The ball's pointers are dangling now, so only status
   // and flags are read.
   events.triggers.clear();
   step(1);
   ASSERT_EQ(events.triggers.size(), 1u);
   EXPECT_EQ(events.triggers[0].status, PxPairFlag::eNOTIFY_TOUCH_LOST);
   EXPECT_EQ(PxU8(events.triggers[0].flags), PxU8(PxTriggerPairFlag::eREMOVED_SHAPE_OTHER));
}

// Here a body goes away between the start of a step and its fetch, when its contacts may already
// be computed. The events must still arrive, marked so that a receiver knows not to touch the
// actor.
TEST_F(PxSceneSuite, aBodyReleasedBeforeTheFetchMarksItsContactPairsRemoved)
{
   ground();
   PxRigidDynamic *const box = body(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxVec3(0, 0.5f, 0));
   step(5);
   events.pairs.clear();
   // simulate and fetchResults are called separately because step() would leave no room for the
   // release between them.
   ASSERT_TRUE(scene->simulate(1.0f / 60));
   box->release();
   ASSERT_TRUE(scene->fetchResults(true));
   // Without this check the loop below would pass on an empty list without having tested anything.
   ASSERT_FALSE(events.pairs.empty());
   // Either flag is accepted, as the order of box and ground in the pair is not fixed.
   for(const auto &p : events.pairs) EXPECT_NE(p.headerFlags & (PxContactPairHeaderFlag::eREMOVED_ACTOR_0 | PxContactPairHeaderFlag::eREMOVED_ACTOR_1), 0);
}

// ------------------------------------------------------------------------------- materials

TEST_F(PxSceneSuite, touchingShapesCombineTheirMaterialsByTheStrongerMode)
{
   // Both static frictions are 0.9 while the dynamic ones are 0.2 and 0.6. The expected values
   // come out only if the dynamic friction is combined; the static one would average to 0.9.
   PxMaterial *const a = physics->createMaterial(0.9f, 0.2f, 0.1f), *const b = physics->createMaterial(0.9f, 0.6f, 0.5f);
   PxRigidStatic *const left = fixed(PxBoxGeometry(1, 1, 1), PxTransform(PxVec3(-1, 0, 0)));
   PxRigidStatic *const right = fixed(PxBoxGeometry(1, 1, 1), PxTransform(PxVec3(1, 0, 0)));
   PxShape *sa = nullptr, *sb = nullptr;
   left->getShapes(&sa, 1);
   right->getShapes(&sb, 1);
   sa->setMaterials(&a, 1);
   sb->setMaterials(&b, 1);
   // The pointers stay usable below, because each shape holds a reference to its material.
   a->release();                                         // the shapes keep theirs
   b->release();
   using M = PxCombineMode;
   // When the modes differ, the later of average, min, multiply and max wins, whichever side it is
   // on. Average against multiply gives 0.2 * 0.6 = 0.12 and 0.1 * 0.5 = 0.05; max against min
   // gives 0.6 and 0.5.
   const struct { M::Enum modeA, modeB; float friction, restitution; } cases[] = {
      {M::eAVERAGE,  M::eAVERAGE,  0.4f,  0.3f},
      {M::eMIN,      M::eAVERAGE,  0.2f,  0.1f},
      {M::eAVERAGE,  M::eMULTIPLY, 0.12f, 0.05f},
      {M::eMAX,      M::eMIN,      0.6f,  0.5f},
   };
   for(const auto &c : cases)
   {
      a->setFrictionCombineMode(c.modeA);
      a->setRestitutionCombineMode(c.modeA);
      b->setFrictionCombineMode(c.modeB);
      b->setRestitutionCombineMode(c.modeB);
      // No case expects -1, so a result that was not written would fail the comparison.
      PxReal friction = -1, restitution = -1;
      ASSERT_TRUE(PxCombinedMaterialForTest(*sa, *sb, friction, restitution));
      EXPECT_NEAR(friction, c.friction, 1e-6f) << c.modeA << " " << c.modeB;
      EXPECT_NEAR(restitution, c.restitution, 1e-6f) << c.modeA << " " << c.modeB;
   }
}

// The friction cannot be one value for the whole body. The left box should meet the ground with
// (0.2 + 0.5) / 2 = 0.35 and the right one with (0.8 + 0.5) / 2 = 0.65, while the restitutions are
// halved to 0.05 and 0.25.
TEST_F(PxSceneSuite, eachShapeOfABodyTouchesWithItsOwnMaterial)
{
   // a body of two boxes, frictions 0.2 (left) and 0.8 (right), on ground of 0.5 and restitution 0: averages
   ground();
   PxMaterial *const slick = physics->createMaterial(0.2f, 0.2f, 0.1f), *const rough = physics->createMaterial(0.8f, 0.8f, 0.5f);
   PxRigidDynamic *const b = physics->createRigidDynamic(PxTransform(PxVec3(0, 0.5f, 0)));
   for(PxMaterial *m : {slick, rough})
   {
      PxShape *const shape = physics->createShape(PxBoxGeometry(0.5f, 0.5f, 0.5f), *m, true);
      shape->setLocalPose(PxTransform(PxVec3(m == slick ? -1.0f : 1.0f, 0, 0)));
      b->attachShape(*shape);
      shape->release();
   }
   slick->release();
   rough->release();
   ASSERT_TRUE(PxRigidBodyExt::updateMassAndInertia(*b, 1));
   scene->addActor(*b);
   step(3);
   // Reads the contact points in Bullet itself, since the values combined per point are kept there
   // and the contact events recorded here do not carry them.
   btCollisionDispatcher *const d = static_cast<btCollisionDispatcher *>(PxBulletWorldForBench(*scene)->getDispatcher());
   int left = 0, right = 0;
   for(int i = 0; i < d->getNumManifolds(); i++)
      for(int j = 0; j < d->getManifoldByIndexInternal(i)->getNumContacts(); j++)
      {
         const btManifoldPoint &p = d->getManifoldByIndexInternal(i)->getContactPoint(j);
         // The sum has the sign of the midpoint between the two touching points, whichever body
         // Bullet calls A. The boxes cover x from -1.5 to -0.5 and from 0.5 to 1.5, so the sign
         // tells them apart.
         const bool onLeft = p.getPositionWorldOnA().x() + p.getPositionWorldOnB().x() < 0;
         EXPECT_NEAR(p.m_combinedFriction, onLeft ? 0.35f : 0.65f, 1e-6f);
         EXPECT_NEAR(p.m_combinedRestitution, onLeft ? 0.05f : 0.25f, 1e-6f);
         (onLeft ? left : right)++;
      }
   // Both sides must have been met, or the checks in the loop would have passed for one material
   // only.
   EXPECT_GT(left, 0);
   EXPECT_GT(right, 0);
}

TEST_F(PxSceneSuite, actorsAndShapesAnswerWhatTheyAre)
{
   PxRigidStatic *const s = fixed(PxSphereGeometry(1), PxTransform(PxIdentity));
   PxRigidDynamic *const d = body(PxSphereGeometry(1), PxVec3(0, 5, 0));
   EXPECT_EQ(s->getConcreteType(), PxConcreteType::eRIGID_STATIC);
   EXPECT_EQ(d->getConcreteType(), PxConcreteType::eRIGID_DYNAMIC);
   EXPECT_TRUE(s->isKindOf("PxRigidActor") && d->isKindOf("PxRigidActor") && d->isKindOf("PxRigidBody"));
   // A static actor is a rigid actor but has no mass or velocity, so it must not pass for a rigid
   // body.
   EXPECT_FALSE(s->isKindOf("PxRigidBody"));
   d->setName("crate");
   EXPECT_STREQ(d->getName(), "crate");
   PxShape *shape = nullptr;
   ASSERT_EQ(d->getShapes(&shape, 1), 1u);
   EXPECT_EQ(shape->getActor(), d);
   // body() passes no flags, so this is the default of createShape, and it equals the default that
   // with() spells out.
   EXPECT_EQ(PxU8(shape->getFlags()), 11);
   shape->setContactOffset(0.05f);
   EXPECT_FLOAT_EQ(shape->getContactOffset(), 0.05f);
   shape->setSimulationFilterData(PxFilterData(3, 7, 0x800, 0));
   EXPECT_EQ(shape->getSimulationFilterData().word2, 0x800u);
   d->setRigidBodyFlag(PxRigidBodyFlag::eENABLE_CCD, true);
   // The value is compared as a whole, so setting this flag must leave the others clear.
   EXPECT_EQ(PxU8(d->getRigidBodyFlags()), 4);
   ASSERT_TRUE(PxInitExtensions(*physics));
   // A second start is refused while the first instance lives. Releasing that instance has to
   // clear the global pointer as well, or callers would find a dead object.
   EXPECT_FALSE(PxInitExtensions(*physics));
   ASSERT_TRUE(PxExtensions());
   PxExtensions()->release();
   EXPECT_EQ(PxExtensions(), nullptr);
}

// ------------------------------------------------------------------------------- threads

// Readers cast rays at once under the read side of a lock while steps take the write side, as
// the engine's physics lock does.
class PxSceneThreads : public PxSceneSuite {};

// The readers overlap with each other but not with a step, so this checks that concurrent raycasts
// on an unchanging scene do not disturb one another. The boxes fall and land meanwhile, so the
// rays meet a scene that differs from step to step.
TEST_F(PxSceneThreads, fourReadersCastRaysTogetherBetweenSteps)
{
   ground();
   for(int i = 0; i < 8; i++) body(PxBoxGeometry(0.5f, 0.5f, 0.5f), PxVec3(float(i) * 2 - 7, 3, 0));
   std::shared_mutex lock;
   // Atomic because several readers hold the shared lock at once and count at the same time.
   std::atomic<int> misses{0}, casts{0};
   std::vector<std::thread> readers;
   for(int t = 0; t < 4; t++)
      readers.emplace_back([&, t] {
         for(int i = 0; i < 300; i++)
         {
            {
               std::shared_lock<std::shared_mutex> read(lock);
               PxRaycastBuffer buffer;
               // The ray starts at y = 10 and is 20 long, so it reaches well past the ground at 0.
               // A box in its way only makes it hit sooner, and no cast may miss.
               if(!scene->raycast(PxVec3(float(t) + 0.1f * float(i % 7), 10, 0.25f), PxVec3(0, -1, 0), 20, buffer)) misses++;
               casts++;
            }
            // The yield is outside the lock's scope, which gives the stepping thread a chance to
            // take the write side.
            std::this_thread::yield();
         }
      });
   for(int i = 0; i < 60; i++)
   {
      {
         // Held from simulate through fetchResults, so no reader sees a step that is half done.
         std::unique_lock<std::shared_mutex> write(lock);
         step(1);
      }
      std::this_thread::yield();
   }
   // Joining comes before the counts are read, and before the lock and counters that the threads
   // refer to go out of scope.
   for(auto &r : readers) r.join();
   EXPECT_EQ(casts.load(), 1200);
   EXPECT_EQ(misses.load(), 0);                           // the ground is always there
}

} // namespace
