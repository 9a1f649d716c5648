// Ray queries through Physics.ray against Bullet's own all-hits ray test on the same world: 1000
// boxes over a 64 x 64 triangle-mesh ground, the same 10^5 random rays for both. Actor creation
// from a four-part body beside.
#include "Physics/Actor.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysHit.h"
#include "Physics/PhysMesh.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "PxBulletWorld.h"

#include <btBulletCollisionCommon.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace TG {
namespace {

// The first benchmark to call TheWorld() builds the scene through the global Physx and Physics
// objects, and it stays until the program exits. Both ray benchmarks walk the same stored rays in
// the same order, and their iteration count equals the number of rays, so a run casts each ray
// once. Each reports hits per ray, which shows whether the two did comparable work. The actor
// benchmark needs the world only for the scene its actor is created in.
constexpr Int Grid = 64;                   // ground cells per side, 1 m each
constexpr Int Boxes = 1000;
constexpr Int Rays = 100000;

// move is the whole displacement, not a direction or an end point: the ray ends at from + move.
struct RayCase { Vec from, move; };

struct World {
   World()
   {
      // The foundation comes first because physics and cooking are created from it, and the scene
      // from physics.
      Physx.foundation = PxCreateFoundation(physx::PX_PHYSICS_VERSION, Physx.allocator, Physx.error);
      const physx::PxTolerancesScale scale;
      Physx.physics = PxCreatePhysics(physx::PX_PHYSICS_VERSION, *Physx.foundation, scale);
      Physx.cooking = PxCreateCooking(physx::PX_PHYSICS_VERSION, *Physx.foundation, physx::PxCookingParams(scale));
      PxInitExtensions(*Physx.physics);
      Physx.extension = PxExtensions();
      physx::PxSceneDesc desc(scale);
      desc.gravity                 = physx::PxVec3(0, -9.81f, 0);
      desc.cpuDispatcher           = &Physx.dispatcher;
      desc.simulationEventCallback = &Physx.events;
      Physx.scene = Physx.physics->createScene(desc);
      Physics.defaultMaterial.reset();

      std::vector<physx::PxVec3> points;
      std::vector<physx::PxU32> triangles;
      // One generator with a fixed seed feeds ground, boxes and rays in turn, so an extra draw in
      // an earlier step changes all that follows.
      std::mt19937 random(7);
      std::uniform_real_distribution<Flt> bump(-0.3f, 0.3f);
      // 65 x 65 vertices for 64 x 64 cells, row by row along x, centred on the origin: x = 0 lies
      // at -32 and x = 64 at 32.
      for(Int z = 0; z <= Grid; z++) for(Int x = 0; x <= Grid; x++) points.push_back(physx::PxVec3(Flt(x - Grid / 2), bump(random), Flt(z - Grid / 2)));
      for(Int z = 0; z < Grid; z++) for(Int x = 0; x < Grid; x++)
      {
         // A row holds 65 vertices, so cell (0, 0) has a = 0, b = 1, c = 65, d = 66 and gives the
         // triangles 0, 65, 66 and 0, 66, 1. Both wind the same way, with their normals towards
         // +Y, where the rays come from.
         const physx::PxU32 a = physx::PxU32(z * (Grid + 1) + x), b = a + 1, c = a + Grid + 1, d = c + 1;
         triangles.insert(triangles.end(), {a, c, d, a, d, b});
      }
      physx::PxTriangleMeshDesc mesh;
      mesh.points    = {physx::PxU32(points.size()), sizeof(physx::PxVec3), points.data()};
      mesh.triangles = {physx::PxU32(triangles.size() / 3), 3 * sizeof(physx::PxU32), triangles.data()};
      OutputStream out;
      Physx.cooking->cookTriangleMesh(mesh, out);
      InputStream in(out.data, out.size);
      PhysMesh holder;
      holder.type    = PHYS_MESH;
      holder.triMesh = Physx.physics->createTriangleMesh(in);
      PhysBody body;
      PhysPart &part = body.parts.New();
      part.type = PHYS_MESH;
      part.mesh = holder.store();
      ground.create(body);

      // size is a half extent. The highest box top is 8 + 1 = 9, below the rays' start at 12, so
      // no ray begins inside a box.
      std::uniform_real_distribution<Flt> across(-Grid / 2.0f, Grid / 2.0f), height(0.5f, 8), size(0.2f, 1);
      boxes.reserve(Boxes);
      for(Int i = 0; i < Boxes; i++)
      {
         const Vec p(across(random), height(random), across(random)), h(size(random), size(random), size(random));
         boxes.emplace_back(new Actor);
         boxes.back()->createBox({p - h, p + h}, 0);
      }
      std::uniform_real_distribution<Flt> tilt(-0.5f, 0.5f);
      for(Int i = 0; i < Rays; i++)
      {
         Vec dir(tilt(random), -1, tilt(random));
         dir.normalize();
         // At the steepest tilt, 0.5 on both axes, the unit direction has y = -0.82, so 30 m ends
         // near y = -12.5, well under the ground. A ray that starts close to the edge can still
         // drift past it.
         rays.push_back({Vec(across(random), 12, across(random)), dir * 30});
      }
   }
   ~World()
   {
      // Actors and the material go before Physx, which holds the objects they were created from.
      for(Actor *a : boxes) delete a;
      ground.del();
      Physics.defaultMaterial.del();
      Physx.del();
   }
   Actor ground;
   std::vector<Actor *> boxes;
   std::vector<RayCase> rays;
};

World &TheWorld()
{
   static World world;
   return world;
}

struct CountAll : PhysHitCallback {
   Long hits = 0;
   // Never returns false, so no hit ends the query early on the callback's account.
   Bool hit(const PhysHit &) override { hits++; return true; }
};

void EngineRays(benchmark::State &state)
{
   World &w = TheWorld();
   CountAll count;
   Int i = 0;
   for(auto _ : state)
   {
      const RayCase &r = w.rays[size_t(i)];
      Physics.ray(r.from, r.move, count, ~0u);
      if(++i == Rays) i = 0;
   }
   benchmark::DoNotOptimize(count.hits);
   state.SetItemsProcessed(state.iterations());
   state.counters["hits/ray"] = Flt(count.hits) / Flt(state.iterations());
}
BENCHMARK(EngineRays)->Iterations(Rays);

void BulletRays(benchmark::State &state)
{
   World &w = TheWorld();
   btCollisionWorld &world = *physx::PxBulletWorldForBench(*Physx.scene);
   Long hits = 0;
   Int i = 0;
   for(auto _ : state)
   {
      const RayCase &r = w.rays[size_t(i)];
      // Bullet takes two end points, so the displacement is added here, inside the timed loop.
      const btVector3 from(r.from.x, r.from.y, r.from.z), to(r.from.x + r.move.x, r.from.y + r.move.y, r.from.z + r.move.z);
      // A fresh callback for each ray, since it gathers hits in arrays; their growth is part of
      // the measured time.
      btCollisionWorld::AllHitsRayResultCallback all(from, to);
      world.rayTest(from, to, all);
      hits += all.m_collisionObjects.size();
      if(++i == Rays) i = 0;
   }
   state.SetItemsProcessed(state.iterations());
   state.counters["hits/ray"] = Flt(hits) / Flt(state.iterations());
}
BENCHMARK(BulletRays)->Iterations(Rays);

void ActorFromBody(benchmark::State &state)
{
   // Called for its side effect: without the world, the globals that create() relies on are not
   // set up.
   TheWorld();
   PhysBody body;
   for(Int i = 0; i < 4; i++)
   {
      PhysPart &p = body.parts.New();
      p.type = PHYS_SHAPE;
      p.density = 1;
      p.shape.type  = SHAPE_BOX;
      // Unit boxes with 1 m gaps, at x = 0 to 1, 2 to 3, 4 to 5 and 6 to 7; at y = 20 they are
      // clear of the random boxes.
      p.shape.aabox = {Vec(Flt(i) * 2, 20, 0), Vec(Flt(i) * 2 + 1, 21, 1)};
   }
   Actor actor;
   for(auto _ : state)
   {
      actor.create(body);
      actor.del();
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ActorFromBody);

} // namespace
} // namespace TG

BENCHMARK_MAIN();
