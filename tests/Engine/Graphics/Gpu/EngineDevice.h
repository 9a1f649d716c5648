/*
 * Runs engine GPU code on a real test device while noting what the memory allocator destroys.
 * SetUp passes DestroyLog::Get to AdoptTestDevice as the device lookup, so the allocator resolves
 * its buffer and image destroy functions to the logging ones and the rest to the driver. The log
 * is static and therefore shared by the tests of a process; each SetUp clears it. EngineFrame
 * builds on this by opening a frame, and has to close it before the allocator and device are
 * released.
 */
#pragma once
// The engine's device globals over the shared lavapipe test device, with a memory allocator whose
// buffer and image destruction is recorded (in call order, by handle) before it goes to the driver,
// and the frame and transfer command pools of the graphics family.
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"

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
   // The handle is logged before the driver call, so the order in the log is the order in which
   // destruction was asked for. realBuffer must be filled by then.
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
      // A fatal assertion in the base SetUp returns only from that function, so its failure has to
      // be checked here before gpu is used.
      if(HasFatalFailure()) return;
      // The real pointers are needed before AdoptTestDevice: making the allocator calls Get, which
      // forwards other names through realGet.
      DestroyLog::realGet = gpu.getDeviceProcAddr;
      DestroyLog::realBuffer = reinterpret_cast<PFN_vkDestroyBuffer>(gpu.getDeviceProcAddr(gpu.device, "vkDestroyBuffer"));
      DestroyLog::realImage = reinterpret_cast<PFN_vkDestroyImage>(gpu.getDeviceProcAddr(gpu.device, "vkDestroyImage"));
      DestroyLog::handles.clear();
      ASSERT_TRUE(AdoptTestDevice(gpu, &DestroyLog::Get));
   }
   void TearDown() override
   {
      // The allocator and command pools belong to the device, so they go while GpuTest still keeps
      // it alive.
      ReleaseTestDevice();
      GpuTest::TearDown();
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
      // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
      // returning void.
      EXPECT_EQ(vmaCreateBuffer(VkAllocator, &info, &memory, &b->buffer, &b->allocation, nullptr), VK_SUCCESS);
      b->size = 256;
      b->usage = info.usage;
      VkResourceTracker.addBuffer(b->buffer, origin, b, b->allocation);
      return b;
   }

   // The view is made directly on the device, and view destruction is not among the intercepted
   // names, so the log shows the image handle alone.
   struct Image { VkImage image; VmaAllocation allocation; VkImageView view; };
   Image image(CChar8 *origin = "test", VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT)
   {
      VkImageCreateInfo info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType = VK_IMAGE_TYPE_2D;
      info.format = VK_FORMAT_R8G8B8A8_UNORM;
      info.extent = {4, 4, 1};
      info.mipLevels = info.arrayLayers = 1;
      info.samples = VK_SAMPLE_COUNT_1_BIT;
      info.usage = usage;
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

// A frame opened by hand over the device: slot 0's frame command buffer begun as the current one, a
// swapchain that is only looked at, and the slots' deferred destructions run before the device goes.
class EngineFrame : public EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      // The value 1 only makes the handle non-null; TearDown clears it before anything is
      // released.
      VkSwapchainHandle = reinterpret_cast<VkSwapchainKHR>(uintptr_t(1));
      VkFrameSlot = 0;
      VkCurrentCommandBuffer = VkSlotFrameCommandBuffer(0);
      const VkCommandBufferBeginInfo begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
      ASSERT_EQ(vkBeginCommandBuffer(VkCurrentCommandBuffer, &begin), VK_SUCCESS);
   }
   void TearDown() override
   {
      VkSwapchainHandle = VK_NULL_HANDLE;
      // Both slots are retired, although only slot 0 was opened, while the allocator that deferred
      // destructions need still exists.
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      EngineDevice::TearDown();
   }
};

// The same conversion as in DestroyLog, so a result can be compared directly with the logged
// handles.
template<typename H> uint64_t HandleOf(H h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

} // namespace TG::Fixture
