#pragma once
// The SDK's factory of shared objects.
#include "cooking/PxCooking.h"
#include "PxShape.h"
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxConvexMesh;
class PxGeometry;
class PxRigidDynamic;
class PxRigidStatic;
class PxScene;
class PxSceneDesc;
class PxShape;
class PxTransform;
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
   virtual PxScene        *createScene       (const PxSceneDesc &desc) = 0;
   virtual PxRigidStatic  *createRigidStatic (const PxTransform &pose) = 0;
   virtual PxRigidDynamic *createRigidDynamic(const PxTransform &pose) = 0;
   virtual PxShape        *createShape       (const PxGeometry &geometry, const PxMaterial &material, bool isExclusive = false,
                                              PxShapeFlags shapeFlags = PxShapeFlags(PxU8(PxShapeFlag::eVISUALIZATION | PxShapeFlag::eSCENE_QUERY_SHAPE | PxShapeFlag::eSIMULATION_SHAPE))) = 0;
protected:
   virtual ~PxPhysics() {}
};

} // namespace physx

physx::PxPhysics *PxCreatePhysics(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxTolerancesScale &scale,
                                  bool trackOutstandingAllocations = false, void *pvd = nullptr);
