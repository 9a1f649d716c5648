#pragma once
// The root of the SDK's released objects: their concrete type, and whether they are of a class.
#include "foundation/PxSimpleTypes.h"

#include <cstring>

namespace physx {

struct PxConcreteType {
   enum Enum {
      eUNDEFINED,
      eHEIGHTFIELD,
      eCONVEX_MESH,
      eTRIANGLE_MESH_BVH33,
      eTRIANGLE_MESH_BVH34,
      eRIGID_DYNAMIC,
      eRIGID_STATIC,
      eSHAPE,
      eMATERIAL,
      ePHYSX_CORE_COUNT,
   };
};

class PxBase {
public:
   virtual void        release            () = 0;
   virtual const char *getConcreteTypeName()const = 0;
   PxU16               getConcreteType    ()const { return mConcreteType; }
   // Whether the object is of the named interface class or one derived from it ("PxRigidActor").
   virtual bool        isKindOf           (const char *superClass)const { return !std::strcmp("PxBase", superClass); }

protected:
   explicit PxBase(PxU16 concreteType) : mConcreteType(concreteType) {}
   virtual ~PxBase() {}

   PxU16 mConcreteType;
};

} // namespace physx
