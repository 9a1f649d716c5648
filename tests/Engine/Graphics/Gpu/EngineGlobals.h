#pragma once
// The engine's device globals over a ready test device, for the GPU resource tests and benchmarks:
// the memory allocator (its device entry points looked up through deviceProcs), instance, devices,
// queue and families, and the frame and transfer command pools with their command buffers; and
// their release, staging buffers included.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Staging.h"

#include "GpuTestDevice.h"

namespace TG::Fixture {

inline VkCommandPool EngineCommandPool(const GpuTestDevice &gpu, VkCommandBuffer (&buffers)[VkCommandBuffersPerPool])
{
   VkCommandPoolCreateInfo info = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
   info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
   info.queueFamilyIndex = gpu.queueFamily;
   VkCommandPool pool = VK_NULL_HANDLE;
   if(vkCreateCommandPool(gpu.device, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
   VkCommandBufferAllocateInfo alloc = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   alloc.commandPool = pool;
   alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   alloc.commandBufferCount = VkCommandBuffersPerPool;
   if(vkAllocateCommandBuffers(gpu.device, &alloc, buffers) == VK_SUCCESS) return pool;
   vkDestroyCommandPool(gpu.device, pool, nullptr);
   return VK_NULL_HANDLE;
}

// flags: the allocator's (VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT for buffers reached by address).
inline bool AdoptTestDevice(const GpuTestDevice &gpu, PFN_vkGetDeviceProcAddr deviceProcs, VmaAllocatorCreateFlags flags = 0) // false when something could not be made
{
   const VmaVulkanFunctions functions{gpu.getInstanceProcAddr, deviceProcs};
   VmaAllocatorCreateInfo info{};
   info.physicalDevice = gpu.physicalDevice;
   info.device = gpu.device;
   info.instance = gpu.instance;
   info.pVulkanFunctions = &functions;
   info.vulkanApiVersion = VK_API_VERSION_1_3;
   info.flags = flags;
   if(vmaCreateAllocator(&info, &VkAllocator) != VK_SUCCESS) return false;
   VkInstanceHandle = gpu.instance;
   VkPhysicalDeviceHandle = gpu.physicalDevice;
   VkLogicalDevice = gpu.device;
   VkGraphicsQueue = gpu.queue;
   VkGraphicsFamily = VkPresentFamily = VkComputeFamily = Int(gpu.queueFamily);
   VkFrameCommandPool = EngineCommandPool(gpu, VkFrameCommandBuffers);
   VkTransferCommandPool = EngineCommandPool(gpu, VkTransferCommandBuffers);
   VkResetDeviceState();                   // as a new device: a display deleted before leaves it shutting down
   return VkFrameCommandPool && VkTransferCommandPool;
}

inline void ReleaseTestDevice()
{
   if(!VkLogicalDevice) return;
   vkDeviceWaitIdle(VkLogicalDevice);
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
}

} // namespace TG::Fixture
