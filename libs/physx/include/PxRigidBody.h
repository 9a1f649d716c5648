#pragma once
// A rigid actor with mass; kinematic bodies are moved by the application, not by forces.
#include "PxRigidActor.h"
#include "foundation/PxFlags.h"

namespace physx {

struct PxRigidBodyFlag {
   enum Enum {
      eKINEMATIC = 1 << 0,
   };
};
using PxRigidBodyFlags = PxFlags<PxRigidBodyFlag::Enum, PxU8>;

class PxRigidBody : public PxRigidActor {
public:
   virtual PxRigidBodyFlags getRigidBodyFlags()const = 0;
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxRigidBody", superClass) || PxRigidActor::isKindOf(superClass); }

protected:
   explicit PxRigidBody(PxU16 concreteType) : PxRigidActor(concreteType) {}
};

} // namespace physx
