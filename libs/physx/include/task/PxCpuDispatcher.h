#pragma once
// Runs the SDK's tasks on the application's threads.
#include "foundation/PxSimpleTypes.h"
#include "task/PxTask.h"

namespace physx {

class PxCpuDispatcher {
public:
   virtual void  submitTask    (PxBaseTask &task) = 0;  // may run it at once on the calling thread
   virtual PxU32 getWorkerCount()const = 0;
   virtual ~PxCpuDispatcher() {}
};

} // namespace physx
