#pragma once
// A simulated world. One step: simulate starts it, checkResults asks whether it has finished,
// fetchResults collects it (and runs the event callbacks on the calling thread).
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxBaseTask;

class PxScene {
public:
   virtual void release() = 0;
   virtual bool simulate    (PxReal elapsedTime, PxBaseTask *completionTask = nullptr, void *scratchMemBlock = nullptr,
                             PxU32 scratchMemBlockSize = 0, bool controlSimulation = true) = 0;
   virtual bool checkResults(bool block = false) = 0;
   virtual bool fetchResults(bool block = false, PxU32 *errorState = nullptr) = 0;

   void *userData = nullptr;

protected:
   virtual ~PxScene() {}
};

} // namespace physx
