// The counted allocator against the C heap, on one thread and on eight at once.
#include <benchmark/benchmark.h>

#include "Memory/Mem.h"

#include <cstdlib>

using namespace TG;

namespace {

constexpr int BlockSize = 64;

void CountedNewDelete(benchmark::State &state)
{
   for(auto _ : state)
   {
      char *p = new char[BlockSize];
      // Makes the pointer visible outside the loop, so the compiler can't drop the unused
      // allocation together with its release.
      benchmark::DoNotOptimize(p);
      delete[] p;
   }
}

void CountedMemAllocFree(benchmark::State &state)
{
   for(auto _ : state)
   {
      Ptr p = MemAlloc(BlockSize);
      benchmark::DoNotOptimize(p);
      MemFree(p);
   }
}

void MallocFree(benchmark::State &state)
{
   for(auto _ : state)
   {
      void *p = std::malloc(BlockSize);
      benchmark::DoNotOptimize(p);
      std::free(p);
   }
}

// With eight threads each runs the whole loop at the same time and frees its own blocks, so the
// row shows contention inside the allocator, not blocks passed between threads.
BENCHMARK(CountedNewDelete)->Threads(1)->Threads(8);
BENCHMARK(CountedMemAllocFree)->Threads(1)->Threads(8);
BENCHMARK(MallocFree)->Threads(1)->Threads(8);

} // namespace
