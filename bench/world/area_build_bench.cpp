// One generated area with every flag (render mesh, collision part, images, scatter) at res 65 and
// 129, beside reading the same area back from its cache file. Targets: the cache read takes at
// most a tenth of the build, and the res-65 build at most 100 ms (a fifth of the 500 ms slow-area
// log threshold).
#include "File/Cache.h"
#include "Game/AreaData.h"
#include "Game/ProcGen.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Physics/Physx.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace TG;

// The physics objects the collision part's cooking needs, made once for the run.
void MakePhysics()
{
   if(Physx.foundation) return;
   Physx.foundation = PxCreateFoundation(physx::PX_PHYSICS_VERSION, Physx.allocator, Physx.error);
   const physx::PxTolerancesScale scale;
   Physx.physics = PxCreatePhysics(physx::PX_PHYSICS_VERSION, *Physx.foundation, scale);
   Physx.cooking = PxCreateCooking(physx::PX_PHYSICS_VERSION, *Physx.foundation, physx::PxCookingParams(scale));
}

struct Materials4 {
   MaterialPtr m[4];
   Materials4()
   {
      Materials.lockMain();
      Materials.mode = CACHE_FAIL_DUMMY;
      Materials.unlockMain();
      for(UInt n = 0; n < 4; n++) {
         UID id; id.setWord(0, n + 1); id.setWord(1, 0x61); id.setWord(2, 0x62); id.setWord(3, 0x63);
         m[n].require(id, nullptr);
      }
   }
};

void Build(benchmark::State &state)
{
   MakePhysics();
   static Materials4 mats;
   const Int res = Int(state.range(0));
   Mems<Byte> scratch;
   for(auto _ : state)
   {
      Game::Area::Data d;
      ProcGen::AreaJob job; job.key = {3, 4};
      benchmark::DoNotOptimize(ProcGen::buildArea(d, 17, job, 64, res, mats.m, 15, scratch, nullptr));
   }
}

void CacheRead(benchmark::State &state)
{
   MakePhysics();
   static Materials4 mats;
   const Int res = Int(state.range(0));
   const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tg-area-bench-" + std::to_string(res));
   std::filesystem::create_directories(dir);
   ProcGen::AreaCache cache;
   cache.enabled = 1;
   cache.folder  = Str((dir.string() + "/").c_str());
   {
      Game::Area::Data d;
      Mems<Byte> scratch;
      ProcGen::AreaJob job; job.key = {3, 4};
      ProcGen::buildArea(d, 17, job, 64, res, mats.m, 15, scratch, nullptr);
      if(!ProcGen::writeCache(cache, job.key, 15, d)) { state.SkipWithError("cache write failed"); return; }
   }
   {
      Game::Area::Data d;
      if(!ProcGen::readCache(cache, {3, 4}, 15, d, 17, 64) || d.mesh.meshes.elms() != 1) { state.SkipWithError("cache read failed"); return; }
   }
   for(auto _ : state)
   {
      Game::Area::Data d;
      benchmark::DoNotOptimize(ProcGen::readCache(cache, {3, 4}, 15, d, 17, 64));
   }
   std::error_code e;
   std::filesystem::remove_all(dir, e);
}

BENCHMARK(Build)->Arg(65)->Arg(129)->Unit(benchmark::kMillisecond);
BENCHMARK(CacheRead)->Arg(65)->Arg(129)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
