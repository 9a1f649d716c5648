// GPU resources on one lavapipe device without validation, over the engine's device globals:
// 10^3 initial-data uploads of 4 KiB device-local buffers in one frame through the slot's upload
// command buffer against a one-shot transfer each (target: at least 5x faster), and
// VkAllocDescriptorSet from a slot's pools against vkAllocateDescriptorSets on the same kind of
// pool (target: at least 0.9x its rate).
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Staging.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace TG;

constexpr int Uploads = 1000, UploadBytes = 4096, Sets = 1000;

// The device globals as the display's creation leaves them, with the frame slots' pools.
struct Engine {
   GpuTestDevice         gpu;
   VkDescriptorSetLayout layout = VK_NULL_HANDLE;
   VkDescriptorPool      rawPool = VK_NULL_HANDLE;
   std::vector<Byte>     data = std::vector<Byte>(UploadBytes, Byte(0x3C));

   Engine()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false))
      {
         std::fprintf(stderr, "no lavapipe device\n");
         std::exit(1);
      }
      if(!Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr))
      {
         std::fprintf(stderr, "no engine device globals\n");
         std::exit(1);
      }
      VkCreateFrameDescriptorPools();
      VkCreateDescriptorPool(rawPool);
      VkBindingList bindings;
      bindings.add(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});
      bindings.add(VkDescriptorSetLayoutBinding{64, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
      layout = VkGetSetLayout(bindings);
   }
  ~Engine()
   {
      vkDeviceWaitIdle(gpu.device);
      vkDestroyDescriptorPool(gpu.device, rawPool, nullptr);
      VkDestroyDescriptorObjects();
      Fixture::ReleaseTestDevice();
   }

   // A frame opened by hand on slot 0, as the frame begin leaves it.
   void openFrame()
   {
      VkSwapchainHandle = reinterpret_cast<VkSwapchainKHR>(uintptr_t(1)); // only looked at
      VkFrameSlot = 0;
      VkCurrentCommandBuffer = VkSlotFrameCommandBuffer(0);
      vkResetCommandBuffer(VkCurrentCommandBuffer, 0);
      const auto begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
      vkBeginCommandBuffer(VkCurrentCommandBuffer, &begin);
   }
   // The frame end's order: uploads ahead of the frame, one submit; then the slot's recycling.
   void endFrame()
   {
      VkResult result = VK_SUCCESS;
      const VkCommandBuffer uploads = VkEndUploadCommandBuffer(result);
      vkEndCommandBuffer(VkCurrentCommandBuffer);
      const VkCommandBuffer order[] = {uploads, VkCurrentCommandBuffer};
      auto submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = uploads ? 2 : 1;
      submit.pCommandBuffers = uploads ? order : order + 1;
      vkQueueSubmit(gpu.queue, 1, &submit, VK_NULL_HANDLE);
      vkQueueWaitIdle(gpu.queue);
      Memc<VkGpuBuffer *> &pending = VkFrameSlotStates[0].pendingStaging;
      for(Int i = pending.elms() - 1; i >= 0; i--) VkStagingPool::release(pending[i]);
      pending.clear();
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkSwapchainHandle = VK_NULL_HANDLE;
   }
   std::vector<VkGpuBuffer *> upload()
   {
      std::vector<VkGpuBuffer *> made(Uploads);
      for(VkGpuBuffer *&b : made)
         if(!(b = VkCreateBuffer(UploadBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, data.data(), "bench"))) std::abort();
      return made;
   }
};

Engine &engine()
{
   static Engine once;
   return once;
}

void Destroy(std::vector<VkGpuBuffer *> &buffers)
{
   for(VkGpuBuffer *&b : buffers) VkDestroyBuffer(b);
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The two roads take turns within each iteration, so the machine's load falls on both alike;
// the counters give each road's time per 10^3 uploads and the speed-up of the frame's road.
void UploadsInOneFrameAgainstOneShotEach(benchmark::State &state)
{
   Engine &e = engine();
   double frame = 0, oneShot = 0;
   for(auto _ : state)
   {
      Clock::time_point start = Clock::now();
      e.openFrame();
      std::vector<VkGpuBuffer *> made = e.upload();
      e.endFrame();                        // includes the staging buffers' return at the slot's next begin
      frame += Since(start);
      Destroy(made);
      start = Clock::now();
      made = e.upload();                   // no frame open: one waited transfer each
      oneShot += Since(start);
      Destroy(made);
   }
   const double n = double(state.iterations());
   state.counters["frame_ms"] = frame * 1000 / n;
   state.counters["one_shot_ms"] = oneShot * 1000 / n;
   state.counters["speedup"] = oneShot / frame;
}
BENCHMARK(UploadsInOneFrameAgainstOneShotEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10^3 sets from the same kind of pool each way, then the pool's reset, taking turns likewise.
void DescriptorSetsFromSlotPoolsAgainstRaw(benchmark::State &state)
{
   Engine &e = engine();
   VkFrameSlot = 0;
   std::vector<VkDescriptorSet> sets(Sets);
   auto info = vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
   info.descriptorSetCount = 1;
   info.pSetLayouts = &e.layout;
   double engineSeconds = 0, raw = 0;
   for(auto _ : state)
   {
      Clock::time_point start = Clock::now();
      for(VkDescriptorSet &set : sets)
         if(VkAllocDescriptorSet(info, &set) != VK_SUCCESS) std::abort();
      VkResetDescriptorPools(0);
      engineSeconds += Since(start);
      start = Clock::now();
      info.descriptorPool = e.rawPool;
      for(VkDescriptorSet &set : sets)
         if(vkAllocateDescriptorSets(e.gpu.device, &info, &set) != VK_SUCCESS) std::abort();
      vkResetDescriptorPool(e.gpu.device, e.rawPool, 0);
      raw += Since(start);
   }
   state.counters["engine_sets_per_s"] = double(Sets) * double(state.iterations()) / engineSeconds;
   state.counters["raw_sets_per_s"] = double(Sets) * double(state.iterations()) / raw;
   state.counters["rate_ratio"] = raw / engineSeconds;
}
BENCHMARK(DescriptorSetsFromSlotPoolsAgainstRaw)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
