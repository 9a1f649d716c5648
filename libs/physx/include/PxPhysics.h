#pragma once
// The SDK's factory of shared objects.
#include "cooking/PxCooking.h"
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxConvexMesh;
class PxFoundation;
class PxInputStream;
class PxMaterial;
class PxTriangleMesh;

class PxPhysics {
public:
   virtual void            release           () = 0;
   virtual PxMaterial     *createMaterial    (PxReal staticFriction, PxReal dynamicFriction, PxReal restitution) = 0; // null on failure
   virtual PxConvexMesh   *createConvexMesh  (PxInputStream &stream) = 0; // null for a stream that is not a cooked convex
   virtual PxTriangleMesh *createTriangleMesh(PxInputStream &stream) = 0; // null for a stream that is not a cooked mesh
protected:
   virtual ~PxPhysics() {}
};

} // namespace physx

physx::PxPhysics *PxCreatePhysics(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxTolerancesScale &scale,
                                  bool trackOutstandingAllocations = false, void *pvd = nullptr);
