// The bindless table's hit path: VkBindlessGetSlot over 10^4 images that already hold slots, with
// the table faked on (its size set; there is no device, so no descriptor is written) and usage
// tracking on, against a std::map<const Image *, entry> behind a std::mutex doing the same work
// (find, largest factor, last frame, the view and slot check). Both are fed the same 4096
// pseudo-random lookups per iteration. The target is at least 1.0 x the reference's rate.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Image/Image.h"
#include "Misc/Time.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace TG;

constexpr Int Images = 10000, Lookups = 4096;

struct Fixture {
   std::unique_ptr<Image[]> images{new Image[Images]};
   std::vector<Image *>     order;         // the lookups, the same for both

   Fixture()
   {
      VkBindlessEnabled = true;
      VkBindlessTableSize = 65536;
      for(Int i = 0; i < Images; i++)
      {
         images[i].vkView = reinterpret_cast<VkImageView>(uintptr_t(0x10000 + i));
         VkBindlessGetSlot(&images[i], 1);
      }
      VkBindlessSetUsageTracking(true);
      uint32_t x = 12345;
      for(Int i = 0; i < Lookups; i++)
      {
         x = x * 1664525u + 1013904223u;
         order.push_back(&images[Int((x >> 8) % uint32_t(Images))]);
      }
   }
};

Fixture &Shared() { static Fixture f; return f; }

void BM_BindlessGetSlotHit(benchmark::State &state)
{
   Fixture &f = Shared();
   Time.frame = 1;
   Flt factor = 0;
   for(auto _ : state)
   {
      UInt sum = 0;
      for(Image *image : f.order) sum += VkBindlessGetSlot(image, factor);
      factor += 0.001f;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_BindlessGetSlotHit);

struct RefEntry { VkImageView view; UInt slot; Int lastFrame; Flt factor; Byte listed; };

void BM_StdMapMutexHit(benchmark::State &state)
{
   Fixture &f = Shared();
   std::map<const Image *, RefEntry> map;
   std::mutex lock;
   for(Int i = 0; i < Images; i++) map[&f.images[i]] = {f.images[i].vkView, UInt(i + 1), 1, 1, 1};
   std::vector<Image *> usage;
   const Int frame = 1;
   Flt factor = 0;
   for(auto _ : state)
   {
      UInt sum = 0;
      for(Image *image : f.order)
      {
         if(!image || !image->vkView) continue;
         const std::lock_guard<std::mutex> guard(lock);
         const auto it = map.find(image);
         if(it == map.end()) continue;
         RefEntry &e = it->second;
         if(factor > e.factor) e.factor = factor;
         if(e.lastFrame != frame)
         {
            e.lastFrame = frame;
            if(!e.listed) { e.listed = 1; usage.push_back(image); }
         }
         if(e.view == image->vkView && e.slot) sum += e.slot;
      }
      factor += 0.001f;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * Lookups);
}
BENCHMARK(BM_StdMapMutexHit);

} // namespace

BENCHMARK_MAIN();
