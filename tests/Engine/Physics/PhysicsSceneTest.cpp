// The engine's event glue on the library's Bullet-backed scene: contacts of a resting box and a
// body passing a trigger reach Physics.contactReport and Physics.triggerReport.
#include "PhysxFakes.h"
#include "PhysxSdk.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

// Holds copies, because the report hands over references and a raw point array while the tests
// compare after stepping. The impulse sums the lengths of the point forces, not their vector sum.
struct Touch { ActorInfo a, b; Int points; Flt impulse; };
struct Crossing { ActorInfo trigger, other; TRIGGER_STATE state; };
// At namespace scope so that the captureless report lambdas can reach them. They outlive each
// test, hence the clearing in SetUp.
std::vector<Touch>    Touches;
std::vector<Crossing> Crossings;

class PhysicsScene : public Fixture::PhysxSdk {
protected:
   void SetUp() override
   {
      Fixture::PhysxSdk::SetUp();
      Touches.clear();
      Crossings.clear();
      Physics.contactReport = [](const ActorInfo &a, const ActorInfo &b, const ContactPoint *points, Int count) {
         Flt sum = 0;
         // Force times step length gives an impulse, so this relies on step() setting stepTime
         // before it simulates.
         for(Int i = 0; i < count; i++) sum += points[i].force.length() * Physics.stepTime;
         Touches.push_back({a, b, count, sum});
      };
      Physics.triggerReport = [](const ActorInfo &trigger, const ActorInfo &other, TRIGGER_STATE state) { Crossings.push_back({trigger, other, state}); };
      material = Physx.physics->createMaterial(0.5f, 0.5f, 0);
      ASSERT_TRUE(material);
   }
   // The material goes before the base TearDown, which deletes the library and expects no live
   // allocation.
   void TearDown() override
   {
      Physics.contactReport = nullptr;
      Physics.triggerReport = nullptr;
      Physics.stepTime      = savedStep;
      if(material) material->release();
      Fixture::PhysxSdk::TearDown();
   }
   template<typename A> A *add(A *actor, const physx::PxGeometry &g, physx::PxShapeFlags flags = physx::PxShapeFlags(physx::PxU8(11)))
   {
      physx::PxShape *const shape = Physx.physics->createShape(g, *material, true, flags);
      actor->attachShape(*shape);
      // The actor took its own reference in attachShape, so dropping the creation reference leaves
      // the shape living as long as the actor.
      shape->release();
      Physx.scene->addActor(*actor);
      return actor;
   }
   // Each simulate is paired with a blocking fetch before the next one starts, so reports have
   // arrived when this returns.
   void step(Int n)
   {
      Physics.stepTime = 1.0f / 60;
      for(Int i = 0; i < n; i++)
      {
         ASSERT_TRUE(Physx.scene->simulate(Physics.stepTime));
         ASSERT_TRUE(Physx.scene->fetchResults(true));
      }
   }

   physx::PxMaterial *material  = nullptr;
   // Read while the fixture is constructed, before step() can change it.
   Flt                savedStep = Physics.stepTime;
};

TEST_F(PhysicsScene, aRestingBoxReportsItsContactsWithTheGround)
{
   // A plane's normal is its local +x; a quarter turn about z points it to +y, making a floor at y
   // = 0.
   physx::PxRigidStatic *const ground = add(Physx.physics->createRigidStatic(physx::PxTransform(physx::PxVec3(0), physx::PxQuat(1.5707964f, physx::PxVec3(0, 0, 1)))),
                                            physx::PxPlaneGeometry());
   physx::PxRigidDynamic *const box = add(Physx.physics->createRigidDynamic(physx::PxTransform(physx::PxVec3(0, 0.5f, 0))), physx::PxBoxGeometry(0.5f, 0.5f, 0.5f));
   // Density 1 times a volume of 1 gives mass 1, so the expected impulse below is 9.81 / 60, about
   // 0.1635.
   ASSERT_TRUE(physx::PxRigidBodyExt::updateMassAndInertia(*box, 1.0f));
   step(20);
   // The first 20 steps let the box settle; only the reports of the one step after them count.
   Touches.clear();
   step(1);
   ASSERT_EQ(Touches.size(), 1u);
   const Touch &t = Touches[0];
   EXPECT_GT(t.points, 0);
   EXPECT_TRUE((t.a.actor == ground && t.b.actor == box) || (t.a.actor == box && t.b.actor == ground));
   EXPECT_EQ((t.a.actor == box ? t.a : t.b).dynamic, 1);
   EXPECT_NEAR(t.impulse, 9.81f / 60, 0.05f * 9.81f / 60);  // the box's weight over one step
}

TEST_F(PhysicsScene, aBodyPassingATriggerEntersOnceAndLeavesOnce)
{
   Physx.scene->setGravity(physx::PxVec3(0));
   add(Physx.physics->createRigidStatic(physx::PxTransform(physx::PxIdentity)), physx::PxBoxGeometry(1, 1, 1), physx::PxShapeFlags(physx::PxU8(physx::PxShapeFlag::eTRIGGER_SHAPE)));
   physx::PxRigidDynamic *const ball = add(Physx.physics->createRigidDynamic(physx::PxTransform(physx::PxVec3(-3, 0, 0))), physx::PxSphereGeometry(0.25f));
   ball->setLinearVelocity(physx::PxVec3(3, 0, 0));
   // 120 steps are 2 s, which at speed 3 carry the ball from x = -3 to 3. With radius 0.25 it
   // overlaps the trigger between x = -1.25 and 1.25.
   step(120);
   ASSERT_EQ(Crossings.size(), 2u);
   EXPECT_EQ(Crossings[0].state, TRIGGER_ENTER);
   EXPECT_EQ(Crossings[1].state, TRIGGER_EXIT);
   EXPECT_EQ(Crossings[0].other.actor, ball);
   EXPECT_TRUE(Touches.empty());
}

TEST_F(PhysicsScene, shutDownGivesEveryLibraryObjectBackBeforeTheLibraryGoes)
{
   const Fixture::PhysicsState state;
   material->release();
   // Keeps TearDown from releasing the material a second time.
   material = nullptr;
   Physics.materials[1].reset();                       // a built-in material with its library object
   ASSERT_TRUE(Physics.materials[1].pxMaterial);
   Physics.del();
   EXPECT_EQ(Physics.materials[1].pxMaterial, nullptr);
   EXPECT_EQ(Physx.physics, nullptr);
   EXPECT_EQ(Physx.allocator.live.load(), 0);
}

} // namespace
} // namespace TG
