// The render-graph profiler's read-back of one frame slot with 4096 scopes (query results through
// a wrapped vkGetQueryPoolResults, calibration faked) against copying the same pairs from a plain
// array and taking their durations in one loop. The slot is refilled outside the timing. A
// counting malloc checks that reading back up to 4096 pairs takes no heap memory, in readPool
// and in a whole collect of a reused record.
#include "Graphics/Display/Device.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr UInt Scopes = 4096, Pairs = 2 * Scopes;
std::vector<QueryPair> Values;

VkResult VKAPI_CALL Results(VkDevice, VkQueryPool, UInt first, UInt count, size_t, void *data, VkDeviceSize, VkQueryResultFlags)
{
   std::memcpy(data, Values.data() + first, size_t(count) * sizeof(QueryPair));
   return VK_SUCCESS;
}
VkResult VKAPI_CALL Calibrated(VkDevice, UInt count, const VkCalibratedTimestampInfoEXT *, ULong *stamps, ULong *deviation)
{
   stamps[0] = 1000;
   if(count == 2) stamps[1] = 50;
   *deviation = 10;
   return VK_SUCCESS;
}

const VkCommandBuffer Cb = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3000));

void Prepare()
{
   static bool done = false;
   if(done) return;
   done = true;
   Values.resize(Pairs);
   for(UInt i = 0; i < Scopes; i++) { Values[2 * i] = {1000 + 3 * ULong(i), 1}; Values[2 * i + 1] = {1002 + 3 * ULong(i), 1}; }
   VkLogicalDevice = reinterpret_cast<VkDevice>(UIntPtr(0x1000));
   VkDeviceCaps.calibratedTimestampsExt = true;
   GpuProfileVk.getQueryPoolResults = Results;
   VkRGProfileVk.calibratedTimestamps = Calibrated;
   VkRGProfileClass &p = VkRGProfile;
   p.timestampPeriod = 1;
   p.graphicsTimestampBits = p.computeTimestampBits = 64;
   p.calibratedTimestamps = true;
   p.hostTimeDomain = VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT;
   p.hostTickNs = 1;
   p.maxCalibrationDeviationNs = 100;
   p.warmupFrames = 1 << 30;               // never captured: the scratch record is reused
   p.slots[0].pools[0] = reinterpret_cast<VkQueryPool>(UIntPtr(0x7000));
   p.setUp = true;
}

void Fill(VkRGProfileSlot &slot, UInt scopes)
{
   slot.open = slot.closed = true;
   slot.poolSubmitted[0] = true;
   slot.profileFrame = ++VkRGProfile.profileFrameCounter;
   slot.queriesUsed[0] = 2 * scopes;
   slot.frameScope = 0;
   slot.scopes.setNum(Int(scopes));
   for(UInt i = 0; i < scopes; i++)
   {
      ProfileScope &s = slot.scopes[Int(i)];
      s.kind = i ? (i % 8 ? VK_RG_SCOPE_PASS : VK_RG_SCOPE_CHUNK) : VK_RG_SCOPE_FRAME;
      s.commandBuffer = Cb;
      s.beginQuery = 2 * i;
      s.endQuery = 2 * i + 1;
      s.ended = true;
      s.cpuBegin = 50 + i;
      s.cpuEnd = 51 + i;
      s.cpuValid = true;
   }
}

// The target compares 4096 scopes (8192 pairs) with the reference; 2048 scopes (4096 pairs) must
// not allocate once the reused record has its elements.
void BM_Collect(benchmark::State &state)
{
   Prepare();
   const UInt scopes = UInt(state.range(0));
   VkRGProfileSlot &slot = VkRGProfile.slots[0];
   Fill(slot, scopes);
   VkRGProfile.collect(0);                 // the reused record takes its elements
   long allocations = 0;
   for(auto _ : state)
   {
      state.PauseTiming();
      Fill(slot, scopes);
      const long before = Mallocs.load();
      state.ResumeTiming();
      VkRGProfile.collect(0);
      allocations += Mallocs.load() - before;
   }
   state.SetItemsProcessed(state.iterations() * scopes);
   state.counters["allocations_per_collect"] = double(allocations) / double(state.iterations());
   if(2 * scopes <= 4096 && allocations) state.SkipWithError("a collect of up to 4096 pairs took heap memory");
}
BENCHMARK(BM_Collect)->Arg(Scopes)->Arg(Scopes / 2)->Unit(benchmark::kMicrosecond);

void BM_CopyPairsAndDurations(benchmark::State &state)
{
   Prepare();
   std::vector<QueryPair> copy(Pairs);
   std::vector<double> durations(Scopes);
   for(auto _ : state)
   {
      std::memcpy(copy.data(), Values.data(), Pairs * sizeof(QueryPair));
      for(UInt i = 0; i < Scopes; i++) durations[i] = double(copy[2 * i + 1].value - copy[2 * i].value) * 1e-6;
      benchmark::DoNotOptimize(durations.data());
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * Scopes);
}
BENCHMARK(BM_CopyPairsAndDurations)->Unit(benchmark::kMicrosecond);

// Heap allocations of one read-back of n pairs: 0 up to the inline room.
void BM_ReadPoolAllocations(benchmark::State &state)
{
   Prepare();
   VkRGProfileSlot slot;
   slot.pools[0] = reinterpret_cast<VkQueryPool>(UIntPtr(0x7000));
   slot.poolSubmitted[0] = true;
   slot.queriesUsed[0] = UInt(state.range(0));
   long allocations = 0;
   for(auto _ : state)
   {
      QueryResults results;
      const long before = Mallocs.load();
      VkRGProfile.readPool(slot, 0, results);
      allocations += Mallocs.load() - before;
      benchmark::DoNotOptimize(results.data());
   }
   state.counters["allocations_per_read"] = double(allocations) / double(state.iterations());
   if(state.range(0) <= 4096 && allocations) state.SkipWithError("reading back up to 4096 pairs took heap memory");
}
BENCHMARK(BM_ReadPoolAllocations)->Arg(4096)->Arg(8192);

} // namespace

BENCHMARK_MAIN();
