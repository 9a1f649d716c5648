// Actors: creation from bodies, shape lists and single primitives on the Bullet-backed scene,
// their groups, materials and poses, the release of ignore ids, and what creation does without
// a scene.
#include "Physics/Actor.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysHit.h"
#include "Physics/PhysMtrl.h"

#include "Application/Error.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

#include "Engine/TempFolder.h"
#include "ActorScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace TG {
namespace {

constexpr Flt Pi = 3.14159265f;

Shape BoxShape(const Vec &min, const Vec &max)
{
   Shape s{};
   s.type  = SHAPE_BOX;
   s.aabox = {min, max};
   return s;
}

PhysPart &AddShapePart(PhysBody &body, const Shape &shape, Flt density = 1)
{
   PhysPart &p = body.parts.New();
   p.type    = PHYS_SHAPE;
   p.shape   = shape;
   p.density = density;
   return p;
}


Flt AngleAbout(const physx::PxQuat &q, const physx::PxVec3 &axis) // signed, for a rotation about the axis
{
   return 2 * std::atan2(q.x * axis.x + q.y * axis.y + q.z * axis.z, q.w);
}

// ---------------------------------------------------------------------------------------------
// rotations

void ExpectSameAxes(const Matrix3 &a, const Matrix3 &b, Flt tolerance)
{
   // Walks the axes through a pointer to x, so this depends on Matrix3 holding x, y and z next to
   // each other in that order.
   const Vec *const ra = &a.x, *const rb = &b.x;
   for(Int i = 0; i < 3; i++)
   {
      EXPECT_NEAR(ra[i].x, rb[i].x, tolerance) << "axis " << i;
      EXPECT_NEAR(ra[i].y, rb[i].y, tolerance) << "axis " << i;
      EXPECT_NEAR(ra[i].z, rb[i].z, tolerance) << "axis " << i;
   }
}

TEST(ActorRotations, matricesRoundTripThroughQuaternionsInEveryBranch)
{
   // The fixed seed gives the same matrices on every run, so a failure can be repeated.
   std::mt19937 random(151);
   std::uniform_real_distribution<Flt> unit(-1, 1);
   Int branches[4] = {};
   for(Int n = 0; n < 2000; n++)
   {
      Vec axis(unit(random), unit(random), unit(random));
      // A vector this short has no reliable direction to turn about.
      if(axis.normalize() < 0.01f) continue;
      Matrix3 m;
      m.setRotate(axis, unit(random) * Pi);
      // Sorts the matrix by the signs and sizes on its diagonal into four cases, to prove below
      // that the samples reached each one. The identity has z.z = 1 and x.x = 1, not below -1, so
      // it is case 3; a half turn about x has the diagonal 1, -1, -1 and is case 0.
      branches[m.z.z < 0 ? (m.x.x > m.y.y ? 0 : 1) : (m.x.x < -m.y.y ? 2 : 3)]++;
      const physx::PxQuat q = ToPxQuat(m);
      // The quaternion turns the library's axes onto the matrix's rows.
      const physx::PxVec3 x = q.rotate(physx::PxVec3(1, 0, 0)), z = q.rotate(physx::PxVec3(0, 0, 1));
      ASSERT_NEAR(x.x, m.x.x, 1e-5f); ASSERT_NEAR(x.y, m.x.y, 1e-5f); ASSERT_NEAR(x.z, m.x.z, 1e-5f);
      ASSERT_NEAR(z.x, m.z.x, 1e-5f); ASSERT_NEAR(z.y, m.z.y, 1e-5f); ASSERT_NEAR(z.z, m.z.z, 1e-5f);
      ExpectSameAxes(ToMatrix3(q), m, 1e-5f);
      // ExpectSameAxes records failures without stopping, so without this a single fault could be
      // reported up to 2000 times.
      if(HasFailure()) return;
   }
   for(Int b = 0; b < 4; b++) EXPECT_GT(branches[b], 0) << "branch " << b;
}

TEST(ActorRotations, halfTurnsAndAQuaternionOfAnyLength)
{
   const Vec axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // one branch each, the identity the fourth
   for(const Vec &axis : axes)
   {
      Matrix3 m;
      // At a half turn w is cos(90 degrees) = 0, so a conversion that divides by w breaks down
      // here.
      m.setRotate(axis, Pi);
      ExpectSameAxes(ToMatrix3(ToPxQuat(m)), m, 1e-5f);
   }
   // A quaternion twice the unit length gives the same rotation: 90 degrees about z.
   const Matrix3 m = ToMatrix3(physx::PxQuat(0, 0, 1.41421356f, 1.41421356f));
   // The squared length is 4, and the conversion has to divide by it: x.x = 1 - 2 * 2 / 4 = 0.
   // Taken as a unit quaternion it would give 1 - 2 * 2 = -3.
   Matrix3 expected;
   expected.x = Vec(0, 1, 0); expected.y = Vec(-1, 0, 0); expected.z = Vec(0, 0, 1);
   ExpectSameAxes(m, expected, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// without a scene: the state every program here runs in

TEST(ActorWithoutSceneDeathTest, aBodyWithABoxEndsTheProgram)
{
   PhysBody body;
   AddShapePart(body, BoxShape(Vec(0, 0, 0), Vec(1, 1, 1)));
   EXPECT_DEATH(Actor().create(body), "^Attempting to create an actor without creating Physics first\\.");
}

TEST(ActorWithoutScene, whatNeedsNoSceneSucceedsAndChangesNothing)
{
   PhysBody body;
   // This shape yields nothing to build, so create returns before it needs a scene; the box in the
   // test above gets far enough to end the program.
   AddShapePart(body, Shape{});                       // a shape of type 0
   Actor actor;
   actor.create(body);
   EXPECT_EQ(actor.actor, nullptr);

   PhysShapeList list;
   EXPECT_TRUE(actor.createFromShapes(list, 1));      // nothing to build
   list.addShape(BoxShape(Vec(0, 0, 0), Vec(1, 1, 1)), 1);
   // Unlike create with a body, the shape list and primitive calls answer a missing scene with
   // false and let the program go on.
   EXPECT_FALSE(actor.createFromShapes(list, 1));
   EXPECT_FALSE(actor.createBox({Vec(0, 0, 0), Vec(1, 1, 1)}, 1));
   EXPECT_FALSE(actor.material(nullptr));
   // These calls return the actor itself and have to do nothing when it holds no library object;
   // group 32 is out of range besides.
   actor.group(32).group(3).del();
   EXPECT_EQ(actor.actor, nullptr);
   EXPECT_EQ(actor.meshes.elms(), 0);
   const Matrix m = actor.matrix();
   EXPECT_EQ(m.x, Vec(1, 0, 0)); EXPECT_EQ(m.y, Vec(0, 1, 0)); EXPECT_EQ(m.z, Vec(0, 0, 1)); EXPECT_EQ(m.pos, Vec(0, 0, 0));
}

// Ignore ids run from 1; ids below the next free one that are not in use are in the free list.
class ActorIgnoreIds : public ::testing::Test {
protected:
   void SetUp() override
   {
      Physx.ignoreMapSize = 128 * 1024;
      Physx.ignoreMap     = static_cast<Byte *>(MemAlloc(Physx.ignoreMapSize));
      // Starting with every bit set makes each bit that a release clears visible.
      std::memset(Physx.ignoreMap, 0xFF, size_t(Physx.ignoreMapSize));
   }
   void TearDown() override
   {
      MemFree(Physx.ignoreMap);
      Physx.ignoreMapSize = 0;
      Physx.ignoreNextId  = 0;
      Physx.ignoreFreeIds.del();
   }
   // Eight rows share a run of 1024 bytes, one bit each: row 7, column 9 is bit 7 of byte 9, and
   // row 8, column 9 is bit 0 of byte 1033. 128 such runs hold 1024 rows, which gives the 128 *
   // 1024 bytes above.
   static Bool Bit(Int a, Int b) { return Physx.ignoreMap[(a >> 3) * 1024 + b] >> (a & 7) & 1; }
   static std::vector<Int> FreeIds()
   {
      std::vector<Int> ids;
      for(Int i = 0; i < Physx.ignoreFreeIds.elms(); i++) ids.push_back(Physx.ignoreFreeIds[i]);
      return ids;
   }
};

TEST_F(ActorIgnoreIds, releasingAnIdClearsItsRowAndColumnAndGivesItBack)
{
   struct Case { Int next; std::vector<Int> free; Int id; Int nextAfter; std::vector<Int> freeAfter; };
   // next = 4 means that ids 1 to 3 were handed out. Releasing 3 lowers next to 3, while releasing
   // 2 leaves a gap that the free list has to remember. With next = 3 and 2 already free,
   // releasing 1 leaves no id in use, so next returns to 0 and the list is emptied.
   const Case cases[] = {
      {4, {},     3, 3, {}},                           // the highest id lowers the next free id
      {4, {},     2, 4, {2}},                          // a middle one joins the free list
      {3, {2},    1, 0, {}},                           // the only one still used: everything free again
      {5, {2},    1, 5, {2, 1}},                       // two still used (3 and 4)
      {4, {},     7, 4, {}},                           // not handed out: nothing to give back
   };
   for(const Case &c : cases)
   {
      Physx.ignoreNextId = c.next;
      Physx.ignoreFreeIds.clear();
      for(Int id : c.free) Physx.ignoreFreeIds.add(id);
      Actor actor;
      // The id is set by hand and there is no library actor; del has to give the id back all the
      // same.
      actor.ignoreId = c.id;
      actor.del();
      EXPECT_EQ(actor.ignoreId, 0);
      EXPECT_EQ(Physx.ignoreNextId, c.nextAfter) << "releasing " << c.id;
      EXPECT_EQ(FreeIds(), c.freeAfter) << "releasing " << c.id;
   }
   // The last id's row and column are clear, the rest of the table stays set.
   for(Int n = 0; n < 1024; n++)
   {
      // Id 7 was not handed out, yet its row and column are cleared.
      ASSERT_FALSE(Bit(7, n)); ASSERT_FALSE(Bit(n, 7));
      // The earlier cases released 3, 2 and 1, so row 6 has lost those columns as well as 7.
      ASSERT_TRUE(Bit(6, n) || n == 7 || n == 1 || n == 2 || n == 3); // other rows lose only the released columns
   }
   // Row 8 lies in the next run of bytes, which no case touched.
   EXPECT_TRUE(Bit(8, 9));
}

// ---------------------------------------------------------------------------------------------
// on the scene

using Fixture::ActorScene;
using Fixture::Hits;

TEST_F(ActorScene, aTubeIsFourTurnedBoxesWithTheCylindersMass)
{
   const Cylinder tube{1, 2, Vec(1, 2, 3), Vec(0, 1, 0)};
   PhysShapeList list;
   list.addTube(tube, 1);
   ASSERT_TRUE(list.lists);
   ASSERT_EQ(list.lists->shapes.elms(), 4);
   // The boxes overlap, so their density is scaled to give the cylinder's mass. The cylinder has
   // the volume Pi * 1 * 1 * 2 = 6.283; each box is 1.414 * 2 * 1.414 = 4, four of them 16, and
   // 6.283 / 16 = 0.3927.
   for(Int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(list.lists->shapes[i].density, 0.3927f);

   Actor actor;
   ASSERT_TRUE(actor.createTube(tube, 1));
   ASSERT_TRUE(actor.dynamic);
   const std::vector<physx::PxShape *> shapes = Shapes(actor);
   ASSERT_EQ(shapes.size(), 4u);
   const physx::PxQuat first = shapes[0]->getLocalPose().q;
   for(Int i = 0; i < 4; i++)
   {
      physx::PxBoxGeometry box;
      ASSERT_TRUE(shapes[i]->getBoxGeometry(box));
      // The square's corners lie on the circle of radius 1, so half its side is 1 / sqrt(2).
      EXPECT_NEAR(box.halfExtents.x, 0.70710677f, 1e-6f);
      EXPECT_NEAR(box.halfExtents.y, 1, 1e-6f);
      EXPECT_NEAR(box.halfExtents.z, 0.70710677f, 1e-6f);
      const physx::PxTransform pose = shapes[i]->getLocalPose();
      EXPECT_NEAR(pose.p.x, 1, 1e-5f); EXPECT_NEAR(pose.p.y, 2, 1e-5f); EXPECT_NEAR(pose.p.z, 3, 1e-5f);
      const physx::PxVec3 up = pose.q.rotate(physx::PxVec3(0, 1, 0));
      EXPECT_NEAR(up.y, 1, 1e-5f);                     // every box stands along the tube's axis
      // Multiplying by the inverse of the first box's rotation leaves only the turn from box 0 to
      // box i. A square looks the same after 90 degrees, so four boxes spread evenly stand 22.5
      // apart: 0, 22.5, 45 and 67.5. The sense of the turn is left open, hence fabs.
      const physx::PxQuat turn = pose.q * first.getConjugate();
      EXPECT_NEAR(std::fabs(AngleAbout(turn, physx::PxVec3(0, 1, 0))) * 180 / Pi, 22.5f * i, 1e-3f) << "box " << i;
   }
   EXPECT_NEAR(actor.dynamic->getMass(), Pi * 1 * 1 * 2, 1e-3f);
   // The tube's position is in the local poses of its shapes; the actor itself stays at the origin
   // without a turn.
   const physx::PxTransform pose = actor.actor->getGlobalPose();
   EXPECT_NEAR(pose.p.magnitude(), 0, 1e-6f); EXPECT_NEAR(pose.q.w, 1, 1e-6f);
}

TEST_F(ActorScene, aShortCapsuleIsABallAndALongOneLiesAlongItsUp)
{
   Actor ball, capsule;
   // The height includes both caps. 1.5 is less than twice the radius, so no straight part is left
   // and a sphere of the full radius is made.
   ASSERT_TRUE(ball.createCapsule({1, 1.5f, Vec(10, 0, 0), Vec(0, 1, 0)}, 0));
   physx::PxSphereGeometry sphere;
   ASSERT_TRUE(Shapes(ball)[0]->getSphereGeometry(sphere));
   EXPECT_EQ(sphere.radius, 1);

   ASSERT_TRUE(capsule.createCapsule({1, 4, Vec(0, 0, 0), Vec(0, 0, 1)}, 0));
   physx::PxCapsuleGeometry g;
   ASSERT_TRUE(Shapes(capsule)[0]->getCapsuleGeometry(g));
   EXPECT_EQ(g.radius, 1);
   // Half of what remains between the caps: (4 - 2 * 1) / 2 = 1.
   EXPECT_EQ(g.halfHeight, 1);
   // Tips at z = ±2, sides at radius 1; the ball at x = 10 is a sphere of radius 1, not 0.75.
   struct Case { Vec from, move; Flt dist; };
   // The ray at z = 1.5 meets the cap 0.5 beyond the straight part, where the surface is sqrt(1 -
   // 0.25) = 0.866 high, so the distance is 4.134. The one at x = 10.9 passes 0.9 off the ball's
   // centre, where the height is sqrt(0.19) = 0.436, and travels 4.564.
   const Case cases[] = {
      {Vec(0, 0, 10), Vec(0, 0, -20), 8},
      {Vec(0, 0, -10), Vec(0, 0, 20), 8},
      {Vec(0, 5, 0.9f), Vec(0, -10, 0), 4},
      {Vec(0, 5, 1.5f), Vec(0, -10, 0), 5 - std::sqrt(1 - 0.25f)}, // on the cap
      {Vec(10, 5, 0), Vec(0, -10, 0), 4},
      {Vec(10.9f, 5, 0), Vec(0, -10, 0), 5 - std::sqrt(1 - 0.81f)},
   };
   for(const Case &c : cases)
   {
      const std::vector<PhysHit> hits = Ray(c.from, c.move);
      // One hit per ray: the surface where it leaves the shape is not reported, and the other
      // actor is out of its way.
      ASSERT_EQ(hits.size(), 1u) << c.from.x << " " << c.from.y << " " << c.from.z;
      EXPECT_NEAR(hits[0].dist, c.dist, 0.01f);
      // frac is the share of the whole move: 8 of 20 gives 0.4.
      EXPECT_NEAR(hits[0].frac, c.dist / c.move.length(), 0.001f);
   }
}

TEST_F(ActorScene, densitiesDecideBetweenStaticAndDynamic)
{
   physx::PxTriangleMesh *const square = Square();
   ASSERT_TRUE(square);
   PhysPart meshPart;
   MeshPart(meshPart, square);
   {
      PhysShapeList list;
      list.addShape(BoxShape(Vec(0, 0, 0), Vec(1, 1, 1)), 5);
      list.addPart(meshPart, 5, Vec(1, 1, 1));
      ASSERT_EQ(list.lists->triMeshes.elms(), 1);
      Actor actor;
      ASSERT_TRUE(actor.createFromShapes(list, 5));
      // A triangle mesh makes the whole actor static, although the list and the box both have
      // density 5.
      EXPECT_EQ(actor.dynamic, nullptr);
      EXPECT_EQ(actor.actor->getConcreteType(), physx::PxConcreteType::eRIGID_STATIC);
      EXPECT_EQ(actor.meshes.elms(), 1);
      EXPECT_EQ(meshPart.mesh->refs.load(), 3);        // the part, the list and the actor
   }
   // The list and the actor went at the end of the block and gave their references back.
   EXPECT_EQ(meshPart.mesh->refs.load(), 1);

   // A box 1 x 1 x 2 of density 2 and a ball of radius 0.5 and density 3, the list's density 1.5.
   PhysShapeList list;
   list.addShape(BoxShape(Vec(0, 0, 0), Vec(1, 1, 2)), 2);
   Shape ball{};
   ball.type = SHAPE_BALL;
   ball.ball = {Vec(3, 0, 0), 0.5f};
   list.addShape(ball, 3);
   Actor actor;
   ASSERT_TRUE(actor.createFromShapes(list, 1.5f));
   ASSERT_TRUE(actor.dynamic);
   // Each shape counts with its own density times the list's: the box has 2 * 2 = 4, the ball 3 *
   // 0.5236 = 1.571, and 1.5 * 5.571 = 8.356.
   EXPECT_NEAR(actor.dynamic->getMass(), 1.5f * (2 * 2 + 3 * 4.0f / 3 * Pi * 0.125f), 1e-3f);
   const physx::PxVec3 box = Shapes(actor)[0]->getLocalPose().p;
   EXPECT_EQ(box.x, 0.5f); EXPECT_EQ(box.y, 0.5f); EXPECT_EQ(box.z, 1);

   Shape plane{};
   plane.type  = SHAPE_PLANE;
   plane.plane = {Vec(0, -1, 0), Vec(0, 1, 0)};
   list.addShape(plane, 3);                            // planes count with density 0
   EXPECT_EQ(list.lists->shapes[2].density, 0);
   ASSERT_TRUE(actor.createFromShapes(list, 1.5f));
   // The same Actor held a dynamic body a moment ago, so creating again has to clear dynamic and
   // not leave the old pointer behind.
   EXPECT_EQ(actor.dynamic, nullptr);
   // The plane faces its normal: a ray from above stops on it at y = -1.
   const std::vector<PhysHit> hits = Ray(Vec(-5, 5, -3), Vec(0, -10, 0));
   ASSERT_EQ(hits.size(), 1u);
   EXPECT_NEAR(hits[0].pos.y, -1, 1e-4f);
   EXPECT_NEAR(hits[0].normal.y, 1, 1e-4f);
}

TEST_F(ActorScene, groupAndMaterialReachEveryShape)
{
   PhysShapeList list;
   for(Int i = 0; i < 40; i++) list.addShape(BoxShape(Vec(Flt(i), 0, 0), Vec(i + 0.5f, 1, 1)), 1); // more than one batch
   Actor actor;
   ASSERT_TRUE(actor.createFromShapes(list, 1));
   ASSERT_TRUE(actor.dynamic);
   // Set by hand so that group has a value to copy into word1 of the simulation data.
   actor.ignoreId = 7;
   actor.group(5);
   for(physx::PxShape *s : Shapes(actor))
   {
      // The two filters hold the group in different forms: simulation has the number, 5, while the
      // query has a bit for the mask of a ray, 1 << 5 = 32.
      const physx::PxFilterData sim = s->getSimulationFilterData(), query = s->getQueryFilterData();
      ASSERT_EQ(sim.word0, 5u); ASSERT_EQ(sim.word1, 7u); ASSERT_EQ(sim.word2, 0u); ASSERT_EQ(sim.word3, 0u);
      ASSERT_EQ(query.word0, 32u); ASSERT_EQ(query.word1, 0u);
   }
   actor.dynamic->setRigidBodyFlag(physx::PxRigidBodyFlag::eENABLE_CCD, true);
   // group looks at the CCD flag when it is called, so word2 changes only now that it runs after
   // the flag was set. Groups go from 0 to 31, as the query bit must fit 32 bits; 32 is ignored
   // and the shapes keep 6 and 1 << 6 = 64.
   actor.group(6).group(32);
   for(physx::PxShape *s : Shapes(actor))
   {
      ASSERT_EQ(s->getSimulationFilterData().word0, 6u);
      ASSERT_EQ(s->getSimulationFilterData().word2, 0x800u);
      ASSERT_EQ(s->getQueryFilterData().word0, 64u);
   }
   actor.ignoreId = 0;                                 // handed out by nobody: nothing to give back

   PhysMtrl stone;
   stone.reset();
   stone.dampingLinear  = 0.25f;
   stone.dampingAngular = 0.75f;
   ASSERT_TRUE(actor.material(&stone));
   for(physx::PxShape *s : Shapes(actor))
   {
      physx::PxMaterial *m = nullptr;
      ASSERT_EQ(s->getNbMaterials(), 1);
      s->getMaterials(&m, 1);
      ASSERT_EQ(m, stone.pxMaterial);
   }
   // Damping belongs to the body and not to its shapes, so material has to pass it on separately.
   EXPECT_EQ(actor.dynamic->getLinearDamping(), 0.25f);
   EXPECT_EQ(actor.dynamic->getAngularDamping(), 0.75f);
   PhysMtrl none;                                      // values only: no library material
   EXPECT_FALSE(actor.material(&none));
   // The actor goes first, because its shapes still use the stone's library material.
   actor.del();
   stone.del();
}

TEST_F(ActorScene, matrixIsThePose)
{
   Actor actor;
   ASSERT_TRUE(actor.createBall({Vec(0, 0, 0), 1}, 1));
   Matrix3 turn;
   // A half turn would hide a mix-up of rows and columns, since its matrix equals its own
   // transpose; a turn of 1.1 rad about a slanted axis shows it.
   turn.setRotate(CrossN(Vec(1, 2, 3), Vec(0, 0, 1)), 1.1f);
   actor.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(4, 5, 6), ToPxQuat(turn)));
   const Matrix m = actor.matrix();
   ExpectSameAxes(m, turn, 1e-5f);
   EXPECT_NEAR(m.pos.x, 4, 1e-6f); EXPECT_NEAR(m.pos.y, 5, 1e-6f); EXPECT_NEAR(m.pos.z, 6, 1e-6f);
}

TEST_F(ActorScene, bodiesOfOneOrSeveralParts)
{
   PhysMtrl light;
   light.reset();
   light.density = 0.5f;
   {
      // One shape part, scaled: a static box twice as long in x.
      PhysBody body;
      AddShapePart(body, BoxShape(Vec(-1, -1, -1), Vec(1, 1, 1)));
      Actor actor;
      actor.create(body, Vec(2, 1, 1));
      ASSERT_TRUE(actor.actor);
      // The part has density 1, but the density given to create decides, and left out it is 0: the
      // actor is static.
      EXPECT_EQ(actor.dynamic, nullptr);
      physx::PxBoxGeometry box;
      ASSERT_TRUE(Shapes(actor)[0]->getBoxGeometry(box));
      EXPECT_EQ(box.halfExtents.x, 2); EXPECT_EQ(box.halfExtents.y, 1);
   }
   {
      // One triangle-mesh part: the actor holds the mesh until it goes.
      PhysBody body;
      MeshPart(body.parts.New(), Square());
      PhysMesh *const mesh = body.parts[0].mesh;
      Actor actor;
      actor.create(body);
      ASSERT_TRUE(actor.actor);
      // One reference is the part's, the other the actor's, which del gives back below.
      EXPECT_EQ(mesh->refs.load(), 2);
      // At x = 0.5, z = 0.1 the ray comes down where z < x, which is triangle 1 of Square.
      const std::vector<PhysHit> hits = Ray(Vec(0.5f, 1, 0.1f), Vec(0, -2, 0));
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].face, 1);
      actor.del();
      EXPECT_EQ(mesh->refs.load(), 1);
   }
   {
      // Several parts: one static actor whose shapes carry the body's material.
      PhysBody body;
      AddShapePart(body, BoxShape(Vec(0, 0, 0), Vec(1, 1, 1)), 2);
      AddShapePart(body, BoxShape(Vec(2, 0, 0), Vec(3, 1, 1)), 2);
      PhysPart &none = body.parts.New();
      none.type = PHYS_NONE;
      body.material = &light;
      Actor actor;
      actor.create(body);
      body.material = nullptr;                         // not the cache's: the body holds no reference
      ASSERT_TRUE(actor.actor);
      EXPECT_EQ(actor.dynamic, nullptr);
      // Three parts but two shapes: the PHYS_NONE part adds nothing and does no harm.
      ASSERT_EQ(Shapes(actor).size(), 2u);
      physx::PxMaterial *m = nullptr;
      Shapes(actor)[1]->getMaterials(&m, 1);
      EXPECT_EQ(m, light.pxMaterial);
   }
   // Deleted after the blocks above, when no actor uses its library material any more.
   light.del();
}

// Reports after a failed creation with a scene.
using ActorSceneDeathTest = ActorScene;

// The alias gives the suite a name ending in DeathTest, and GoogleTest runs such suites before the
// others.
TEST_F(ActorSceneDeathTest, aConvexPartWithoutAnythingToBuildFromIsReported)
{
   PhysBody body;
   PhysMesh empty;
   empty.type = PHYS_CONVEX;
   PhysPart &part = body.parts.New();
   part.type = PHYS_CONVEX;
   part.mesh = empty.store();
   // The report names each source a convex could come from, and the empty mesh has none of them.
   // The file name is empty because the body was built in memory.
   EXPECT_DEATH(Actor().create(body),
                "^Can't create actor from PHYS_CONVEX physical body\\.\nPhysics Engine Used: PhysX\nUniversal Data Available: No\n"
                "PhysX Data Available: No\nBullet Data Available: No\nPhysX Mesh Available: No\nPhysBody file: \"\"");
}

TEST_F(ActorSceneDeathTest, shapesTheLibraryRefusesAreReportedWithTheBodysName)
{
   PhysBody bad;
   AddShapePart(bad, BoxShape(Vec(0, 0, 0), Vec(1, 1, 1)));
   // The half extents would be (0 - 1) / 2 = -0.5, which the library refuses. The first box is
   // sound, so one bad shape is enough to fail the whole body.
   AddShapePart(bad, BoxShape(Vec(1, 1, 1), Vec(0, 0, 0)));   // minimum above maximum
   File out;
   ASSERT_TRUE(out.writeMemBlocks(4096));
   ASSERT_TRUE(bad.save(out));
   std::vector<char> bytes(size_t(out.size()));
   // Saving left the position at the end; get has to read from the start.
   out.setPos(0);
   ASSERT_TRUE(out.get(bytes.data(), Int(bytes.size())));
   Fixture::TempFolder folder;
   // The report quotes the body's file name, so the body is written to a real file and fetched
   // through the cache. The temporary stream closes with this statement, before the child opens
   // the file.
   std::ofstream(folder.path / "bad.phys", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
   const Str name((folder.path / "bad.phys").c_str());
   // The body is loaded inside the child, so the parent's cache doesn't keep it. A failed load
   // ends with a different text, which the pattern rejects, so it can't pass for the expected
   // report. The folder's name changes from run to run, hence the open start of the path.
   EXPECT_DEATH({
      PhysBody *const body = static_cast<PhysBody *>(PhysBodyCache.get(name.data()));
      if(!body) FatalExit("no body");
      Actor().create(*body, Vec(1, 2, 3));
   }, "^Can't create actor:\nActor\\.create\\(C PhysBody &phys, Flt density, C Vec &scale, Bool kinematic\\);\ndensity = 0\\.000\n"
      "scale = 1\\.000, 2\\.000, 3\\.000\nkinematic = 0\nphys = \".*bad\\.phys\"");
}

} // namespace
} // namespace TG
