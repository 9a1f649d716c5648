#pragma once
// A simulated world. One step: simulate starts it, checkResults asks whether it has finished,
// fetchResults collects it (and runs the event callbacks on the calling thread).
#include "PxQueryReport.h"
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxActor;
class PxBaseTask;

class PxScene {
public:
   virtual void release() = 0;                // releases the actors still in it
   virtual void addActor(PxActor &actor) = 0;  // an actor is in one scene at most
   virtual void setGravity(const PxVec3 &gravity) = 0;
   virtual PxVec3 getGravity()const = 0;
   // Hits of the segment origin + unitDir * [0, distance] go to hitCall; true when it has any.
   virtual bool raycast(const PxVec3 &origin, const PxVec3 &unitDir, PxReal distance, PxRaycastCallback &hitCall,
                        PxHitFlags hitFlags = PxHitFlags(PxU16(PxHitFlag::eDEFAULT)), const PxQueryFilterData &filterData = PxQueryFilterData(),
                        PxQueryFilterCallback *filterCall = nullptr, const PxQueryCache *cache = nullptr)const = 0;
   virtual bool simulate    (PxReal elapsedTime, PxBaseTask *completionTask = nullptr, void *scratchMemBlock = nullptr,
                             PxU32 scratchMemBlockSize = 0, bool controlSimulation = true) = 0;
   virtual bool checkResults(bool block = false) = 0;
   virtual bool fetchResults(bool block = false, PxU32 *errorState = nullptr) = 0;

   void *userData = nullptr;

protected:
   virtual ~PxScene() {}
};

} // namespace physx
