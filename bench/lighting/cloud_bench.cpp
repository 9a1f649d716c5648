// The cloud generators on the CPU. The cloud volume's noise job on a 64³ volume (8 octaves,
// tiling and plain) beside stb_perlin's 8-octave fbm filling the same bytes, both on one thread
// (items_per_second counts voxels); the light sweep over the filled volume (items_per_second counts
// slices); and one procedural-cloud generation inline against the same generation on pools of 1 to
// 8 workers (one run each).
#include <benchmark/benchmark.h>

#include "Graphics/Lighting/Clouds.h"
#include "Memory/Mem.h"
#include "Misc/ThreadPool.h"
#include "Misc/Time.h"

#include <stb/stb_perlin.h>

#include <cstring>
#include <vector>

using namespace TG;

namespace {

constexpr Int Side = 64;
constexpr Long Voxels = Long(Side) * Side * Side;

// The buffers a starter provides, in one allocation; the volume is reset (and freed) by cancelJobs.
void Prepare(CloudVolumeClass &v)
{
   v.cancelJobs();
   v.image.create(Side, Side, Side, IMAGE_R8G8, IMAGE_MEMORY, 1);
   const Long planeBytes = Long(2) * Side * Side * sizeof(Flt);
   Byte *const block = static_cast<Byte *>(MemAlloc(Voxels + planeBytes + Voxels * v.image.bytePP));
   std::memset(block, 0, size_t(Voxels + planeBytes + Voxels * v.image.bytePP));
   v.volume = block;
   v.planes = reinterpret_cast<Flt *>(block + Voxels);
   v.output = block + Voxels + planeBytes;
   v.planeStride = Side * Side;
   v.working = v.wanted = CloudVolumeSettings();
   v.noiseScale = 1.0f / 16;
   v.persistence = 0.5f;
   v.periods[0] = v.periods[1] = v.periods[2] = 4;
}

// Argument 0: tiling (periods 4, doubled per octave); 1: the single cloud's plain noise.
void BM_CloudVolumeNoise(benchmark::State &state)
{
   CloudVolumeClass v;
   Prepare(v);
   v.singleCloud = Byte(state.range(0));
   for(auto _ : state)
   {
      v.noiseBusy = 1;
      CloudVolumeClass::noiseJob(&v, nullptr, 0);
      benchmark::DoNotOptimize(v.volume[Voxels / 2]);
   }
   state.SetItemsProcessed(state.iterations() * Voxels);
}
BENCHMARK(BM_CloudVolumeNoise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StbPerlinFbm8(benchmark::State &state)
{
   std::vector<Byte> volume(Voxels);
   const Flt s = 1.0f / 16;
   for(auto _ : state)
   {
      for(Int z = 0; z < Side; z++) for(Int y = 0; y < Side; y++) for(Int x = 0; x < Side; x++)
      {
         const Flt n = stb_perlin_fbm_noise3(y * s, x * s, z * s, 2.0f, 0.5f, 8);
         const Flt b = n * 127.5f + 128;
         volume[x + y * Side + z * Side * Side] = b >= 255 ? 255 : b >= 0 ? Byte(b) : 0;
      }
      benchmark::DoNotOptimize(volume.data());
   }
   state.SetItemsProcessed(state.iterations() * Voxels);
}
BENCHMARK(BM_StbPerlinFbm8)->Unit(benchmark::kMillisecond);

void BM_CloudVolumeLightSlices(benchmark::State &state)
{
   CloudVolumeClass v;
   Prepare(v);
   v.noiseBusy = 1;
   CloudVolumeClass::noiseJob(&v, nullptr, 0);
   for(auto _ : state)
   {
      v.lightActive = 1;
      CloudVolumeClass::lightJob(&v, nullptr, 0);
      benchmark::DoNotOptimize(v.output[Voxels]);
   }
   v.lightActive = 0;
   state.SetItemsProcessed(state.iterations() * Side);
}
BENCHMARK(BM_CloudVolumeLightSlices)->Unit(benchmark::kMillisecond);

// Workers 0: inline. The generation job is called here; with a pool its slice loops spread.
void BM_CloudV2Generate(benchmark::State &state)
{
   const Int workers = Int(state.range(0));
   ThreadPool pool;
   if(workers) pool.create(workers);
   const Long total = CloudV2AllOutputBytes();
   Byte *const block = static_cast<Byte *>(MemAlloc(total));
   for(auto _ : state)
   {
      CloudV2Generator g(1234);
      Long at = 0;
      for(Int o = 0; o < CLOUD_OUTPUTS; o++) { g.output[o] = block + at; at += CloudV2OutputBytes(CloudV2Output(o)); }
      g.pool = workers ? &pool : nullptr;
      g.startTime = Time.curTime();
      CloudV2Class::generate(&g, nullptr, 0);
      benchmark::DoNotOptimize(block[total - 1]);
      g.output[0] = nullptr;
   }
   Ptr raw = block;
   MemFree(raw);
   state.counters["workers"] = workers;
}
BENCHMARK(BM_CloudV2Generate)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
