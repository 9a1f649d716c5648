// The shared GPU fixture itself: a clean run passes, and a validation error fails the test that
// caused it (the disabled case is run on its own by CMake, which expects it to fail).
#include "GpuTestDevice.h"

TEST_F(GpuTest, cleanSubmitLeavesTheValidationLogEmpty)
{
   EXPECT_EQ(gpu.properties.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);
   EXPECT_GE(gpu.properties.apiVersion, VK_API_VERSION_1_3);
   EXPECT_TRUE(gpu.submitOnce([](VkCommandBuffer) {}));
}

TEST_F(GpuTest, DISABLED_invalidCallFailsTheTest)
{
   auto info = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size  = 0; // invalid: a buffer has at least one byte
   info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
   VkBuffer buffer = VK_NULL_HANDLE;
   if(vkCreateBuffer(gpu.device, &info, nullptr, &buffer) == VK_SUCCESS) vkDestroyBuffer(gpu.device, buffer, nullptr);
}
