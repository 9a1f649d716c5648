/*
 * Brackets the recording of a command buffer: the begin hook starts a new epoch and forgets the
 * cached draw state, and the end hook runs the graph's check before it drops the recording and
 * rendering flags. Both work on globals shared with other code, so they belong in pairs around the
 * recording. The debug clear stands apart and records into the current command buffer.
 */
#include "Graphics/Display/CommandHooks.h"

#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

namespace TG {

ULong VkCommandEpoch = 0;

Bool BlendTrace()
{
   static const Bool on = [] { CChar8 *const v = Platform::GetEnv("TG_VK_BLEND_TRACE"); return v && TextToInt(v) != 0; }();
   return on;
}

void VkCommandBegin()
{
   // On a wrap the increment gives 0, which is replaced by 1.
   if(!++VkCommandEpoch) VkCommandEpoch = 1;
   VkRGCommandBegin();
   VkCommandRecording = true;
   BlendTraceInvalidate();
}

void VkCommandEnd()
{
   VkRGCommandEnd();
   VkCommandRecording = false;
   VkRenderingActive = false;
}

void BlendTraceInvalidate()
{
   // Logged before the reset below, which clears the blendValid that was_set reports.
   if(BlendTrace())
      LogLine(Str("[BlendTrace] INVALIDATE cb=0x") + VkHandleHex(ULong(UIntPtr(VkCurrentCommandBuffer))) + " was_set=" + (VkDrawState.blendValid ? "1" : "0"));
   VkDrawState = VkDrawStateRecord{};
   VkSlotTable.offsetsDirty = true;
   VkSlotTable.setDirty = true;
}

// Leaves the image general with that as its tracked layout; the frame's first scope moves it on.
void VkDebugClearFrame()
{
   if(VkSwapchainLayout != VK_IMAGE_LAYOUT_UNDEFINED || !VkCurrentCommandBuffer) return;
   // The index starts at -1, before an image has been acquired.
   if(VkImageIndex < 0 || VkImageIndex >= VkSwapchainImages.elms()) return;
   const VkImage image = VkSwapchainImages[VkImageIndex];
   // Coming from undefined, the old contents may be dropped; the clear overwrites them anyway.
   VkTransitionImageLayout(VkCurrentCommandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
   const VkClearColorValue color{{0.39f, 0.58f, 0.93f, 1.0f}};
   const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
   vkCmdClearColorImage(VkCurrentCommandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
   VkTransitionImageLayout(VkCurrentCommandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_ASPECT_COLOR_BIT, 0);
   VkSwapchainLayout = VK_IMAGE_LAYOUT_GENERAL;
}

} // namespace TG
