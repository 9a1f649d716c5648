// VkPatchSpirv's throughput against SPIRV-Tools' spvBinaryParse over the same modules (the binding
// tests' assembled fixtures), in MB/s of module bytes. The patch works in place, so both sides
// copy each module into the same buffer before working on it.
#include "Graphics/Display/SpirvPatch.h"

#include <benchmark/benchmark.h>
#include <spirv-tools/libspirv.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using namespace TG;
using Words = std::vector<UInt>;

// Loads the modules on the first call and hands out the same list afterwards, so both benchmarks
// work on identical input in the same order.
const std::vector<Words> &Modules()
{
   static const std::vector<Words> modules = [] {
      std::vector<Words> out;
      for(const auto &entry : std::filesystem::directory_iterator(SPIRV_FIXTURES))
      {
         if(entry.path().extension() != ".spv") continue;
         Words words;
         if(FILE *const f = std::fopen(entry.path().c_str(), "rb"))
         {
            // Reads whole 32-bit words in the host's byte order; a tail of one to three bytes is
            // dropped.
            UInt w;
            while(std::fread(&w, 4, 1, f) == 1) words.push_back(w);
            std::fclose(f);
         }
         // A file that could not be opened or held no full word is left out, so neither side is
         // given an empty module.
         if(!words.empty()) out.push_back(std::move(words));
      }
      return out;
   }();
   return modules;
}

size_t TotalBytes()
{
   size_t n = 0;
   for(const Words &m : Modules()) n += m.size() * 4;
   return n;
}

void Patch(benchmark::State &state)
{
   Words w;
   for(auto _ : state)
      for(const Words &m : Modules())
      {
         // Patching changes the words, so each round starts from an untouched copy. The assignment
         // reuses the vector's storage once it has held the largest module.
         w = m;
         UInt bytes = UInt(w.size() * 4);
         VkStageImages images;
         VkStageBuffers buffers;
         VkStageStorageImages storageImages;
         UInt mask = 0;
         Bool accel = false;
         benchmark::DoNotOptimize(VkPatchSpirv(w.data(), bytes, images, buffers, &mask, storageImages, accel));
      }
   state.SetBytesProcessed(Long(state.iterations()) * Long(TotalBytes()));
}

void Parse(benchmark::State &state)
{
   // One context serves all iterations, which keeps its creation out of the loop.
   const spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_5);
   Words w;
   for(auto _ : state)
      for(const Words &m : Modules())
      {
         w = m;
         UInt seen = 0;
         // The callback counts instructions and returns SPV_SUCCESS, since another result would
         // stop the parse early. No header callback and no diagnostic are requested.
         benchmark::DoNotOptimize(spvBinaryParse(context, &seen, w.data(), w.size(), nullptr,
            [](void *user, const spv_parsed_instruction_t *) -> spv_result_t { ++*static_cast<UInt *>(user); return SPV_SUCCESS; }, nullptr));
      }
   spvContextDestroy(context);
   state.SetBytesProcessed(Long(state.iterations()) * Long(TotalBytes()));
}

BENCHMARK(Patch);
BENCHMARK(Parse);

} // namespace

BENCHMARK_MAIN();
