#pragma once
// The GPU tests' one Vulkan set-up: Mesa's lavapipe with the Khronos validation layer, whose
// messages go to a file that is checked after every test. Link TGVolk and tests/GpuTestDevice.cpp.
//
// Layer 1, the environment every GPU test needs (tests that make their own device, such as the
// display's, need only this):
//   GpuTestEnv::use()            picks lavapipe's driver and turns validation on through the
//                                loader's environment, and from then on fails each test whose run
//                                added an error or a warning to the validation log; call it before
//                                the first Vulkan call of the process (idempotent)
//   GpuTestEnv::useLavapipe()    only picks lavapipe's driver: no validation (the benchmarks)
//   GpuTestEnv::validationLog()  the log file's path
//   GpuTestEnv::logSince(offset) what the log holds beyond a byte offset, for a test's own checks
//
// Layer 2, a ready device for library tests (GpuTestEnv::use() is called by create()):
//   GpuTestDevice                instance (API 1.3), lavapipe's physical device, a device with one
//                                queue of a graphics-and-compute family, a command pool, and the
//                                loader's two get-proc-address functions; volk's globals are loaded
//                                for this instance and device
//   GpuTestDevice::create()      success, or a failure that names the step (ASSERT_TRUE it);
//                                create(false), in a process that never turned validation on,
//                                leaves it off, for measurements
//   GpuTestDevice::submitOnce(f) records f into a one-time command buffer, submits it and waits
//   GpuTestDevice::destroy()     waits idle, destroys the pool, device and instance (the layer
//                                reports what the test left alive as errors); also the destructor
//   GpuTest                      a test fixture with a created `gpu`, destroyed in TearDown
//
// vkInfo<T>(sType)               a zeroed Vulkan record with its structure type set
// vkImageLayout(...)             a transfer-stage barrier moving a whole one-mip colour image
//                                between layouts
#include <volk.h>

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

template<class T> T vkInfo(const VkStructureType type)
{
   T info{};
   info.sType = type;
   return info;
}

inline void vkImageLayout(const VkCommandBuffer commands, const VkImage image, const VkImageLayout from, const VkImageLayout to,
                          const VkAccessFlags srcAccess, const VkAccessFlags dstAccess)
{
   auto barrier                = vkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
   barrier.srcAccessMask       = srcAccess;
   barrier.dstAccessMask       = dstAccess;
   barrier.oldLayout           = from;
   barrier.newLayout           = to;
   barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   barrier.image               = image;
   barrier.subresourceRange    = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
   vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

struct GpuTestEnv {
   static void        use          ();                        // lavapipe + validation to the log, checked per test
   static void        useLavapipe  ();                        // lavapipe only
   static std::string validationLog();                        // path of the log file
   static std::string logSince     (std::uintmax_t offset);   // log text beyond offset (bytes)
   static std::uintmax_t logSize   ();                        // current size of the log in bytes
};

struct GpuTestDevice {
   VkInstance                       instance            = VK_NULL_HANDLE;
   VkPhysicalDevice                 physicalDevice      = VK_NULL_HANDLE;
   VkDevice                         device              = VK_NULL_HANDLE;
   uint32_t                         queueFamily         = 0;
   VkQueue                          queue               = VK_NULL_HANDLE;
   VkCommandPool                    commandPool         = VK_NULL_HANDLE;
   PFN_vkGetInstanceProcAddr        getInstanceProcAddr = nullptr;
   PFN_vkGetDeviceProcAddr          getDeviceProcAddr   = nullptr;
   VkPhysicalDeviceProperties       properties{};
   VkPhysicalDeviceMemoryProperties memoryProperties{};

   testing::AssertionResult create    (bool validated = true);                          // bufferDeviceAddress, synchronization2, dynamicRendering on
   testing::AssertionResult submitOnce(const std::function<void(VkCommandBuffer)> &record); // waits for completion
   void                     destroy   ();                                               // safe to call twice

   GpuTestDevice() = default;
   GpuTestDevice(const GpuTestDevice &) = delete;
   GpuTestDevice &operator=(const GpuTestDevice &) = delete;
  ~GpuTestDevice() { destroy(); }
};

class GpuTest : public testing::Test {
protected:
   GpuTestDevice gpu;
   void SetUp   () override { ASSERT_TRUE(gpu.create()); }
   void TearDown() override { gpu.destroy(); }
};
