// The pipeline lookup's hit path against a std::unordered_map keyed by the 48 key bytes and hashed
// with XXH3-64, each behind one lock and fed the same 10,000 keys.
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Misc/Sync.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using namespace TG;

constexpr int Keys = 10000;

std::vector<VkPsoKey> MakeKeys()
{
   std::vector<VkPsoKey> keys(Keys);
   for(int i = 0; i < Keys; i++)
   {
      VkPsoKey &k = keys[size_t(i)];
      // No Shader stands behind these addresses; they serve as 97 distinct key values and must not
      // be dereferenced.
      k.shader = reinterpret_cast<Shader *>(uintptr_t(0x10000 + (i % 97) * 64));
      k.vtxFormat = UInt(1 + i % 22);
      // From here to colorFormats the fields are mixed-radix digits of i, with bases 18, 5, 2, 4
      // and 16. For i = 1000 they give blend 10, topology 0, depthTest 1, colorCount 2 and colour
      // format 38.
      k.blend = Byte(i % 18);
      k.topology = Byte(i / 18 % 5);
      k.depthTest = Byte(i / 90 % 2);
      k.colorCount = Byte(1 + i / 180 % 4);
      k.colorFormats[0] = 37 + UInt(i / 720 % 16);
      k.depthFormat = i / 11520 % 2 ? 126 : 0;
      k.reserved27 = Byte(i >> 8);         // keeps all 10,000 distinct
   }
   return keys;
}

// Built on the first call and shared after that, so both benchmarks look up identical keys in the
// same order.
const std::vector<VkPsoKey> &TheKeys() { static const std::vector<VkPsoKey> keys = MakeKeys(); return keys; }

void EngineLookup(benchmark::State &state)
{
   const std::vector<VkPsoKey> &keys = TheKeys();
   // Google Benchmark may call this function several times while it settles the iteration count,
   // so each call starts from an emptied cache.
   VkPsoCache.clear();
   // Handles are i + 1, so that key 0 does not store a null pipeline.
   for(int i = 0; i < Keys; i++)
      VkPsoCacheStore(keys[size_t(i)], VkPsoRequestHash(keys[size_t(i)]), reinterpret_cast<VkPipeline>(uintptr_t(i + 1)), 1, VK_PSO_STORE_CREATED);
   for(auto _ : state)
      for(const VkPsoKey &k : keys) benchmark::DoNotOptimize(VkGetPipeline(k, 0));
   state.SetItemsProcessed(state.iterations() * Keys);
   // The stored handles are made-up numbers, so they must not outlive the run.
   VkPsoCache.clear();
}
BENCHMARK(EngineLookup);

struct KeyBytes {
   std::array<unsigned char, 48> b;
   bool operator==(const KeyBytes &o)const { return std::memcmp(b.data(), o.b.data(), 48) == 0; }
};
struct Xxh3 { size_t operator()(const KeyBytes &k)const { return size_t(XXH3_64bits(k.b.data(), 48)); } };

void UnorderedMapXxh3(benchmark::State &state)
{
   const std::vector<VkPsoKey> &keys = TheKeys();
   std::vector<KeyBytes> bytes(keys.size());
   // Equality and hash work on raw bytes, so every one of the 48 counts, reserved ones included.
   for(size_t i = 0; i < keys.size(); i++) std::memcpy(bytes[i].b.data(), &keys[i], 48);
   std::unordered_map<KeyBytes, VkPipeline, Xxh3> map;
   for(size_t i = 0; i < bytes.size(); i++) map.emplace(bytes[i], reinterpret_cast<VkPipeline>(uintptr_t(i + 1)));
   SyncLock lock;
   for(auto _ : state)
      for(const VkPsoKey &k : keys)
      {
         KeyBytes key;
         std::memcpy(key.b.data(), &k, 48);
         // Taken once per lookup and held until the found value has been read.
         const ScopedSyncLock guard(lock);
         const auto found = map.find(key);
         benchmark::DoNotOptimize(found == map.end() ? VK_NULL_HANDLE : found->second);
      }
   state.SetItemsProcessed(state.iterations() * Keys);
}
BENCHMARK(UnorderedMapXxh3);

} // namespace

BENCHMARK_MAIN();
