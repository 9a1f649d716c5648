/*
 * Gathers the gravity, event callback, CPU dispatcher and user pointer for a new scene, with a
 * check that the required ones are filled in.
 */
#pragma once
// What a scene is made from.
#include "cooking/PxCooking.h"
#include "foundation/PxVec3.h"

namespace physx {

class PxCpuDispatcher;
class PxSimulationEventCallback;

class PxSceneDesc {
public:
   explicit PxSceneDesc(const PxTolerancesScale &) {}
   // Gravity starts as the zero vector, which is finite, so a fresh descriptor fails only for want
   // of a dispatcher.
   bool isValid()const { return cpuDispatcher != nullptr && gravity.isFinite(); }

   PxVec3                     gravity;
   PxSimulationEventCallback *simulationEventCallback = nullptr;
   PxCpuDispatcher           *cpuDispatcher           = nullptr;
   void                      *userData                = nullptr;
};

} // namespace physx
