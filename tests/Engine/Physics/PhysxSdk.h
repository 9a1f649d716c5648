#pragma once
// The physics library's stand-in created into Physx's handles: the foundation over Physx's
// allocator and error glue, then the physics, cooking and extensions objects and a scene whose
// dispatcher and event callback are Physx's own glue objects. Released through
// PhysxClass::del, in its order; afterwards the library holds no allocation. Later suites add
// their objects here rather than making a second fixture.
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "cooking/PxCookingRecord.h"

#include <gtest/gtest.h>

namespace TG::Fixture {

class PhysxSdk : public ::testing::Test {
protected:
   void SetUp() override
   {
      ASSERT_FALSE(Physx.foundation) << "another test left the library created";
      Physx.foundation = PxCreateFoundation(physx::PX_PHYSICS_VERSION, Physx.allocator, Physx.error);
      ASSERT_TRUE(Physx.foundation);
      const physx::PxTolerancesScale scale;
      Physx.physics = PxCreatePhysics(physx::PX_PHYSICS_VERSION, *Physx.foundation, scale);
      Physx.cooking = PxCreateCooking(physx::PX_PHYSICS_VERSION, *Physx.foundation, physx::PxCookingParams(scale));
      ASSERT_TRUE(Physx.physics && Physx.cooking);
      ASSERT_TRUE(PxInitExtensions(*Physx.physics));
      Physx.extension = PxExtensions();
      physx::PxSceneDesc desc(scale);
      desc.gravity                 = physx::PxVec3(0, -9.81f, 0);
      desc.cpuDispatcher           = &Physx.dispatcher;
      desc.simulationEventCallback = &Physx.events;
      Physx.scene = Physx.physics->createScene(desc);
      ASSERT_TRUE(Physx.scene);
      physx::PxGetCookingRecord().clear();
   }
   void TearDown() override
   {
      Physx.del();
      EXPECT_EQ(Physx.allocator.live.load(), 0) << "library objects outlived the library";
      physx::PxGetCookingRecord().clear();
   }
   static physx::PxCookingRecord &Record() { return physx::PxGetCookingRecord(); }
};

} // namespace TG::Fixture
