// Raycast vehicles stepped with the Bullet-backed scene through Physics.update: suspension
// contact, drive by drive mode, the speed-dependent tyre grip, free-spinning wheels and a
// kinematic body.
#include "Physics/Vehicle.h"

#include "ActorScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace TG {
namespace {

constexpr Flt Step = 1.0f / 60;
constexpr Flt BodyY = 10;                              // the body's centre; the ground moves under it

// A body box 2 x 0.5 x 4 (mass 4 at density 1), wheels of radius 0.5 at y = -0.5 below its
// corners; the ground is a static box whose top is set per test.
class VehicleStepping : public Fixture::ActorScene {
protected:
   void SetUp() override
   {
      ActorScene::SetUp();
      if(HasFatalFailure()) return;
      savedStep = Physics.stepTime;
      savedDt   = Physics.dt;
      for(Int g = 0; g < 32; g++) savedMasks[g] = Physics.groupRayMasks[g];
      Physics.stepTime = Step;
      Physics.groupRayMasks[0] = 1u << 1;              // the body (group 0) drives on group 1
      ASSERT_TRUE(car.actor.createBox({Vec(-1, -0.25f, -2), Vec(1, 0.25f, 2)}, 1));
      car.actor.dynamic->setLinearDamping(0);
      car.actor.dynamic->setAngularDamping(0);
      car.actor.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0, BodyY, 0)));
      const Vec corners[4] = {Vec(-1, -0.5f, 1.5f), Vec(1, -0.5f, 1.5f), Vec(-1, -0.5f, -1.5f), Vec(1, -0.5f, -1.5f)};
      for(Int i = 0; i < 4; i++)
      {
         car.wheels[i].radius = 0.5f;
         car.wheels[i].pos    = corners[i];
      }
      car.travel      = 1;
      car.sideDamping = 1;                             // keep 0: no lateral speed, no grip impulse
      Physics.vehicles.add(&car);
   }
   void TearDown() override
   {
      Physics.vehicles.clear();
      car.actor.del();
      ground.del();
      Physics.pendingSteps = 0;
      Physics.stepTime = savedStep;
      Physics.dt       = savedDt;
      for(Int g = 0; g < 32; g++) Physics.groupRayMasks[g] = savedMasks[g];
      ActorScene::TearDown();
   }
   // The ground's top `below` under the wheels' centres (y = BodyY - 0.5).
   void Ground(Flt below)
   {
      const Flt top = BodyY - 0.5f - below;
      ASSERT_TRUE(ground.createBox({Vec(-50, top - 1, -50), Vec(50, top, 50)}, 0));
      ground.group(1);
   }
   void Update(Int steps = 1)
   {
      for(Int i = 0; i < steps; i++)
      {
         Physics.pendingSteps = 1;
         Physics.update();
         ASSERT_EQ(Physics.pendingSteps.load(), 0);
      }
   }
   Vec Velocity()const { const physx::PxVec3 v = car.actor.dynamic->getLinearVelocity(); return Vec(v.x, v.y, v.z); }
   Vec Spin()const { const physx::PxVec3 w = car.actor.dynamic->getAngularVelocity(); return Vec(w.x, w.y, w.z); }

   Vehicle car;
   Actor   ground;
   Flt     savedStep = 0, savedDt = 0;
   UInt    savedMasks[32] = {};
};

TEST_F(VehicleStepping, compressionFollowsTheGroundUnderTheWheel)
{
   struct Case { Flt below, compression; };
   const Case cases[] = {
      {0.5f,  0},                                      // 1.5 r from the ray's start: out of reach
      {0.25f, 0.5f},                                   // r from the ray's start
      {0.1f,  0.8f},
   };
   for(const Case &c : cases)
   {
      Ground(c.below);
      car.actor.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0, BodyY, 0)));
      car.actor.dynamic->setLinearVelocity(physx::PxVec3(0));
      for(VehicleWheel &w : car.wheels) w.compression = 0;
      Update();
      // Bullet's ray against a box face is exact to a few tenths of a millimetre.
      for(Int i = 0; i < 4; i++) EXPECT_NEAR(car.wheels[i].compression, c.compression, 2e-3f) << "below " << c.below << " wheel " << i;
      if(c.compression)
      {
         EXPECT_NEAR(car.wheels[0].contactPos.y, BodyY - 0.5f - c.below, 1e-4f);
         EXPECT_NEAR(car.wheels[0].contactNormal.y, 1, 1e-5f);
      }
   }
   Physics.groupRayMasks[0] = 1u << 2;                 // the ground's group is not in the mask
   Update();
   EXPECT_EQ(car.wheels[0].compression, 0);
}

TEST_F(VehicleStepping, driveReachesOnlyTheDrivenWheelsOnTheGround)
{
   Ground(0.25f);
   car.wheels[2].radius = car.wheels[3].radius = 0.01f; // the rear wheels hang in the air
   car.accel        = 1;
   car.accelForward = 6;
   // Each driven wheel in contact pushes (mode 0 ? 0.25 : 0.5) x accelForward x mass for a step;
   // an unknown mode drives all four at the two-wheel share.
   struct Case { Byte mode; Flt speed; };
   const Case cases[] = {{1, 6 * Step}, {2, 0}, {0, 0.5f * 6 * Step}, {9, 6 * Step}};
   for(const Case &c : cases)
   {
      car.driveMode = c.mode;
      car.actor.dynamic->setLinearVelocity(physx::PxVec3(0));
      Update();
      EXPECT_NEAR(Velocity().z, c.speed, 1e-4f) << "mode " << Int(c.mode);
      EXPECT_NEAR(Velocity().x, 0, 1e-5f);
   }
   car.accel         = -0.5f;                          // reverse uses its own strength
   car.accelBackward = 4;
   car.driveMode     = 1;
   car.actor.dynamic->setLinearVelocity(physx::PxVec3(0));
   Update();
   EXPECT_NEAR(Velocity().z, -0.5f * 4 * Step, 1e-4f);
}

TEST_F(VehicleStepping, gripSplitsBetweenVelocityChangeAndImpulseBySpeed)
{
   Ground(0.25f);
   for(Int i = 1; i < 4; i++) car.wheels[i].radius = 0.01f; // only wheel 0 (front, -x) grips
   car.sideDamping = 0;                                // keep 1: the whole lateral speed is taken
   car.grip        = 1e6f;
   car.spacing     = 1;
   // One wheel takes a quarter of the lateral speed whatever the split; the impulse part, at the
   // wheel's grip point (-1, 0, 1) from the centre, turns the body: 4 x v x b over Iyy = 20 / 3.
   struct Case { Flt speed, b; };
   const Case cases[] = {{4, 0.25f}, {8, 0.25f}, {12, 0.125f}, {16, 0}, {20, 0}};
   for(const Case &c : cases)
   {
      car.actor.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0, BodyY, 0)));
      car.actor.dynamic->setLinearVelocity(physx::PxVec3(c.speed, 0, 0));
      car.actor.dynamic->setAngularVelocity(physx::PxVec3(0));
      Update();
      EXPECT_NEAR(Velocity().x, 0.75f * c.speed, 1e-3f) << "speed " << c.speed;
      EXPECT_NEAR(Spin().y, -4 * c.speed * c.b / (20.0f / 3), 1e-3f) << "speed " << c.speed;
   }
}

TEST_F(VehicleStepping, aWheelInTheAirSpinsDownAndOneOnTheGroundRollsWithTheBody)
{
   Ground(0.25f);
   car.wheels[3].radius     = 0.01f;
   car.wheels[3].angularVel = 10;
   car.actor.dynamic->setLinearVelocity(physx::PxVec3(0, 0, 1));
   Update();
   EXPECT_NEAR(car.wheels[0].angularVel, 1 / 0.5f, 1e-4f);   // forward speed over the radius
   EXPECT_NEAR(car.wheels[0].angle, Step * 2, 1e-5f);
   Update(59);
   EXPECT_NEAR(car.wheels[3].angularVel, 9, 1e-3f);    // 90 % after a second
   EXPECT_GT(car.wheels[3].angle, 9 * 1.0f);
   EXPECT_LT(car.wheels[3].angle, 10 * 1.0f);
}

TEST_F(VehicleStepping, aKinematicBodyIsNotPushedButItsWheelsUpdate)
{
   Ground(0.25f);
   car.actor.dynamic->setRigidBodyFlag(physx::PxRigidBodyFlag::eKINEMATIC, true);
   car.accel = 1; car.accelForward = 10; car.brake = 1; car.brakeStrength = 10; car.spring = 50; car.springDamping = 5;
   car.wheels[3].radius     = 0.01f;
   car.wheels[3].angularVel = 10;
   Update(3);
   EXPECT_EQ(Velocity(), Vec(0, 0, 0));
   EXPECT_EQ(Spin(), Vec(0, 0, 0));
   EXPECT_NEAR(car.actor.matrix().pos.y, BodyY, 1e-6f);
   EXPECT_NEAR(car.wheels[0].compression, 0.5f, 2e-3f);
   EXPECT_LT(car.wheels[3].angularVel, 10);
   EXPECT_GT(car.wheels[3].angle, 0);
}

TEST_F(VehicleStepping, suspensionAndBrakesPushTheBody)
{
   Ground(0.25f);
   car.spring = 40;
   Update();
   // Four springs at half compression: 4 x 40 x 0.5 x mass over a step, against gravity.
   EXPECT_NEAR(Velocity().y, (4 * 40 * 0.5f - 9.81f) * Step, 2e-3f);

   car.spring = 0;
   car.brake = 1; car.brakeStrength = 60; car.brakeRatio = 0.5f;
   car.actor.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0, BodyY, 0)));
   car.actor.dynamic->setAngularVelocity(physx::PxVec3(0));
   car.actor.dynamic->setLinearVelocity(physx::PxVec3(0, 0, 10));
   Update();
   // Each wheel's brake impulse is at most 0.5 x dt x 60 x 0.5 per unit mass: 4 x 0.25 together.
   EXPECT_NEAR(Velocity().z, 10 - 4 * 0.5f * 0.5f * 60 * Step, 1e-3f);
}

} // namespace
} // namespace TG
