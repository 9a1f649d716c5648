#pragma once
// The engine's device globals over the shared lavapipe test device, with a memory allocator whose
// buffer and image destruction is recorded (in call order, by handle) before it goes to the driver,
// and the frame and transfer command pools of the graphics family.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"

#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace TG::Fixture {

struct DestroyLog {
   static inline std::vector<uint64_t> handles;
   static inline PFN_vkDestroyBuffer    realBuffer = nullptr;
   static inline PFN_vkDestroyImage     realImage  = nullptr;
   static inline PFN_vkGetDeviceProcAddr realGet   = nullptr;
   static void VKAPI_CALL Buffer(VkDevice d, VkBuffer b, const VkAllocationCallbacks *a) { handles.push_back(uint64_t(reinterpret_cast<uintptr_t>(b))); realBuffer(d, b, a); }
   static void VKAPI_CALL Image (VkDevice d, VkImage  i, const VkAllocationCallbacks *a) { handles.push_back(uint64_t(reinterpret_cast<uintptr_t>(i))); realImage(d, i, a); }
   static PFN_vkVoidFunction VKAPI_CALL Get(VkDevice d, const char *name)
   {
      if(!std::strcmp(name, "vkDestroyBuffer")) return reinterpret_cast<PFN_vkVoidFunction>(&Buffer);
      if(!std::strcmp(name, "vkDestroyImage")) return reinterpret_cast<PFN_vkVoidFunction>(&Image);
      return realGet(d, name);
   }
};

class EngineDevice : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      if(HasFatalFailure()) return;
      DestroyLog::realGet = gpu.getDeviceProcAddr;
      DestroyLog::realBuffer = reinterpret_cast<PFN_vkDestroyBuffer>(gpu.getDeviceProcAddr(gpu.device, "vkDestroyBuffer"));
      DestroyLog::realImage = reinterpret_cast<PFN_vkDestroyImage>(gpu.getDeviceProcAddr(gpu.device, "vkDestroyImage"));
      DestroyLog::handles.clear();
      const VmaVulkanFunctions functions{gpu.getInstanceProcAddr, &DestroyLog::Get};
      VmaAllocatorCreateInfo info{};
      info.physicalDevice = gpu.physicalDevice;
      info.device = gpu.device;
      info.instance = gpu.instance;
      info.pVulkanFunctions = &functions;
      info.vulkanApiVersion = VK_API_VERSION_1_3;
      ASSERT_EQ(vmaCreateAllocator(&info, &VkAllocator), VK_SUCCESS);
      VkInstanceHandle = gpu.instance;
      VkPhysicalDeviceHandle = gpu.physicalDevice;
      VkLogicalDevice = gpu.device;
      VkGraphicsQueue = gpu.queue;
      VkGraphicsFamily = VkPresentFamily = VkComputeFamily = Int(gpu.queueFamily);
      VkFrameCommandPool = commandPool(VkFrameCommandBuffers);
      VkTransferCommandPool = commandPool(VkTransferCommandBuffers);
   }
   void TearDown() override
   {
      if(VkLogicalDevice) vkDeviceWaitIdle(VkLogicalDevice);
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkReleaseStagingBuffers();
      for(VkCommandPool *pool : {&VkFrameCommandPool, &VkTransferCommandPool})
      {
         if(*pool) vkDestroyCommandPool(VkLogicalDevice, *pool, nullptr);
         *pool = VK_NULL_HANDLE;
      }
      for(Int i = 0; i < VkCommandBuffersPerPool; i++) VkFrameCommandBuffers[i] = VkTransferCommandBuffers[i] = VK_NULL_HANDLE;
      if(VkAllocator) vmaDestroyAllocator(VkAllocator);
      VkAllocator = nullptr;
      VkLogicalDevice = VK_NULL_HANDLE;
      VkPhysicalDeviceHandle = VK_NULL_HANDLE;
      VkInstanceHandle = VK_NULL_HANDLE;
      VkGraphicsQueue = VK_NULL_HANDLE;
      GpuTest::TearDown();
   }

   VkCommandPool commandPool(VkCommandBuffer (&buffers)[VkCommandBuffersPerPool])
   {
      VkCommandPoolCreateInfo info = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
      info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
      info.queueFamilyIndex = gpu.queueFamily;
      VkCommandPool pool = VK_NULL_HANDLE;
      EXPECT_EQ(vkCreateCommandPool(VkLogicalDevice, &info, nullptr, &pool), VK_SUCCESS);
      VkCommandBufferAllocateInfo alloc = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      alloc.commandPool = pool;
      alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      alloc.commandBufferCount = VkCommandBuffersPerPool;
      EXPECT_EQ(vkAllocateCommandBuffers(VkLogicalDevice, &alloc, buffers), VK_SUCCESS);
      return pool;
   }

   // A tracked buffer as buffer creation makes one.
   VkGpuBuffer *buffer(CChar8 *origin = "test")
   {
      VkBufferCreateInfo info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      info.size = 256;
      info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      auto *b = new VkGpuBuffer;
      EXPECT_EQ(vmaCreateBuffer(VkAllocator, &info, &memory, &b->buffer, &b->allocation, nullptr), VK_SUCCESS);
      b->size = 256;
      b->usage = info.usage;
      VkResourceTracker.addBuffer(b->buffer, origin, b, b->allocation);
      return b;
   }

   struct Image { VkImage image; VmaAllocation allocation; VkImageView view; };
   Image image(CChar8 *origin = "test")
   {
      VkImageCreateInfo info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType = VK_IMAGE_TYPE_2D;
      info.format = VK_FORMAT_R8G8B8A8_UNORM;
      info.extent = {4, 4, 1};
      info.mipLevels = info.arrayLayers = 1;
      info.samples = VK_SAMPLE_COUNT_1_BIT;
      info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      Image out{};
      EXPECT_EQ(vmaCreateImage(VkAllocator, &info, &memory, &out.image, &out.allocation, nullptr), VK_SUCCESS);
      VkImageViewCreateInfo view = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      view.image = out.image;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = info.format;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      EXPECT_EQ(vkCreateImageView(VkLogicalDevice, &view, nullptr, &out.view), VK_SUCCESS);
      VkResourceTracker.addImage(out.image, origin);
      return out;
   }

   VkSampler sampler()
   {
      const VkSamplerCreateInfo info = vkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
      VkSampler s = VK_NULL_HANDLE;
      EXPECT_EQ(vkCreateSampler(VkLogicalDevice, &info, nullptr, &s), VK_SUCCESS);
      return s;
   }
};

template<typename H> uint64_t HandleOf(H h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

} // namespace TG::Fixture
