// The fake device itself: distinct handles, recorded create infos, host memory behind the allocator
// and the engine's buffers, failures on request, what was never destroyed, and everything put back.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"

#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

using Fixture::FakeDevice;

// The checks run in two stages: inside the inner block the fake stands in for the Vulkan device,
// and after the block its destructor must have undone that. Both buffers are created and destroyed
// through the engine's own functions, so the calls go the same way as in engine code.
TEST(FakeDevice, engineBuffersLiveInHostMemoryWithDistinctHandlesAndAddresses)
{
   // Saved rather than assumed null, so the closing comparison holds whatever handle was set
   // before this test ran.
   const VkDevice before = VkLogicalDevice;
   {
      FakeDevice device({.meshShader = true, .rayTracing = true});
      // bufferDeviceAddress is expected on although the initializer doesn't name it, while
      // shaderInt64Atomics, equally unnamed, must be off.
      EXPECT_TRUE(VkDeviceCaps.meshShader && VkDeviceCaps.rayTracing && VkDeviceCaps.bufferDeviceAddress);
      EXPECT_FALSE(VkDeviceCaps.shaderInt64Atomics);
      VkGpuBuffer *a = VkCreateBuffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true, nullptr, "fake a");
      // The trailing 10 is the length of the initial data, not of the buffer: 10 of the 96 bytes
      // are filled, and the literal's terminator is left out.
      VkGpuBuffer *b = VkCreateBuffer(96, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, "0123456789", "fake b", 10);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_NE(a->buffer, b->buffer);
      ASSERT_NE(a->mapped, nullptr);
      std::memset(a->mapped, 0x7E, 4096);   // the whole mapping is writable host memory
      EXPECT_EQ(std::memcmp(b->mapped, "0123456789", 10), 0);
      // The record is looked up by the key of the handle; at() throws if the creation was not
      // recorded, which fails the test.
      EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(a->buffer)).size, 4096u);
      VkBufferDeviceAddressInfo info = VkInfo<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
      info.buffer = a->buffer;
      const VkDeviceAddress first = vkGetBufferDeviceAddress(VkLogicalDevice, &info);
      // The same info struct is reused, so the first address has to be fetched before the buffer
      // is swapped.
      info.buffer = b->buffer;
      EXPECT_NE(first, 0u);
      EXPECT_NE(first, vkGetBufferDeviceAddress(VkLogicalDevice, &info));
      EXPECT_EQ(device.calls->count("vkCreateBuffer"), 2);
      EXPECT_EQ(device.calls->count("vkGetBufferDeviceAddress"), 2);

      VkCommandBuffer commands = VK_NULL_HANDLE;  // recorded into by the code under test: only counted
      VkCommandBufferAllocateInfo alloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      alloc.commandBufferCount = 1;
      ASSERT_EQ(vkAllocateCommandBuffers(VkLogicalDevice, &alloc, &commands), VK_SUCCESS);
      vkCmdDispatch(commands, 4, 1, 1);
      EXPECT_EQ(device.calls->count("vkCmdDispatch"), 1);

      // Two entries, one for each buffer: the command buffer allocated above is not listed as
      // live. The assert also guards the [0] below, since it leaves the test if the size is wrong.
      ASSERT_EQ(FakeDevice::live().size(), 2u);
      // rfind with position 0 is a prefix test: it gives 0 if the text starts with "VkBuffer #"
      // and npos otherwise.
      EXPECT_EQ(FakeDevice::live()[0].rfind("VkBuffer #", 0), 0u);
      VkDestroyBuffer(a);
      VkDestroyBuffer(b);
      EXPECT_TRUE(FakeDevice::live().empty());
   }
   // The fake's destructor has run by here. The object table is static and outlives the instance,
   // so leftovers would leak into the next test.
   EXPECT_EQ(VkLogicalDevice, before);
   EXPECT_FALSE(VkDeviceCaps.meshShader);
   EXPECT_TRUE(FakeDevice::objects.empty());
}

TEST(FakeDevice, theNthCallOfANameFailsOnceAndSetsGoWithTheirPool)
{
   FakeDevice device;
   VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4};
   VkDescriptorPoolCreateInfo info = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
   info.maxSets = 2;
   info.poolSizeCount = 1;
   info.pPoolSizes = &size;
   VkDescriptorPool pools[3] = {};
   // Armed before the first creation, so calls 1, 2 and 3 give success, failure, success. The
   // failed call leaves a null handle but still counts, hence the 3 below.
   device.calls->failNth("vkCreateDescriptorPool", 2);
   EXPECT_EQ(vkCreateDescriptorPool(VkLogicalDevice, &info, nullptr, &pools[0]), VK_SUCCESS);
   EXPECT_EQ(vkCreateDescriptorPool(VkLogicalDevice, &info, nullptr, &pools[1]), VK_ERROR_OUT_OF_DEVICE_MEMORY);
   EXPECT_EQ(vkCreateDescriptorPool(VkLogicalDevice, &info, nullptr, &pools[2]), VK_SUCCESS);
   EXPECT_EQ(pools[1], VK_NULL_HANDLE);
   EXPECT_EQ(device.calls->count("vkCreateDescriptorPool"), 3);
   EXPECT_EQ(FakeDevice::pools.at(FakeDevice::key(pools[2])).maxSets, 2u);

   VkDescriptorSetLayoutCreateInfo layoutInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   VkDescriptorSetLayout layout = VK_NULL_HANDLE;
   ASSERT_EQ(vkCreateDescriptorSetLayout(VkLogicalDevice, &layoutInfo, nullptr, &layout), VK_SUCCESS);
   const VkDescriptorSetLayout layouts[3] = {layout, layout, layout};
   VkDescriptorSetAllocateInfo alloc = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
   alloc.descriptorPool = pools[0];
   alloc.descriptorSetCount = 3;
   alloc.pSetLayouts = layouts;
   VkDescriptorSet sets[3] = {};
   // Three sets against maxSets 2 must fail as a whole. The request for two that follows then fits
   // exactly, which shows that the failure used up no room in the pool.
   EXPECT_EQ(vkAllocateDescriptorSets(VkLogicalDevice, &alloc, sets), VK_ERROR_OUT_OF_POOL_MEMORY) << "beyond maxSets";
   alloc.descriptorSetCount = 2;
   ASSERT_EQ(vkAllocateDescriptorSets(VkLogicalDevice, &alloc, sets), VK_SUCCESS);
   EXPECT_NE(sets[0], sets[1]);
   // Freeing single sets needs VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT, which info.flags
   // was not given. The refused call must leave both sets recorded.
   EXPECT_EQ(vkFreeDescriptorSets(VkLogicalDevice, pools[0], 1, sets), VK_ERROR_UNKNOWN) << "the pool was not made freeable";
   EXPECT_EQ(FakeDevice::sets.size(), 2u);
   // Destroying the pool is what releases its two sets; they need no call of their own.
   vkDestroyDescriptorPool(VkLogicalDevice, pools[0], nullptr);
   EXPECT_TRUE(FakeDevice::sets.empty());
   // What remains is pools[2] and the layout: pools[1] was not created and pools[0] is gone.
   ASSERT_EQ(FakeDevice::live().size(), 2u) << "one pool and the layout were never destroyed";
   vkDestroyDescriptorPool(VkLogicalDevice, pools[2], nullptr);
   vkDestroyDescriptorSetLayout(VkLogicalDevice, layout, nullptr);
   EXPECT_TRUE(FakeDevice::live().empty());
}

} // namespace
} // namespace TG
