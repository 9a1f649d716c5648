#include "Physics/Physics.h"

#include "File/Caches.h"
#include "Memory/Mem.h"
#include "Misc/Time.h"
#include "Physics/Physx.h"
#include "Physics/Vehicle.h"

namespace TG {

// Construction order, and destruction in reverse: Physx before Physics, so that Physics's
// destructor still finds the library's handles; the material cache after both, so that its
// elements, released at exit, still find the lock and the handles.
PhysxClass   Physx;
PhysicsClass Physics;
Cache        PhysicsMaterialCache("Physics Material");

namespace {

Bool LoadPhysMtrl(Ptr elm, const Str &name) { return static_cast<PhysMtrl *>(elm)->load(name); }

struct PhysMtrlCacheSetup {
   PhysMtrlCacheSetup() { PhysicsMaterialCache.setType<PhysMtrl>(LoadPhysMtrl); }
} const Setup;

template<typename T> void Release(T *&handle)
{
   if(!handle) return;
   handle->release();
   handle = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PhysicsClass

PhysicsClass::~PhysicsClass()
{
   vehicles.del();
   for(PhysMtrl &m : materials) m.del(); // while the lock still exists
}

void PhysicsClass::stepCallbacks()
{
   dt = stepTime;
   for(Int i = vehicles.elms(); --i >= 0; ) VehicleStep(*vehicles[i]);
   if(stepCallback) stepCallback();
   dt = frameTimePrev;
}

void PhysicsClass::update()
{
   if(pendingSteps.load(std::memory_order_relaxed) <= 0) return;
   WriteLock guard(lock);
   physx::PxScene *const scene = Physx.scene;
   if(pendingSteps.load(std::memory_order_relaxed) <= 0 || !scene || !scene->checkResults(false)) return;
   const Dbl start = Time.curTime();
   scene->fetchResults(true);
   stepCallbacks();
   scene->simulate(stepTime, nullptr, nullptr, 0, true);
   pendingSteps.fetch_sub(1, std::memory_order_relaxed);
   simTime = Flt(Dbl(simTime) + (Time.curTime() - start));
}

// The history shifts under the lock too: a step on another thread reads dt and the frame times.
PhysicsClass &PhysicsClass::stopSimulation()
{
   if(!simulating) return *this;
   const Dbl start = Time.curTime();
   WriteLock guard(lock);
   if(simulatedNow)
   {
      if(physx::PxScene *const scene = Physx.scene)
      {
         for(; pendingSteps.load(std::memory_order_relaxed) > 0; pendingSteps.fetch_sub(1, std::memory_order_relaxed))
         {
            scene->fetchResults(true);
            stepCallbacks();
            scene->simulate(stepTime, nullptr, nullptr, 0, true);
         }
         scene->fetchResults(true);
         stepCallbacks();
      }
      simTime = Flt(Dbl(simTime) + (Time.curTime() - start));
      completedSteps++;
   }
   simulatedPrev2 = simulatedPrev;
   simulatedPrev  = simulatedNow;
   frameTimePrev  = frameTime;
   frameTime      = frameTimeNext;
   dt             = frameTimeNext;
   simTimePrev    = simTime;
   simulating     = 0;
   return *this;
}

// The caches are emptied with the physics lock free: a material loading on another thread holds
// its cache's lock while it asks for the physics lock. Each element takes the lock for its own
// release.
void PhysicsClass::del()
{
   {
      WriteLock guard(lock, true);
      stopSimulation();
   }
   // Bodies, materials and the built-in materials give their library objects back while the
   // library still exists; released after it, they would be skipped and lost at exit.
   PhysBodyCache.del();
   PhysicsMaterialCache.del();
   WriteLock guard(lock, true);
   for(PhysMtrl &m : materials) m.del();
   Physx.del();
   for(PhysMtrl &m : materials) m.reset();   // the library is gone: values only
   reserved32 = 0;
   reserved64 = 0;
   vehicles.del();
}

// ---------------------------------------------------------------------------------------------
// PhysxClass

PhysxClass::~PhysxClass()
{
   dispatcher.stop();
   MemFree(ignoreMap);
   ignoreMapSize = 0;
   ignoreFreeIds.del();
   ignoreNextId = 0;
}

// The scene goes before the dispatcher that runs its tasks; the foundation last, since every other
// object allocates through it.
void PhysxClass::del()
{
   Release(scene);
   dispatcher.stop();
   Release(extension);
   Release(cooking);
   Release(physics);
   Release(foundation);
   MemFree(ignoreMap);
   ignoreMapSize = 0;
}

} // namespace TG
