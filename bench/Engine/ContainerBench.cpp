// Appending to Memc against std::vector, and the engine's byte quicksort against std::sort
// given the same compare function through a pointer; std::sort with an inlined comparison and
// qsort (the same function again) are reported beside.
#include <benchmark/benchmark.h>

#include "Memory/Memc.h"
#include "Memory/Sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

struct Record { Int key; Int id; Byte payload[24]; }; // 32 bytes
static_assert(sizeof(Record) == 32);

// Sets the key and zeroes the rest; Int has no key member and needs the specialization below.
template<typename T> T Make(Int i) { T t{}; t.key = i; return t; }
template<> Int Make<Int>(Int i) { return i; }

template<typename T> void MemcAdd(benchmark::State &state)
{
   const Int n = Int(state.range(0));
   for(auto _ : state)
   {
      // The container is made anew in each iteration, so the time covers growth from empty and the
      // release at the end, not just the writes.
      Memc<T> m;
      for(Int i = 0; i < n; i++) m.add(Make<T>(i));
      benchmark::DoNotOptimize(m.data());
   }
   state.SetItemsProcessed(state.iterations() * n);
}

template<typename T> void VectorPushBack(benchmark::State &state)
{
   const Int n = Int(state.range(0));
   for(auto _ : state)
   {
      std::vector<T> v;
      for(Int i = 0; i < n; i++) v.push_back(Make<T>(i));
      benchmark::DoNotOptimize(v.data());
   }
   state.SetItemsProcessed(state.iterations() * n);
}

enum Pattern { RANDOM, SORTED, REVERSED, FEW };

// These overloads let Input and the comparisons treat a plain Int and a Record alike.
Int KeyOf(const Int &v) { return v; }
Int KeyOf(const Record &r) { return r.key; }
void SetKey(Int &v, Int key) { v = key; }
void SetKey(Record &r, Int key) { r.key = key; }

template<typename T> std::vector<T> Input(Int n, Pattern pattern)
{
   // The fixed seed gives every sorter the same input for the same type, size and pattern, which
   // makes their rows comparable.
   std::mt19937 rng(42);
   std::vector<T> data(n);
   for(Int i = 0; i < n; i++)
   {
      std::memset(static_cast<Ptr>(&data[i]), 0, sizeof(T));
      switch(pattern)
      {
         // For n = 5, SORTED gives 0 1 2 3 4 and REVERSED 5 4 3 2 1. RANDOM spans the whole Int
         // range, and FEW has only the keys 0 to 3, so nearly all elements have equals.
         case RANDOM  : SetKey(data[i], Int(rng())); break;
         case SORTED  : SetKey(data[i], i); break;
         case REVERSED: SetKey(data[i], n - i); break;
         case FEW     : SetKey(data[i], Int(rng() % 4)); break;
      }
   }
   return data;
}

template<typename T> Int EngineCompare(CPtr a, CPtr b)
{
   const Int x = KeyOf(*static_cast<const T *>(a)), y = KeyOf(*static_cast<const T *>(b));
   // Compares instead of subtracting: with keys from the whole Int range, 2000000000 -
   // (-2000000000) would overflow and give the wrong sign.
   return x < y ? -1 : x > y;
}

enum Sorter { ENGINE, STD_POINTER, STD_INLINE, QSORT };

template<typename T, Sorter S> void SortBench(benchmark::State &state)
{
   const Int n = Int(state.range(0));
   const std::vector<T> input = Input<T>(n, Pattern(state.range(1)));
   std::vector<T> work(n);
   CompareFunc compare = EngineCompare<T>;
   benchmark::DoNotOptimize(compare); // a real call through the pointer, for every sorter
   for(auto _ : state)
   {
      // Restores the unsorted input, as the previous iteration left work sorted. The copy is
      // inside the timing, the same for each sorter.
      std::memcpy(static_cast<Ptr>(work.data()), input.data(), n * sizeof(T));
      if constexpr(S == ENGINE)      Sort(work.data(), n, Int(sizeof(T)), compare);
      // std::sort wants a "less than", so the three-way result is tested for below zero; equal
      // elements must give false.
      if constexpr(S == STD_POINTER) std::sort(work.begin(), work.end(), [compare](const T &a, const T &b) { return compare(&a, &b) < 0; });
      if constexpr(S == STD_INLINE)  std::sort(work.begin(), work.end(), [](const T &a, const T &b) { return KeyOf(a) < KeyOf(b); });
      if constexpr(S == QSORT)       std::qsort(work.data(), n, sizeof(T), compare);
      benchmark::DoNotOptimize(work.data());
   }
   state.SetItemsProcessed(state.iterations() * n);
}

void SortArgs(benchmark::internal::Benchmark *b)
{
   // The order of the names is that of the arguments: range(0) is the element count and range(1)
   // the Pattern value that SortBench casts back.
   b->ArgNames({"n", "pattern"});
   for(const Int pattern : {RANDOM, SORTED, REVERSED, FEW}) b->Args({100000, pattern});
}

} // namespace

BENCHMARK(MemcAdd<Int>)->Arg(1 << 16);
BENCHMARK(VectorPushBack<Int>)->Arg(1 << 16);
BENCHMARK(MemcAdd<Record>)->Arg(1 << 16);
BENCHMARK(VectorPushBack<Record>)->Arg(1 << 16);

BENCHMARK(SortBench<Int, ENGINE>)->Apply(SortArgs);
BENCHMARK(SortBench<Int, STD_POINTER>)->Apply(SortArgs);
BENCHMARK(SortBench<Int, STD_INLINE>)->Apply(SortArgs);
BENCHMARK(SortBench<Int, QSORT>)->Apply(SortArgs);
BENCHMARK(SortBench<Record, ENGINE>)->Apply(SortArgs);
BENCHMARK(SortBench<Record, STD_POINTER>)->Apply(SortArgs);
BENCHMARK(SortBench<Record, STD_INLINE>)->Apply(SortArgs);
BENCHMARK(SortBench<Record, QSORT>)->Apply(SortArgs);
