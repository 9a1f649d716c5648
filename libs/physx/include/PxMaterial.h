/*
 * Declares the abstract interface of a surface material: restitution, static and dynamic friction,
 * and the modes that say how two touching surfaces merge their values. Both friction coefficients
 * share one combine mode, while restitution has its own.
 */
#pragma once
// Surface properties shared by shapes, and how two touching shapes combine theirs.
#include "common/PxBase.h"

namespace physx {

struct PxCombineMode {
   enum Enum {
      eAVERAGE  = 0,
      eMIN      = 1,
      eMULTIPLY = 2,
      eMAX      = 3,
      // The number of modes, not a mode to set.
      eN_VALUES = 4,
   };
};

class PxMaterial : public PxBase {
public:
   virtual void   setRestitution    (PxReal restitution) = 0;
   virtual PxReal getRestitution    ()const = 0;
   virtual void   setStaticFriction (PxReal coefficient) = 0;
   virtual PxReal getStaticFriction ()const = 0;
   virtual void   setDynamicFriction(PxReal coefficient) = 0;
   virtual PxReal getDynamicFriction()const = 0;
   virtual void   setFrictionCombineMode   (PxCombineMode::Enum mode) = 0;
   virtual PxCombineMode::Enum getFrictionCombineMode   ()const = 0;
   virtual void   setRestitutionCombineMode(PxCombineMode::Enum mode) = 0;
   virtual PxCombineMode::Enum getRestitutionCombineMode()const = 0;
   const char *getConcreteTypeName()const override { return "PxMaterial"; }
   // Tries its own name, then asks the base, so ancestor names match too.
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxMaterial", superClass) || PxBase::isKindOf(superClass); }

   void *userData;

protected:
   PxMaterial() : PxBase(PxConcreteType::eMATERIAL), userData(nullptr) {}
};

} // namespace physx
