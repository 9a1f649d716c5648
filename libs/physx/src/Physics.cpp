// The physics object: materials, meshes, scenes, actors and shapes; and the extensions' object.
#include "Internal.h"
#include "Meshes.h"
#include "Objects.h"

#include "PxSceneDesc.h"
#include "extensions/PxExtensionsAPI.h"

#include "PxMaterial.h"
#include "PxPhysics.h"

namespace physx::internal {

PxCooking *NewCooking();

namespace {

// Checks arguments and reports failures, then leaves the work to the functions that build each
// kind of object. It keeps no list of what it made, so releasing it frees nothing but itself.
class Physics : public PxPhysics {
public:
   void release() override { Delete(this); }
   PxMaterial *createMaterial(PxReal fs, PxReal fd, PxReal r) override
   {
      // The negated comparisons also refuse NaN, for which each ordinary comparison is false; a
      // plain fs < 0 would let it through.
      if(!(fs >= 0) || !(fd >= 0) || !(r >= 0) || r > 1)
      {
         PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createMaterial: friction below 0 or restitution outside 0 to 1");
         return nullptr;
      }
      return New<Material>(fs, fd, r);
   }
   PxConvexMesh *createConvexMesh(PxInputStream &stream) override
   {
      PxConvexMesh *const mesh = ReadConvexMesh(stream);
      if(!mesh) PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createConvexMesh: not a cooked convex mesh");
      return mesh;
   }
   PxTriangleMesh *createTriangleMesh(PxInputStream &stream) override
   {
      PxTriangleMesh *const mesh = ReadTriangleMesh(stream);
      if(!mesh) PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createTriangleMesh: not a cooked triangle mesh");
      return mesh;
   }
   PxScene *createScene(const PxSceneDesc &desc) override { return NewScene(desc); }
   PxRigidStatic *createRigidStatic(const PxTransform &pose) override
   {
      if(!pose.isValid()) { PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createRigidStatic: invalid pose"); return nullptr; }
      RigidStatic *const actor = New<RigidStatic>();
      // A static actor's pose is a plain member and it has no shapes yet, so nothing else needs to
      // be told.
      if(actor) actor->core.pose = pose;
      return actor;
   }
   PxRigidDynamic *createRigidDynamic(const PxTransform &pose) override
   {
      if(!pose.isValid()) { PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createRigidDynamic: invalid pose"); return nullptr; }
      RigidDynamic *const actor = New<RigidDynamic>();
      // A dynamic actor's pose lives in its Bullet body, so it has to go through the core, which
      // applies the mass frame. The new body is not woken for it.
      if(actor) actor->core.setGlobalPose(pose, false);
      return actor;
   }
   PxShape *createShape(const PxGeometry &geometry, const PxMaterial &material, bool exclusive, PxShapeFlags flags) override
   {
      return NewShape(geometry, material, exclusive, flags);
   }
};

class Extensions : public PxBase {
public:
   Extensions() : PxBase(PxConcreteType::eUNDEFINED) {}
   void        release() override;
   const char *getConcreteTypeName()const override { return "PxExtensions"; }
};

Extensions *LiveExtensions = nullptr;                  // created and released under the caller's lock

// Goes through the closing function so that LiveExtensions is cleared too; deleting the object
// here would leave PxExtensions returning a dead pointer.
void Extensions::release() { PxCloseExtensions(); }

} // namespace
} // namespace physx::internal

physx::PxPhysics *PxCreatePhysics(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxTolerancesScale &, bool, void *)
{
   using namespace physx;
   // The version must match exactly, and the foundation must be the one this library made.
   if(version != PX_PHYSICS_VERSION || !internal::FoundationIs(foundation))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "PxCreatePhysics: wrong version or foundation");
      return nullptr;
   }
   return internal::New<internal::Physics>();
}

bool PxInitExtensions(physx::PxPhysics &, physx::PxPvd *)
{
   using namespace physx::internal;
   // One extensions object exists at a time: a second call fails and leaves the first in place
   // until PxCloseExtensions.
   if(LiveExtensions)
   {
      PX_REPORT(physx::PxErrorCode::eINVALID_OPERATION, "PxInitExtensions: initialised already");
      return false;
   }
   LiveExtensions = New<Extensions>();
   // False when the allocation failed, in which case a later call may try again.
   return LiveExtensions != nullptr;
}

void PxCloseExtensions()
{
   using namespace physx::internal;
   Delete(LiveExtensions);
   // Lets PxInitExtensions succeed again, and makes PxExtensions return null until it does.
   LiveExtensions = nullptr;
}

physx::PxBase *PxExtensions() { return physx::internal::LiveExtensions; }
