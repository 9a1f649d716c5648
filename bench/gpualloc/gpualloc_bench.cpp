// Buffers with memory through the allocator against one device allocation per buffer, on one
// lavapipe device without validation: create plus destroy, steady and with random frees among
// a thousand live buffers, mapped host-visible and device-local. Beside them, the device
// allocations that 10^4 such buffers take.
#include "GpuTestDevice.h"
#include "vk_mem_alloc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Bench {
   GpuTestDevice gpu;
   VmaAllocator  allocator = VK_NULL_HANDLE;
   uint32_t      hostType = 0, deviceType = 0;

   Bench()
   {
      if(!gpu.create(false))
      {
         std::fprintf(stderr, "no lavapipe device\n");
         std::exit(1);
      }
      const VmaVulkanFunctions functions{gpu.getInstanceProcAddr, gpu.getDeviceProcAddr};
      VmaAllocatorCreateInfo   info{};
      info.physicalDevice              = gpu.physicalDevice;
      info.device                      = gpu.device;
      info.instance                    = gpu.instance;
      info.vulkanApiVersion            = VK_API_VERSION_1_3;
      info.pVulkanFunctions            = &functions;
      info.preferredLargeHeapBlockSize = 64 * 1024 * 1024;
      vmaCreateAllocator(&info, &allocator);
      hostType   = typeWith(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
      deviceType = typeWith(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
   }
  ~Bench() { vmaDestroyAllocator(allocator); }

   uint32_t typeWith(const VkMemoryPropertyFlags flags)const
   {
      for(uint32_t type = 0; type < gpu.memoryProperties.memoryTypeCount; ++type)
         if((gpu.memoryProperties.memoryTypes[type].propertyFlags & flags) == flags) return type;
      return 0;
   }
};

Bench &bench()
{
   static Bench once;
   return once;
}

VkBufferCreateInfo bufferInfo(const VkDeviceSize size)
{
   auto info  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size  = size;
   info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
   return info;
}

// One resource made and unmade per call, the allocator's way or the plain way.
struct AllocatorBuffers {
   bool mapped;
   struct Resource { VkBuffer buffer; VmaAllocation allocation; };
   Resource make(const VkDeviceSize size)const
   {
      const VkBufferCreateInfo info = bufferInfo(size);
      VmaAllocationCreateInfo  where{};
      where.usage = VMA_MEMORY_USAGE_AUTO;
      where.flags = mapped ? VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT : 0;
      Resource resource{};
      if(vmaCreateBuffer(bench().allocator, &info, &where, &resource.buffer, &resource.allocation, nullptr) != VK_SUCCESS) std::abort();
      return resource;
   }
   void unmake(const Resource &resource)const { vmaDestroyBuffer(bench().allocator, resource.buffer, resource.allocation); }
};

struct PlainBuffers {
   bool mapped;
   struct Resource { VkBuffer buffer; VkDeviceMemory memory; };
   Resource make(const VkDeviceSize size)const
   {
      const VkDevice           device = bench().gpu.device;
      const VkBufferCreateInfo info   = bufferInfo(size);
      Resource                 resource{};
      vkCreateBuffer(device, &info, nullptr, &resource.buffer);
      VkMemoryRequirements requirements;
      vkGetBufferMemoryRequirements(device, resource.buffer, &requirements);
      auto allocate            = vkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
      allocate.allocationSize  = requirements.size;
      allocate.memoryTypeIndex = mapped ? bench().hostType : bench().deviceType;
      if(vkAllocateMemory(device, &allocate, nullptr, &resource.memory) != VK_SUCCESS) std::abort();
      vkBindBufferMemory(device, resource.buffer, resource.memory, 0);
      if(mapped)
      {
         void *pointer;
         vkMapMemory(device, resource.memory, 0, VK_WHOLE_SIZE, 0, &pointer);
      }
      return resource;
   }
   void unmake(const Resource &resource)const
   {
      vkDestroyBuffer(bench().gpu.device, resource.buffer, nullptr);
      vkFreeMemory(bench().gpu.device, resource.memory, nullptr);
   }
};

VkDeviceSize randomSize(std::mt19937 &random) { return 256u << (random() % 9); } // 256 B .. 64 KiB

// One buffer stays for the run, as in a running program, so the allocator's block is not freed
// and made again with every buffer.
template<class Way> void steady(benchmark::State &state)
{
   const Way          way{state.range(0) != 0};
   const VkDeviceSize size     = static_cast<VkDeviceSize>(state.range(1));
   const auto         resident = way.make(size);
   for(auto _ : state) way.unmake(way.make(size));
   way.unmake(resident);
   state.SetItemsProcessed(state.iterations());
}

// A thousand live buffers of mixed sizes; each step frees a random one and makes a new one.
template<class Way> void randomFrees(benchmark::State &state)
{
   const Way                               way{state.range(0) != 0};
   std::mt19937                            random(7);
   std::vector<typename Way::Resource>     live;
   for(int i = 0; i < 1000; ++i) live.push_back(way.make(randomSize(random)));
   for(auto _ : state)
   {
      typename Way::Resource &slot = live[random() % live.size()];
      way.unmake(slot);
      slot = way.make(randomSize(random));
   }
   for(const auto &resource : live) way.unmake(resource);
   state.SetItemsProcessed(state.iterations());
}

void steadyAllocator(benchmark::State &state) { steady<AllocatorBuffers>(state); }
void steadyPlain(benchmark::State &state) { steady<PlainBuffers>(state); }
void randomAllocator(benchmark::State &state) { randomFrees<AllocatorBuffers>(state); }
void randomPlain(benchmark::State &state) { randomFrees<PlainBuffers>(state); }

// Device allocations behind 10^4 buffers of 256 B to 64 KiB, mapped and device-local mixed; the
// plain way takes one each.
void deviceAllocationsFor10000Buffers(benchmark::State &state)
{
   std::mt19937 random(11);
   for(auto _ : state)
   {
      std::vector<AllocatorBuffers::Resource> live;
      for(int i = 0; i < 10000; ++i) live.push_back(AllocatorBuffers{i % 2 == 0}.make(randomSize(random)));
      std::vector<VmaBudget> heaps(VK_MAX_MEMORY_HEAPS);
      vmaGetHeapBudgets(bench().allocator, heaps.data());
      uint32_t blocks = 0;
      for(uint32_t heap = 0; heap < bench().gpu.memoryProperties.memoryHeapCount; ++heap) blocks += heaps[heap].statistics.blockCount;
      state.counters["device_allocations"]       = blocks;
      state.counters["plain_device_allocations"] = 10000;
      for(const auto &resource : live) AllocatorBuffers{}.unmake(resource);
   }
}

} // namespace

// Arguments: mapped host-visible (1) or device-local (0), then the buffer size in bytes.
BENCHMARK(steadyAllocator)->ArgsProduct({{1, 0}, {256, 4096, 65536}});
BENCHMARK(steadyPlain)->ArgsProduct({{1, 0}, {256, 4096, 65536}});
BENCHMARK(randomAllocator)->Arg(1)->Arg(0);
BENCHMARK(randomPlain)->Arg(1)->Arg(0);
BENCHMARK(deviceAllocationsFor10000Buffers)->Iterations(1);

BENCHMARK_MAIN();
