#pragma once
// Turns source geometry into the SDK's mesh streams.
//
// What the stand-in writes is exactly what its stream reader (PxCookedStream.h) reads, all
// little-endian: 4E 58 53 01 "MESH" 15 0 flags (8: 16-bit indices) vertexCount triangleCount,
// the positions, the indices; or 4E 58 53 01 "CVXM" 13 0 49 43 45 01 "CLHL" 9 vertexCount 0
// polygonCount indexByteCount, the positions, 20-byte polygons, the index bytes.
#include "cooking/PxConvexMeshDesc.h"
#include "cooking/PxTriangleMeshDesc.h"

namespace physx {

class PxFoundation;
class PxOutputStream;

struct PxConvexMeshCookingResult {
   enum Enum { eSUCCESS, eZERO_AREA_TEST_FAILED, ePOLYGONS_LIMIT_REACHED, eFAILURE };
};
struct PxTriangleMeshCookingResult {
   enum Enum { eSUCCESS, eLARGE_TRIANGLE, eFAILURE };
};

struct PxTolerancesScale {
   PxReal length = 1;
   PxReal speed  = 10;
};

struct PxCookingParams {
   explicit PxCookingParams(const PxTolerancesScale &sc) : scale(sc) {}
   PxTolerancesScale scale;
};

class PxCooking {
public:
   virtual void release() = 0;
   // Given polygons are used as given; eCOMPUTE_CONVEX makes a hull of at most vertexLimit
   // vertices. Fewer than four points not in one plane cook nothing: false, nothing written.
   virtual bool cookConvexMesh  (const PxConvexMeshDesc &desc, PxOutputStream &stream, PxConvexMeshCookingResult::Enum *condition = nullptr) = 0;
   // The triangle order is kept; an index not below the point count cooks nothing.
   virtual bool cookTriangleMesh(const PxTriangleMeshDesc &desc, PxOutputStream &stream, PxTriangleMeshCookingResult::Enum *condition = nullptr) = 0;
protected:
   virtual ~PxCooking() {}
};

} // namespace physx

physx::PxCooking *PxCreateCooking(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxCookingParams &params);
