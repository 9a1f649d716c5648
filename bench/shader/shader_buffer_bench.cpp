// A constant buffer's upload (ShaderBuffer::update) against memcpy plus vkFlushMappedMemoryRanges
// of the same bytes into the same mapped ring, on one lavapipe device without validation, for a
// 256-byte and a 16 KiB buffer. Both walk the ring the same way: 32 uploads per frame slot, then
// the other slot's half, so the ring never grows.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace TG;

constexpr Int UploadsPerFrame = 32;

struct Bench {
   GpuTestDevice gpu;

   Bench()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false))
      {
         std::fprintf(stderr, "no lavapipe device\n");
         std::exit(1);
      }
      if(!Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr))
      {
         std::fprintf(stderr, "the engine's device globals could not be set up\n");
         std::exit(1);
      }
      VkUniformBufferAlignment = Int(gpu.properties.limits.minUniformBufferOffsetAlignment);
      VkStorageBufferAlignment = Int(gpu.properties.limits.minStorageBufferOffsetAlignment);
   }
  ~Bench()
   {
      ShutShaderParams();                  // the rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
   }
};

Bench &bench()
{
   static Bench once;
   return once;
}

ShaderBuffer &Buffer(const Int size)
{
   bench();
   ShaderBuffer &b = *ShaderBuffers.lockedGet(size == 256 ? "Bench256" : "Bench16K");
   if(b.size != size) b.create(size);
   for(Int i = 0; i < size; i++) b.data[i] = Byte(i);
   return b;
}

// One frame's uploads each way per iteration, timed apart, so that both run under the same load:
// the iteration time is the updates'; the counters give each side per upload and their ratio.
void UpdateBesideCopyAndFlush(benchmark::State &state)
{
   using Clock = std::chrono::steady_clock;
   ShaderBuffer &b = Buffer(Int(state.range(0)));
   VmaAllocationInfo info;
   vmaGetAllocationInfo(VkAllocator, b.ring->allocation, &info);
   const Long align = std::max({Long(VkUniformBufferAlignment), Long(VkStorageBufferAlignment), Long(16)});
   const Long aligned = (b.gpuSize + align - 1) / align * align, half = b.ring->size / 2;
   auto range = vkInfo<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
   range.memory = info.deviceMemory;
   range.offset = info.offset;
   range.size   = VkDeviceSize(b.ring->size);
   Byte *const ring = static_cast<Byte *>(b.ring->mapped);
   const auto updates = [&] {
      for(Int i = 0; i < UploadsPerFrame; i++)
      {
         b.update();
         benchmark::ClobberMemory();
      }
   };
   const auto copies = [&] {
      for(Int i = 0; i < UploadsPerFrame; i++)
      {
         std::memcpy(ring + half * VkFrameSlot + aligned * i, b.data, size_t(b.gpuSize));
         vkFlushMappedMemoryRanges(VkLogicalDevice, 1, &range);
         benchmark::ClobberMemory();
      }
   };
   Dbl updateSeconds = 0, copySeconds = 0;
   Bool updateFirst = true;                // the side that runs second finds the ring's lines in the cache: they take turns
   for(auto _ : state)
   {
      const Clock::time_point start = Clock::now();
      if(updateFirst) updates(); else copies();
      const Clock::time_point middle = Clock::now();
      if(updateFirst) copies(); else updates();
      const Clock::time_point end = Clock::now();
      const Dbl first = std::chrono::duration<Dbl>(middle - start).count(), second = std::chrono::duration<Dbl>(end - middle).count();
      const Dbl update = updateFirst ? first : second;
      updateSeconds += update;
      copySeconds += updateFirst ? second : first;
      state.SetIterationTime(update);
      updateFirst = !updateFirst;
      VkFrameSlot ^= 1;                    // the next frame, in the other half
   }
   const Dbl uploads = Dbl(state.iterations()) * UploadsPerFrame;
   state.counters["update_ns"] = updateSeconds * 1e9 / uploads;
   state.counters["copy_flush_ns"] = copySeconds * 1e9 / uploads;
   state.counters["speed_vs_copy_flush"] = updateSeconds > 0 ? copySeconds / updateSeconds : 0; // target: at least 0.8
}

BENCHMARK(UpdateBesideCopyAndFlush)->Arg(256)->Arg(16384)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
