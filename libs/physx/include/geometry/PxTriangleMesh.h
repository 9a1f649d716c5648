#pragma once
// A triangle mesh made from a cooked stream.
#include "common/PxBase.h"
#include "foundation/PxBounds3.h"
#include "foundation/PxFlags.h"

namespace physx {

struct PxTriangleMeshFlag {
   enum Enum {
      e16_BIT_INDICES = 1 << 1,                // getTriangles holds PxU16 indices, else PxU32
   };
};
using PxTriangleMeshFlags = PxFlags<PxTriangleMeshFlag::Enum, PxU8>;

class PxTriangleMesh : public PxBase {
public:
   virtual PxU32               getNbVertices       ()const = 0;
   virtual const PxVec3       *getVertices         ()const = 0;
   virtual PxU32               getNbTriangles      ()const = 0;
   virtual const void         *getTriangles        ()const = 0; // three indices per triangle, width by the flags
   virtual PxTriangleMeshFlags getTriangleMeshFlags()const = 0;
   virtual const PxU32        *getTrianglesRemap   ()const = 0; // source triangle of each triangle; null when kept in order
   virtual PxBounds3           getLocalBounds      ()const = 0;
   const char *getConcreteTypeName()const override { return "PxTriangleMesh"; }
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxTriangleMesh", superClass) || PxBase::isKindOf(superClass); }

protected:
   PxTriangleMesh() : PxBase(PxConcreteType::eTRIANGLE_MESH_BVH34) {}
};

} // namespace physx
