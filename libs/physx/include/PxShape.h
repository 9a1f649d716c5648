#pragma once
// One collision shape attached to a rigid actor.
#include "PxFiltering.h"
#include "common/PxBase.h"

namespace physx {

class PxRigidActor;

struct PxShapeFlag {
   enum Enum {
      eSIMULATION_SHAPE  = 1 << 0,            // takes part in contacts
      eSCENE_QUERY_SHAPE = 1 << 1,
      eTRIGGER_SHAPE     = 1 << 2,
      eVISUALIZATION     = 1 << 3,
   };
};
using PxShapeFlags = PxFlags<PxShapeFlag::Enum, PxU8>;

class PxShape : public PxBase {
public:
   virtual PxRigidActor *getActor               ()const = 0;  // null while attached to none
   virtual PxShapeFlags  getFlags               ()const = 0;
   virtual PxFilterData  getSimulationFilterData()const = 0;
   const char *getConcreteTypeName()const override { return "PxShape"; }
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxShape", superClass) || PxBase::isKindOf(superClass); }

   void *userData;

protected:
   PxShape() : PxBase(PxConcreteType::eSHAPE), userData(nullptr) {}
};

} // namespace physx
