#pragma once
// What cooking is given: strided arrays of points, indices and polygons, and how to read them.
#include "foundation/PxFlags.h"

namespace physx {

struct PxBoundedData {
   PxU32       count  = 0;
   PxU32       stride = 0;                     // bytes from one element to the next
   const void *data   = nullptr;
};

struct PxConvexFlag {
   enum Enum {
      e16_BIT_INDICES  = 1 << 0,               // indices are PxU16, else PxU32
      eCOMPUTE_CONVEX  = 1 << 1,               // make the hull from the points; polygons and indices unused
   };
};
using PxConvexFlags = PxFlags<PxConvexFlag::Enum, PxU16>;

class PxConvexMeshDesc {
public:
   PxBoundedData points;                       // PxVec3
   PxBoundedData polygons;                     // PxHullPolygon
   PxBoundedData indices;                      // stride ignored: packed, width by the flags
   PxConvexFlags flags;
   PxU16         vertexLimit    = 255;         // at most this many hull vertices (3 to 256)
   PxU16         quantizedCount = 255;
};

} // namespace physx
