// The physics object: materials and meshes. Materials only hold their values here.
#include "Internal.h"
#include "Meshes.h"

#include "PxMaterial.h"
#include "PxPhysics.h"

namespace physx::internal {

PxCooking *NewCooking();

namespace {

class Material : public PxMaterial {
public:
   Material(PxReal fs, PxReal fd, PxReal r) : mStatic(fs), mDynamic(fd), mRestitution(r) {}
   void   release() override { Delete(this); }
   void   setRestitution    (PxReal v) override { mRestitution = v; }
   PxReal getRestitution    ()const override { return mRestitution; }
   void   setStaticFriction (PxReal v) override { mStatic = v; }
   PxReal getStaticFriction ()const override { return mStatic; }
   void   setDynamicFriction(PxReal v) override { mDynamic = v; }
   PxReal getDynamicFriction()const override { return mDynamic; }
   void   setFrictionCombineMode   (PxCombineMode::Enum m) override { mFrictionMode = m; }
   PxCombineMode::Enum getFrictionCombineMode   ()const override { return mFrictionMode; }
   void   setRestitutionCombineMode(PxCombineMode::Enum m) override { mRestitutionMode = m; }
   PxCombineMode::Enum getRestitutionCombineMode()const override { return mRestitutionMode; }

private:
   PxReal mStatic, mDynamic, mRestitution;
   PxCombineMode::Enum mFrictionMode = PxCombineMode::eAVERAGE, mRestitutionMode = PxCombineMode::eAVERAGE;
};

class Physics : public PxPhysics {
public:
   void release() override { Delete(this); }
   PxMaterial *createMaterial(PxReal fs, PxReal fd, PxReal r) override
   {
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
};

} // namespace
} // namespace physx::internal

physx::PxPhysics *PxCreatePhysics(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxTolerancesScale &, bool, void *)
{
   using namespace physx;
   if(version != PX_PHYSICS_VERSION || !internal::FoundationIs(foundation))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "PxCreatePhysics: wrong version or foundation");
      return nullptr;
   }
   return internal::New<internal::Physics>();
}
