// The command-buffer begin and end hooks: the command epoch, the forgotten draw state, the blend
// trace and the debug frame clear. No device: the recorder stops every command it sees.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"

#include "LogLines.h"
#include "ScopeRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TG {
namespace {

using Fixture::ScopeRecorder;

// Feeds the hooks made-up handles and checks the process-wide state they leave behind. One test
// spoils the draw state before a begin, one reads the trace lines inside a child process, and one
// gives the debug clear a one-image swapchain under the recorder. The handles are plain numbers
// cast to Vulkan types, so they may be compared and printed but must not reach a driver. Because
// the globals outlive a test, the clear test empties the swapchain state again at its end.
VkCommandBuffer FakeCommandBuffer(UIntPtr handle) { return reinterpret_cast<VkCommandBuffer>(handle); }

TEST(CommandHooks, theEpochSkipsZeroAndABeginForgetsEveryPieceOfDrawState)
{
   // The largest 64-bit value: one more wraps to 0, which the begin must pass over, so the epoch
   // reads 1 and then 2 after the second begin.
   VkCommandEpoch = ~0ull;
   VkDrawState.pipeline = reinterpret_cast<VkPipeline>(UIntPtr(0x10));
   VkDrawState.viewport[0] = VkDrawState.viewport[1] = 3;
   VkDrawState.viewport[2] = VkDrawState.viewport[3] = 64;
   VkDrawState.depthBias = 2;
   VkDrawState.blendValid = true;
   VkDrawState.blend[0] = 0.5f;
   VkDrawState.blendSource = &VkDrawState;
   VkDrawState.set = reinterpret_cast<VkDescriptorSet>(UIntPtr(0x20));
   VkDrawState.setLayout = reinterpret_cast<VkDescriptorSetLayout>(UIntPtr(0x30));
   // Lowered so that the begin has to raise both flags itself.
   VkSlotTable.setDirty = VkSlotTable.offsetsDirty = false;

   VkCommandBegin();
   EXPECT_EQ(VkCommandEpoch, 1u);
   EXPECT_TRUE(VkCommandRecording);
   EXPECT_EQ(VkDrawState.pipeline, VK_NULL_HANDLE);
   EXPECT_EQ(VkDrawState.viewport[0], VkNoViewport);
   EXPECT_EQ(VkDrawState.viewport[1], VkNoViewport);
   EXPECT_EQ(VkDrawState.viewport[2], 0);
   EXPECT_EQ(VkDrawState.viewport[3], 0);
   EXPECT_EQ(VkDrawState.depthBias, VkNoViewport);
   EXPECT_FALSE(VkDrawState.blendValid);
   EXPECT_EQ(VkDrawState.set, VK_NULL_HANDLE);
   EXPECT_EQ(VkDrawState.setLayout, VK_NULL_HANDLE);
   EXPECT_TRUE(VkSlotTable.setDirty);
   EXPECT_TRUE(VkSlotTable.offsetsDirty);
   VkCommandBegin();
   EXPECT_EQ(VkCommandEpoch, 2u);

   VkRenderingActive = true;
   VkCommandEnd();
   EXPECT_FALSE(VkCommandRecording);
   EXPECT_FALSE(VkRenderingActive);
}

void BlendTraceChild()
{
   Fixture::LogLines log;
   VkCurrentCommandBuffer = FakeCommandBuffer(0xAB12);
   VkDrawState.blendValid = true;
   // This call finds the state valid, logs was_set=1 and leaves it invalid, which is why the
   // second call logs was_set=0.
   BlendTraceInvalidate();
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   BlendTraceInvalidate();
   const Bool ok = log.has("[BlendTrace] INVALIDATE cb=0xAB12 was_set=1") && log.has("[BlendTrace] INVALIDATE cb=0x0 was_set=0");
   std::_Exit(ok ? 0 : 1);
}

TEST(CommandHooks, theBlendTraceLogsEachInvalidation)
{
   // The threadsafe style starts the test binary afresh for the child, which inherits the variable
   // set on the next line.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_VK_BLEND_TRACE", "1", 1);
   EXPECT_EXIT(BlendTraceChild(), ::testing::ExitedWithCode(0), "");
   unsetenv("TG_VK_BLEND_TRACE");
}

TEST(CommandHooks, theDebugClearTouchesOnlyAnImageNotYetUsedThisFrame)
{
   ScopeRecorder recorded(false);
   VkSwapchainImages.setNum(1);
   VkSwapchainImages[0] = reinterpret_cast<VkImage>(UIntPtr(0x40));
   VkImageIndex = 0;
   VkCurrentCommandBuffer = FakeCommandBuffer(0xC0);
   VkSwapchainLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
   VkDebugClearFrame();
   EXPECT_TRUE(ScopeRecorder::clears.empty());
   EXPECT_TRUE(ScopeRecorder::barriers.empty());

   VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   VkDebugClearFrame();
   // One clear between two barriers: undefined to transfer destination, then on to general, the
   // layout the global must hold afterwards.
   ASSERT_EQ(ScopeRecorder::clears.size(), 1u);
   ASSERT_EQ(ScopeRecorder::barriers.size(), 2u);
   EXPECT_EQ(ScopeRecorder::barriers[0].images[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
   EXPECT_TRUE(ScopeRecorder::barriers[0].images[0].srcStageMask & VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
   EXPECT_EQ(ScopeRecorder::barriers[1].images[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_EQ(VkSwapchainLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));

   VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   VkSwapchainImages.del();
   VkImageIndex = -1;
}

} // namespace
} // namespace TG
