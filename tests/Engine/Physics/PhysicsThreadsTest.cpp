// Steps, material loads and shut-down on different threads at once (run under ThreadSanitizer).
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "File/Caches.h"
#include "Misc/Str.h"

#include "Engine/TempFolder.h"
#include "PhysxFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace TG {
namespace {

// Passing depends on the engine's own locking: the call list and the material list in the fakes
// have none, so unserialised access shows up as a data race.
TEST(PhysicsThreads, stepsLoadsAndShutDownTogether)
{
   const Fixture::PhysicsState state;
   const Fixture::TempFolder folder;
   {
      // The length is given because the text holds a zero byte, at which a plain C string would
      // end. The file comes to 5 + 24 + 3 = 32 bytes.
      std::string bytes("PHMT\0", 5);
      for(Int i = 0; i < 6; i++) bytes.append("\0\0\0\x3f", 4); // 0.5
      bytes.append("\1\2\0", 3);
      std::ofstream(folder / "ice.phmt", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
   }
   const Str name((folder / "ice.phmt").c_str());
   Fixture::Calls calls;
   Fixture::FakeScene scene(calls);
   Fixture::FakePhysics physics(calls);
   Physx.scene = &scene;
   Physx.physics = &physics;
   Physics.stepTime = 0.01f;
   Physics.pendingSteps = 1000;

   std::atomic<Bool> stop{false};
   std::atomic<Int> steps{0};
   std::thread stepper([&] {
      while(!stop)
      {
         Physics.update();
         steps++;
      }
   });
   std::thread loader([&] {
      for(Int i = 0; i < 200; i++)
      {
         PhysMtrl m;
         EXPECT_TRUE(m.load(name));
         // A hit is handed back with decRef; a miss is no failure.
         if(Ptr cached = PhysicsMaterialCache.get(name.data())) PhysicsMaterialCache.decRef(cached);
      }
   });
   while(steps < 50) std::this_thread::yield();
   Physics.del();
   // The stepper keeps updating after shut-down, until the loader is done.
   loader.join();
   stop = true;
   stepper.join();
   EXPECT_EQ(Physx.scene, nullptr);
   EXPECT_EQ(Physx.physics, nullptr);
   // Emptied only once both threads have ended.
   PhysicsMaterialCache.del();
}

} // namespace
} // namespace TG
