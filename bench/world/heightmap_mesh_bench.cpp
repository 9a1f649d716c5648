// The terrain mesh build of painted heightmaps at res 65 and 129 with four materials. Targets: the
// heap allocations of a build do not grow with res (counted through malloc, reported per run as
// "allocs"), and res 129 takes at most 4.5 times as long as res 65 (3.9 times the vertices).
#include "File/Cache.h"
#include "Game/ProcGenTerrain.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Mesh/Mesh.h"
#include "Misc/Noise.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

extern "C" void *__libc_malloc(size_t);
namespace { std::atomic<long> Mallocs{0}; }
extern "C" void *malloc(size_t size)        // every heap allocation of the process passes here
{
   Mallocs.fetch_add(1, std::memory_order_relaxed);
   return __libc_malloc(size);
}

namespace {

using namespace TG;

MaterialPtr Dummy(UInt n)
{
   UID id; id.setWord(0, n); id.setWord(1, 0x51); id.setWord(2, 0x52); id.setWord(3, 0x53);
   MaterialPtr m; m.require(id, nullptr);
   return m;
}

struct Painted {
   Heightmap hm;
   MaterialPtr base = Dummy(1), rock = Dummy(2), high = Dummy(3), dry = Dummy(4);

   explicit Painted(Int res)
   {
      hm.create(res, base);
      const PerlinNoise noise{77};
      const Flt size = 64;
      for(Int y = 0; y < res; y++)
         for(Int x = 0; x < res; x++) {
            const Dbl wx = 500 + x * size / (res - 1), wz = -300 + y * size / (res - 1);
            reinterpret_cast<Flt *>(hm.heights.lockData + hm.heights.pitch * y)[x] = ProcGen::terrainHeight(noise, wx, wz) / size;
         }
      ProcGen::paintHeightmap(hm, 77, 500, -300, size, base, rock, high, dry);
   }
};

void BuildMesh(benchmark::State &state)
{
   Materials.lockMain(); Materials.mode = CACHE_FAIL_DUMMY; Materials.unlockMain();
   const Int res = Int(state.range(0));
   Painted painted(res);
   std::vector<Byte> scratch(HeightmapMeshScratch);
   long allocs = 0, builds = 0;
   for(auto _ : state) {
      Mesh mesh;
      const long before = Mallocs.load(std::memory_order_relaxed);
      painted.hm.buildMesh(mesh, scratch.data());
      allocs += Mallocs.load(std::memory_order_relaxed) - before;
      builds++;
      benchmark::DoNotOptimize(mesh.parts.elms());
   }
   state.counters["allocs"] = benchmark::Counter(Dbl(allocs) / Dbl(builds ? builds : 1));
   state.counters["vertices"] = benchmark::Counter(Dbl(res) * res);
}
BENCHMARK(BuildMesh)->Arg(65)->Arg(129)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
