#pragma once
// The extensions' registration with the physics object. PxInitExtensions makes one object,
// PxExtensions() returns it; releasing it is PxCloseExtensions.
#include "PxPhysics.h"
#include "common/PxBase.h"
#include "extensions/PxRigidBodyExt.h"

namespace physx {
class PxPvd;
}

bool              PxInitExtensions (physx::PxPhysics &physics, physx::PxPvd *pvd = nullptr); // false without the physics object or twice
void              PxCloseExtensions();
physx::PxBase    *PxExtensions     ();  // null while not initialised
