#pragma once
// Physx: the physics library's objects and the glue it calls back into. Every handle stays null
// until the application creates the SDK; each user checks the handle it needs.
#include "Memory/Memc.h"
#include "Misc/ThreadPool.h"

#include "PxPhysicsAPI.h"

#include <atomic>

namespace TG {

struct ErrorCallbackClass : physx::PxErrorCallback {  // only the SDK's abort code ends the program
   void reportError(physx::PxErrorCode::Enum code, const char *message, const char *file, int line) override;
};

struct CpuDispatcherClass : physx::PxCpuDispatcher {
   ThreadPool pool;                        // never given workers: a task runs on the thread that submits it

   void         submitTask    (physx::PxBaseTask &task) override; // run, then released
   physx::PxU32 getWorkerCount()const override;
   void         stop          ();          // queued tasks run on the caller, then the workers are waited for
};

struct EventCallbackClass : physx::PxSimulationEventCallback { // into Physics.contactReport and triggerReport
   void onConstraintBreak(physx::PxConstraintInfo *, physx::PxU32) override {}
   void onWake           (physx::PxActor **, physx::PxU32) override {}
   void onSleep          (physx::PxActor **, physx::PxU32) override {}
   void onContact        (const physx::PxContactPairHeader &header, const physx::PxContactPair *pairs, physx::PxU32 nbPairs) override;
   void onTrigger        (physx::PxTriggerPair *pairs, physx::PxU32 count) override;
   void onAdvance        (const physx::PxRigidBody *const *, const physx::PxTransform *, const physx::PxU32) override {}
};

struct PhysxClass {
   struct AllocatorCallback : physx::PxDefaultAllocator { // the engine's counted heap, 16-byte aligned
      std::atomic<Int> live{0};            // blocks the SDK holds

      void *allocate  (std::size_t size, const char *typeName, const char *filename, int line) override;
      void  deallocate(void *ptr) override; // null does nothing
   };

   ErrorCallbackClass     error;
   CpuDispatcherClass     dispatcher;
   EventCallbackClass     events;
   AllocatorCallback      allocator;
   physx::PxFoundation   *foundation = nullptr;
   physx::PxPhysics      *physics    = nullptr; // the SDK exists while this is set
   physx::PxCooking      *cooking    = nullptr;
   physx::PxBase         *extension  = nullptr; // released between the dispatcher and the cooking
   physx::PxScene        *scene      = nullptr;
   Byte                  *ignoreMap     = nullptr; // bit matrix over ignore ids 0..1023: byte (a / 8) * 1024 + b, bit a % 8
   Int                    ignoreMapSize = 0;       // bytes
   Int                    ignoreNextId  = 0;
   Memc<Int>              ignoreFreeIds;           // released ids, used again first

   PhysxClass() = default;
  ~PhysxClass();
   PhysxClass(const PhysxClass &) = delete;
   PhysxClass &operator=(const PhysxClass &) = delete;

   void del();                             // scene, dispatcher, extension, cooking, physics, foundation, then the ignore map
};
extern PhysxClass Physx;

} // namespace TG
