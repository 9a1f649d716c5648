#pragma once
// The scene of PhysxSdk with what actors need of Physics: the default material's library object
// and a contact offset. Helpers read an actor's shapes, cast rays and make a small mesh.
#include "Physics/Actor.h"
#include "Physics/PhysHit.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"

#include "PhysxSdk.h"

#include <vector>

namespace TG::Fixture {

// Every hit of a ray, in order; stops after `limit` hits when set.
struct Hits : PhysHitCallback {
   std::vector<PhysHit> all;
   Int limit = -1;
   Bool hit(const PhysHit &h) override
   {
      all.push_back(h);
      return limit < 0 || Int(all.size()) < limit;
   }
};

class ActorScene : public PhysxSdk {
protected:
   void SetUp() override
   {
      PhysxSdk::SetUp();
      Physics.defaultMaterial.reset();                 // its library material, now that the library exists
      ASSERT_TRUE(Physics.defaultMaterial.pxMaterial);
      savedSkin    = Physics.skin;
      Physics.skin = 0.02f;
   }
   void TearDown() override
   {
      Physics.skin = savedSkin;
      Physics.defaultMaterial.del();
      PhysxSdk::TearDown();
      Physics.defaultMaterial.reset();
   }
   static std::vector<physx::PxShape *> Shapes(const Actor &a)
   {
      std::vector<physx::PxShape *> s(a.actor->getNbShapes());
      a.actor->getShapes(s.data(), physx::PxU32(s.size()));
      return s;
   }
   static std::vector<PhysHit> Ray(const Vec &from, const Vec &move, UInt groups = ~0u, Int limit = -1)
   {
      Hits hits;
      hits.limit = limit;
      Physics.ray(from, move, hits, groups);
      return hits.all;
   }
   // A square of two triangles on y = 0 over x, z in [-1, 1]; triangle 0 where z > x.
   static physx::PxTriangleMesh *Square()
   {
      const physx::PxVec3 points[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
      const physx::PxU32 triangles[] = {0, 3, 2, 0, 2, 1};
      physx::PxTriangleMeshDesc desc;
      desc.points    = {4, sizeof(physx::PxVec3), points};
      desc.triangles = {2, 3 * sizeof(physx::PxU32), triangles};
      OutputStream out;
      if(!Physx.cooking->cookTriangleMesh(desc, out)) return nullptr;
      InputStream in(out.data, out.size);
      return Physx.physics->createTriangleMesh(in);
   }
   // A stored mesh holding the library's triangle mesh, one reference for the part.
   static void MeshPart(PhysPart &part, physx::PxTriangleMesh *mesh, Flt density = 1)
   {
      PhysMesh holder;
      holder.type    = PHYS_MESH;
      holder.triMesh = mesh;
      part.type      = PHYS_MESH;
      part.density   = density;
      part.mesh      = holder.store();
   }

   Flt savedSkin = 0;
};

} // namespace TG::Fixture
