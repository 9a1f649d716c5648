#pragma once
// A triangle mesh as cooking is given it.
#include "cooking/PxConvexMeshDesc.h"

namespace physx {

struct PxMeshFlag {
   enum Enum {
      e16_BIT_INDICES = 1 << 1,                // triangles are three PxU16 (stride 6), else three PxU32 (stride 12)
   };
};
using PxMeshFlags = PxFlags<PxMeshFlag::Enum, PxU16>;

class PxTriangleMeshDesc {
public:
   PxBoundedData points;                       // PxVec3
   PxBoundedData triangles;
   PxMeshFlags   flags;
};

} // namespace physx
