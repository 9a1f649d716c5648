// One texture-budget service over 10,000 registered textures drawn through the bindless table
// (switched on without a device; the lookups before each service are not timed),
// half of them over the budget so the three demotion passes run, against the least a service must
// do: copying the same entries' need and bytes into an array and sorting it with std::sort (target:
// at most 3x that reference). Beside it, the heap allocations of a service below 1,638 candidates,
// counted by an allocator that replaces malloc in this program (target: 0).
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/TexBudget.h"
#include "Memory/Mem.h"
#include "Misc/Time.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Every allocation of the program counted while Counting is on: malloc and its relatives forward
// to the C library's own entry points.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void  __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}
namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
inline void Count() { if(Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed); }
} // namespace
extern "C" {
void *malloc(size_t n) { Count(); return __libc_malloc(n); }
void *calloc(size_t n, size_t s) { Count(); return __libc_calloc(n, s); }
void *realloc(void *p, size_t n) { Count(); return __libc_realloc(p, n); }
void  free(void *p) { __libc_free(p); }
void *memalign(size_t a, size_t n) { Count(); return __libc_memalign(a, n); }
void *aligned_alloc(size_t a, size_t n) { Count(); return __libc_memalign(a, n); }
int   posix_memalign(void **p, size_t a, size_t n)
{
   Count();
   *p = __libc_memalign(a, n);
   return *p ? 0 : 12; // ENOMEM
}
}

namespace {

using namespace TG;

constexpr Int Textures = 10000;

// GPU image records with sizes only: Image::memUsage counts them, nothing is on the device.
struct Records {
   std::vector<std::unique_ptr<Image>> list;
   explicit Records(const Int n)
   {
      for(Int i = 0; i < n; i++) {
         list.push_back(std::make_unique<Image>());
         Image &image = *list.back();
         image.type = image.hwType = IMAGE_R8G8B8A8;
         image.mode = IMAGE_2D;
         image.w = image.h = image.hwW = image.hwH = 256 << (i % 3);
         image.d = image.hwD = 1;
         image.mips = Byte(9 + i % 3);
         image.samples = 1;
      }
   }
  ~Records() { for(auto &i : list) std::memset(static_cast<void *>(i.get()), 0, sizeof(Image)); }
};

void NoWrite(UInt, VkImageView) {}

// What the table reports at every gathering: nine in ten drawn in the last frame at assorted
// sizes; the tenth were drawn once, long ago.
struct Drawn { Image *image; Flt factor; };
std::vector<Drawn> Table;
void Draw()
{
   Time.frame++;
   for(const Drawn &d : Table) VkBindlessGetSlot(d.image, d.factor);
}

long Started = 0;
Bool Accept(Image *, ULong, Int) { Started++; return true; } // a started reload changes nothing the next service sees

Long FrozenNs = 0;
Long Frozen() { return FrozenNs; }

// The budget initialised over n records, `budgetMiB` as its limit.
struct Budget {
   Records records;
   TimeCounter previous;
   Budget(const Int n, const char *budgetMiB) : records(n)
   {
      previous = SetTimeCounter(Frozen);
      ::setenv("TG_TEX_BUDGET", budgetMiB, 1);
      TexBudgetReadSettings();
      VkBindlessWriteHook = NoWrite;
      VkBindlessEnabled = true;
      VkBindlessTableSize = 65536;
      TexBudgetReloadOverride = Accept;
      TexBudgetInit();
      Table.clear();
      Time.frame = 1000;
      for(Int i = 0; i < n; i++) {
         Image *const image = records.list[size_t(i)].get();
         image->vkView = reinterpret_cast<VkImageView>(std::uintptr_t(0x10000 + i)); // made up: nothing is written
         TexBudgetTrack(image);
         if(i % 10) Table.push_back({image, Flt(16 << (i % 7))});
         else VkBindlessGetSlot(image, Flt(16 << (i % 7)));
      }
      Time.frame = 100000;
   }
  ~Budget()
   {
      VkBindlessDestroy();                 // the budget with it
      VkBindlessWriteHook = nullptr;
      VkBindlessTableSize = 0;
      TexBudgetReloadOverride = nullptr;
      SetTimeCounter(previous);
      ::unsetenv("TG_TEX_BUDGET");
      TexBudgetReadSettings();
   }
   static void service()
   {
      SetTimeOffset(TimeOffset() + 0.25);
      const ScopedSyncLock gpu(D.GpuLock);
      TexBudgetUpdate();
   }
};

// The 10,000 textures hold about 9.3 GiB (a third each of 256, 512 and 1024 squares with their
// chains); 4,700 MiB is about half of it.
void BM_TexBudgetService(benchmark::State &state)
{
   Budget budget(Textures, "4700");
   Draw();
   budget.service();                        // the usage lists take their room once
   Started = 0;
   long services = 0;
   for(auto _ : state) {
      state.PauseTiming();
      Draw();
      state.ResumeTiming();
      budget.service();
      services++;
   }
   state.counters["reloads_per_service"] = services ? Dbl(Started) / Dbl(services) : 0;
}
BENCHMARK(BM_TexBudgetService)->Unit(benchmark::kMicrosecond);

// The reference: the same entries' need and bytes into an array, sorted.
void BM_TexBudgetReferenceSort(benchmark::State &state)
{
   Budget budget(Textures, "4700");
   struct Row { Byte need; ULong bytes; };
   std::vector<Row> rows(Textures);
   for(auto _ : state) {
      {
         const ScopedSyncLock guard(TexBudgetLock);
         for(Int i = 0; i < TexBudgetRegistry.elms(); i++) {
            const TexBudgetEntry &e = TexBudgetRegistry[i];
            rows[size_t(i)] = {TexBudgetNeed(*e.image, e.level, e.screenFactor), e.image->memUsage()};
         }
      }
      std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.need != b.need ? a.need > b.need : a.bytes > b.bytes; });
      benchmark::DoNotOptimize(rows.data());
   }
}
BENCHMARK(BM_TexBudgetReferenceSort)->Unit(benchmark::kMicrosecond);

// Heap allocations of one service with 1,637 candidates (the stack list holds 1,638).
void BM_TexBudgetServiceAllocations(benchmark::State &state)
{
   {  // the counter sees the engine's heap
      Allocations.store(0);
      Counting.store(true);
      Ptr probe = MemAlloc(16);
      Counting.store(false);
      MemFree(probe);
      if(Allocations.load() != 1) { state.SkipWithError("the counting allocator is not in place"); return; }
   }
   Budget budget(TexBudgetInlineCandidates - 1, "700");
   Draw();
   budget.service();
   long total = 0, services = 0;
   for(auto _ : state) {
      Draw();                              // the table's own lists are not the service's
      Allocations.store(0);
      Counting.store(true);
      budget.service();
      Counting.store(false);
      total += Allocations.load();
      services++;
   }
   state.counters["heap_allocations_per_service"] = services ? Dbl(total) / Dbl(services) : 0;
   if(total) state.SkipWithError("the service allocated on the heap");
}
BENCHMARK(BM_TexBudgetServiceAllocations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
