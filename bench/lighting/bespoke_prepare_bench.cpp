// The bespoke pipeline preparation's per-frame cost once prepared (no feature switched on, the
// signature unchanged) against a baseline that makes the same cached feature reads and the one
// TG_GPU_GRASS lookup, packs the same 30 inputs into one record and hashes it with XXH3-64.
// Target: at least 0.8x the baseline's call rate.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VirtualReality.h"
#include "Platform/Platform.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdint>

using namespace TG;

namespace {

void BM_PreparedCall(benchmark::State &state)
{
   PrepareBespokePipelines(true);          // stores the signature
   for(auto _ : state) benchmark::DoNotOptimize(PrepareBespokePipelines(false));
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreparedCall);

struct Inputs { std::uint32_t v[30]; };

void BM_CachedReadsAndXxh3(benchmark::State &state)
{
   std::uint64_t stored = 0;
   for(auto _ : state)
   {
      Inputs in{};
      Int n = 0;
      in.v[n++] = RenderFeatureState.meshlets && VkDeviceCaps.meshShader;
      in.v[n++] = GI.enabled();
      in.v[n++] = VolFog.enabled();
      in.v[n++] = EnvDynamicEnabled();
      CChar8 *const grass = Platform::GetEnv("TG_GPU_GRASS");
      in.v[n++] = grass && grass[0] == '1';
      in.v[n++] = VkDeviceCaps.rayTracing;
      in.v[n++] = VkLogicalDevice != nullptr;
      in.v[n++] = Renderer.bespokeSuspend != nullptr;
      in.v[n++] = VirtualReality.active();
      in.v[n++] = UInt(D.renderSize.x);
      in.v[n++] = UInt(D.renderSize.y);
      in.v[n++] = D.samples;
      in.v[n++] = D.colourAlpha;
      in.v[n++] = D.highPrecisionColour;
      in.v[n++] = D.normalOption;
      in.v[n++] = D.targetOptions[0];
      in.v[n++] = D.targetOptions[1];
      in.v[n++] = RenderFeatureState.visibilityRaster;
      in.v[n++] = RenderFeatureState.softwareRaster;
      in.v[n++] = RenderFeatureState.meshletShadows;
      in.v[n++] = RenderFeatureState.furtherOption;
      in.v[n++] = RenderFeatureState.meshletCull;
      in.v[n++] = GI.relightSetting;
      in.v[n++] = GI.raytraceSetting;
      in.v[n++] = GI.raytraceRadianceSetting;
      in.v[n++] = GI.screenSpaceGI;
      in.v[n++] = GI.halfResolution;
      in.v[n++] = Renderer.shadowMap != nullptr;
      in.v[n++] = UInt(BespokeRetryMask);
      in.v[n++] = BespokePrepared;
      const std::uint64_t h = XXH3_64bits(&in, sizeof(in));
      benchmark::DoNotOptimize(h == stored);
      stored = h;
   }
   state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedReadsAndXxh3);

} // namespace

BENCHMARK_MAIN();
