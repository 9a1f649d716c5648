/*
 * Adds waking and a sleep query to the rigid body interface and hands the base constructor its
 * concrete type; isKindOf compares its own name first, then asks the base classes in turn.
 */
#pragma once
// A moving rigid body (concrete type eRIGID_DYNAMIC).
#include "PxRigidBody.h"

namespace physx {

class PxRigidDynamic : public PxRigidBody {
public:
   virtual void wakeUp    () = 0;
   virtual bool isSleeping()const = 0;
   const char *getConcreteTypeName()const override { return "PxRigidDynamic"; }
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxRigidDynamic", superClass) || PxRigidBody::isKindOf(superClass); }

protected:
   PxRigidDynamic() : PxRigidBody(PxConcreteType::eRIGID_DYNAMIC) {}
};

} // namespace physx
