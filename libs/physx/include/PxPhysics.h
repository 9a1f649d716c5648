#pragma once
// The SDK's factory of shared objects.
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxMaterial;

class PxPhysics {
public:
   virtual void        release       () = 0;
   virtual PxMaterial *createMaterial(PxReal staticFriction, PxReal dynamicFriction, PxReal restitution) = 0; // null on failure
protected:
   virtual ~PxPhysics() {}
};

} // namespace physx
