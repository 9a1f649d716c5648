#pragma once
// A frame command buffer for the tests that record into one: allocated from the test device's
// pool, begun and made the engine's current command buffer with its command-buffer begin; finish
// ends the open scope, flushes the target barriers, ends, submits and waits.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"

#include "GpuTestDevice.h"

#include <gtest/gtest.h>

namespace TG::Fixture {

struct FrameRecording {
   VkCommandBuffer cb = VK_NULL_HANDLE;

   void begin(const GpuTestDevice &gpu)
   {
      VkCommandBufferAllocateInfo alloc = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      alloc.commandPool = gpu.commandPool;
      alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      alloc.commandBufferCount = 1;
      ASSERT_EQ(vkAllocateCommandBuffers(gpu.device, &alloc, &cb), VK_SUCCESS);
      const VkCommandBufferBeginInfo begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
      ASSERT_EQ(vkBeginCommandBuffer(cb, &begin), VK_SUCCESS);
      VkCurrentCommandBuffer = cb;
      VkCommandBegin();
   }
   void finish(const GpuTestDevice &gpu)
   {
      if(!cb) return;
      VkEndRendering();
      VkFlushRenderTargetBarriers();
      VkCommandEnd();
      EXPECT_EQ(vkEndCommandBuffer(cb), VK_SUCCESS);
      VkSubmitInfo submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cb;
      EXPECT_EQ(vkQueueSubmit(gpu.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
      EXPECT_EQ(vkQueueWaitIdle(gpu.queue), VK_SUCCESS);
   }
};

} // namespace TG::Fixture
