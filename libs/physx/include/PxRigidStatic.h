#pragma once
// A rigid actor that never moves (concrete type eRIGID_STATIC).
#include "PxRigidActor.h"

namespace physx {

class PxRigidStatic : public PxRigidActor {
public:
   const char *getConcreteTypeName()const override { return "PxRigidStatic"; }
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxRigidStatic", superClass) || PxRigidActor::isKindOf(superClass); }

protected:
   PxRigidStatic() : PxRigidActor(PxConcreteType::eRIGID_STATIC) {}
};

} // namespace physx
