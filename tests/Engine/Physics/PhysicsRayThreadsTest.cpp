// Ray queries on several threads while another steps the scene and creates and releases actors
// (run under ThreadSanitizer).
#include "ActorScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace TG {
namespace {

using PhysicsRayThreads = Fixture::ActorScene;

TEST_F(PhysicsRayThreads, raysRunBesideStepsAndActorChanges)
{
   Actor ground;
   ASSERT_TRUE(ground.createBox({Vec(-20, -1, -20), Vec(20, 0, 20)}, 0));
   const Flt savedStep = Physics.stepTime;
   Physics.stepTime = 1.0f / 60;

   std::atomic<Bool> stop{false};
   std::atomic<Int>  missed{0};
   std::vector<std::thread> casters;
   for(Int t = 0; t < 4; t++)
      casters.emplace_back([&, t] {
         for(Int i = 0; !stop; i++)
         {
            Fixture::Hits hits;
            Physics.ray(Vec(Flt((i + t) % 30 - 15), 10, Flt(t)), Vec(0, -20, 0), hits, ~0u);
            Bool seen = false;                         // the ground is always under the ray
            for(const PhysHit &h : hits.all) seen |= h.obj.actor == static_cast<physx::PxActor *>(ground.actor);
            if(!seen) missed++;
         }
      });
   for(Int i = 0; i < 200; i++)
   {
      Actor box;
      box.createBox({Vec(Flt(i % 30 - 15), 2, 0), Vec(Flt(i % 30 - 14), 3, 4)}, 1);
      Physics.pendingSteps = 1;
      Physics.update();
      box.del();
   }
   stop = true;
   for(std::thread &c : casters) c.join();
   EXPECT_EQ(missed.load(), 0);
   Physics.pendingSteps = 0;
   Physics.stepTime = savedStep;
}

} // namespace
} // namespace TG
