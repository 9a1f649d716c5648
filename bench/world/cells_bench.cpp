// The area grid's look-ups against the standard maps on the same keys: Cells::get inside the
// direct table against std::unordered_map::find, Cells::find outside it against std::map::find.
#include "Game/Cells.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace TG;

namespace {

// Builds n distinct keys in a nearly square block around the origin, filled row by row. For n =
// 1000, side is 32 and base -16; the last key, i = 999, is (-9, 15), so the last row has 8 keys.
struct Keys {
   std::vector<std::pair<Int, Int>> order; // a shuffled look-up order over every key
   Int side = 0, base = 0;

   explicit Keys(Int n)
   {
      side = Int(std::ceil(std::sqrt(double(n))));
      base = -side / 2;
      for(Int i = 0; i < n; i++) order.push_back({base + i % side, base + i / side});
      // The fixed seed gives every benchmark the same order for the same n, while shuffling stops
      // look-ups from walking neighbouring keys.
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
   }
};

void Filled(Cells &cells, const Keys &keys, Bool table)
{
   // The cell's own address serves as its data, so creating a cell allocates nothing extra here.
   cells.create = [](_Cell &c, const Vec2i &, Ptr) { c.data = &c; };
   cells.deleteData = [](_Cell &c) { c.data = nullptr; };
   for(const auto &[x, y] : keys.order) cells.get(x, y);
   // The rectangle's corners are inclusive, hence the - 1: for 1000 keys it runs from -16 to 15 on
   // both axes.
   if(table) cells.resizeTable({{keys.base, keys.base}, {keys.base + keys.side - 1, keys.base + keys.side - 1}});
}

// The cast of y to unsigned stops a negative y from sign-extending over the upper half: (3, -1)
// becomes 0x00000003FFFFFFFF, not -1.
std::int64_t Packed(Int x, Int y) { return std::int64_t(x) << 32 | std::uint32_t(y); }

void CellsGetInTable(benchmark::State &state)
{
   const Keys keys(Int(state.range(0)));
   Cells cells;
   Filled(cells, keys, true);
   for(auto _ : state)
      for(const auto &[x, y] : keys.order) benchmark::DoNotOptimize(cells.get(x, y));
   state.SetItemsProcessed(state.iterations() * std::int64_t(keys.order.size()));
}

// Leaves the table unset, so the same keys are looked up outside it.
void CellsFindInTree(benchmark::State &state)
{
   const Keys keys(Int(state.range(0)));
   Cells cells;
   Filled(cells, keys, false);
   for(auto _ : state)
      for(const auto &[x, y] : keys.order) benchmark::DoNotOptimize(cells.find(x, y));
   state.SetItemsProcessed(state.iterations() * std::int64_t(keys.order.size()));
}

void HashMapFind(benchmark::State &state)
{
   const Keys keys(Int(state.range(0)));
   std::unordered_map<std::int64_t, void *> map;
   // The stored pointer is a mere non-null filler; the loop below measures the look-up alone.
   for(const auto &[x, y] : keys.order) map[Packed(x, y)] = &map;
   for(auto _ : state)
      for(const auto &[x, y] : keys.order) benchmark::DoNotOptimize(map.find(Packed(x, y)));
   state.SetItemsProcessed(state.iterations() * std::int64_t(keys.order.size()));
}

void OrderedMapFind(benchmark::State &state)
{
   const Keys keys(Int(state.range(0)));
   std::map<std::pair<Int, Int>, void *> map;
   for(const auto &k : keys.order) map[k] = &map;
   for(auto _ : state)
      for(const auto &k : keys.order) benchmark::DoNotOptimize(map.find(k));
   state.SetItemsProcessed(state.iterations() * std::int64_t(keys.order.size()));
}

} // namespace

BENCHMARK(CellsGetInTable)->Arg(1000)->Arg(100000);
BENCHMARK(HashMapFind)->Arg(1000)->Arg(100000);
BENCHMARK(CellsFindInTree)->Arg(1000)->Arg(100000);
BENCHMARK(OrderedMapFind)->Arg(1000)->Arg(100000);
BENCHMARK_MAIN();
