// A constant buffer's upload (ShaderBuffer::update) against memcpy plus vkFlushMappedMemoryRanges
// of the same bytes into the same mapped ring, on one lavapipe device without validation, for a
// 256-byte and a 16 KiB buffer. Both walk the ring the same way: 32 uploads per frame slot, then
// the other slot's half, so the ring never grows.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Shader/ShaderParam.h"

#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
      const VmaVulkanFunctions functions{gpu.getInstanceProcAddr, gpu.getDeviceProcAddr};
      VmaAllocatorCreateInfo info{};
      info.physicalDevice   = gpu.physicalDevice;
      info.device           = gpu.device;
      info.instance         = gpu.instance;
      info.vulkanApiVersion = VK_API_VERSION_1_3;
      info.pVulkanFunctions = &functions;
      vmaCreateAllocator(&info, &VkAllocator);
      VkInstanceHandle = gpu.instance;
      VkPhysicalDeviceHandle = gpu.physicalDevice;
      VkLogicalDevice = gpu.device;
      VkUniformBufferAlignment = Int(gpu.properties.limits.minUniformBufferOffsetAlignment);
      VkStorageBufferAlignment = Int(gpu.properties.limits.minStorageBufferOffsetAlignment);
   }
  ~Bench()
   {
      ShutShaderParams();                  // the rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vmaDestroyAllocator(VkAllocator);
      VkAllocator = nullptr;
      VkLogicalDevice = VK_NULL_HANDLE;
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

void ShaderBufferUpdate(benchmark::State &state)
{
   ShaderBuffer &b = Buffer(Int(state.range(0)));
   Int uploads = 0;
   for(auto _ : state)
   {
      if(++uploads == UploadsPerFrame) { uploads = 0; VkFrameSlot ^= 1; }
      b.update();
      benchmark::ClobberMemory();
   }
   state.SetBytesProcessed(Long(state.iterations()) * b.gpuSize);
}

void MemcpyAndFlush(benchmark::State &state)
{
   ShaderBuffer &b = Buffer(Int(state.range(0)));
   VmaAllocationInfo info;
   vmaGetAllocationInfo(VkAllocator, b.ring->allocation, &info);
   const Long align = std::max({Long(VkUniformBufferAlignment), Long(VkStorageBufferAlignment), Long(16)});
   const Long aligned = (b.gpuSize + align - 1) / align * align, half = b.ring->size / 2;
   auto range = vkInfo<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
   range.memory = info.deviceMemory;
   range.offset = info.offset;
   range.size   = VkDeviceSize(b.ring->size);
   Int uploads = 0, frame = 0;
   for(auto _ : state)
   {
      if(++uploads == UploadsPerFrame) { uploads = 0; frame ^= 1; }
      std::memcpy(static_cast<Byte *>(b.ring->mapped) + half * frame + aligned * uploads, b.data, size_t(b.gpuSize));
      vkFlushMappedMemoryRanges(VkLogicalDevice, 1, &range);
      benchmark::ClobberMemory();
   }
   state.SetBytesProcessed(Long(state.iterations()) * b.gpuSize);
}

BENCHMARK(ShaderBufferUpdate)->Arg(256)->Arg(16384);
BENCHMARK(MemcpyAndFlush)->Arg(256)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
