#pragma once
// Anything that lives in a scene. userData belongs to the application.
#include "common/PxBase.h"

#include <cstring>

namespace physx {

struct PxActorType {
   enum Enum {
      eRIGID_STATIC,
      eRIGID_DYNAMIC,
      eARTICULATION_LINK,
   };
};

class PxActor : public PxBase {
public:
   virtual PxActorType::Enum getType()const = 0;
   virtual const char       *getName()const = 0;       // the pointer last given to setName, or null
   virtual void              setName(const char *name) = 0;
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxActor", superClass) || PxBase::isKindOf(superClass); }

   void *userData;

protected:
   explicit PxActor(PxU16 concreteType) : PxBase(concreteType), userData(nullptr) {}
};

} // namespace physx
