// Map find against std::unordered_map and std::map, over the same keys looked up in the same
// scattered order: integers and 8-bit names, 10^3 and 10^5 of them. The names are ordered by the
// engine's own byte-by-byte compare, the order of std::string's.
#include <benchmark/benchmark.h>

#include "Memory/Map.h"
#include "Misc/Str.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace TG;

namespace {

struct Payload { Long value; };

// Negative, zero or positive for the order of a and b, without a subtraction that could overflow.
Int CompareInt (const Int  &a, const Int  &b) { return a < b ? -1 : a > b; }

template<typename T> std::vector<T> Scattered(std::vector<T> keys)
{
   // The seed is fixed and the generator new on each call, so lists of equal length are permuted
   // alike. That gives each container the same lookup order, even where one list holds pointers
   // and another strings.
   std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
   return keys;
}

std::vector<Int> IntKeys(Int n)
{
   std::vector<Int> keys;
   // The largest of 100000 keys is 99999 * 37 + 11 = 3699974, well within Int.
   for(Int i = 0; i < n; i++) keys.push_back(i * 37 + 11); // distinct and spread; inserted and looked up scattered
   return Scattered(keys);
}

std::vector<std::string> Names(Int n)
{
   std::vector<std::string> names;
   std::mt19937 random(11);
   // The index at the end keeps the names distinct even when two random numbers are equal.
   for(Int i = 0; i < n; i++) names.push_back("Object/Mesh_" + std::to_string(random() % 1000000) + "_" + std::to_string(i));
   return names;
}

template<typename KEY, typename Find> void Lookups(benchmark::State &state, const std::vector<KEY> &order, Find find)
{
   size_t i = 0;
   for(auto _ : state)
   {
      // One lookup per iteration, going round the list in turn, so the reported time is that of a
      // single find. The list must not be empty.
      benchmark::DoNotOptimize(find(order[i]));
      if(++i == order.size()) i = 0;
   }
}

void EngineInts(benchmark::State &state)
{
   const auto keys = IntKeys(Int(state.range(0)));
   Map<Int, Payload, CompareInt> map(nullptr, nullptr, 64, MAP_CREATE_OR_NULL);
   for(const Int k : keys) map.get(k)->value = k;
   // The keys are shuffled a second time here, so the lookup order differs from the order of
   // insertion.
   Lookups(state, Scattered(keys), [&](Int k) { return map.find(k); });
}

void UnorderedInts(benchmark::State &state)
{
   const auto keys = IntKeys(Int(state.range(0)));
   std::unordered_map<Int, Payload> map;
   for(const Int k : keys) map[k].value = k;
   // Each key looked up was inserted above, so find doesn't return end() and the result can be
   // dereferenced.
   Lookups(state, Scattered(keys), [&](Int k) { return &map.find(k)->second; });
}

void OrderedInts(benchmark::State &state)
{
   const auto keys = IntKeys(Int(state.range(0)));
   std::map<Int, Payload> map;
   for(const Int k : keys) map[k].value = k;
   Lookups(state, Scattered(keys), [&](Int k) { return &map.find(k)->second; });
}

void EngineNames(benchmark::State &state)
{
   const auto names = Names(Int(state.range(0)));
   std::vector<Str8> keys;
   for(const auto &n : names) keys.emplace_back(n.c_str());
   Map<Str8, Payload, Compare> map(nullptr, nullptr, 64, MAP_CREATE_OR_NULL);
   for(const Str8 &k : keys) map.get(k)->value = k.length();
   // Pointers are shuffled rather than strings, and keys is complete by now: adding to it later
   // could move the elements and leave the pointers dangling.
   std::vector<const Str8 *> order;
   for(const Str8 &k : keys) order.push_back(&k);
   // The lookups use the Str8 objects built beforehand, which keeps the conversion from
   // std::string out of the timing.
   Lookups(state, Scattered(order), [&](const Str8 *k) { return map.find(*k); });
}

void UnorderedNames(benchmark::State &state)
{
   const auto names = Names(Int(state.range(0)));
   std::unordered_map<std::string, Payload> map;
   for(const auto &n : names) map[n].value = Long(n.size());
   Lookups(state, Scattered(names), [&](const std::string &k) { return &map.find(k)->second; });
}

void OrderedNames(benchmark::State &state)
{
   const auto names = Names(Int(state.range(0)));
   std::map<std::string, Payload> map;
   for(const auto &n : names) map[n].value = Long(n.size());
   Lookups(state, Scattered(names), [&](const std::string &k) { return &map.find(k)->second; });
}

} // namespace

BENCHMARK(EngineInts)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedInts)->Arg(1000)->Arg(100000);
BENCHMARK(OrderedInts)->Arg(1000)->Arg(100000);
BENCHMARK(EngineNames)->Arg(1000)->Arg(100000);
BENCHMARK(UnorderedNames)->Arg(1000)->Arg(100000);
BENCHMARK(OrderedNames)->Arg(1000)->Arg(100000);
