/*
 * Defines the per-slot frame state and finds each slot's command buffers at fixed offsets in one
 * shared array.
 */
#include "Graphics/Display/FrameSlots.h"

#include "Graphics/Display/Device.h"

namespace TG {

VkFrameSlotState VkFrameSlotStates[2];
VkCommandBuffer  VkCurrentCommandBuffer = VK_NULL_HANDLE;

VkCommandBuffer VkSlotFrameCommandBuffer (Int slot) { return VkFrameCommandBuffers[VkSlotCommandBuffers * slot]; }
VkCommandBuffer VkSlotUploadCommandBuffer(Int slot) { return VkFrameCommandBuffers[VkSlotCommandBuffers * slot + 1]; }
// For slot 1 this is index 10 * 1 + 2 = 12.
VkCommandBuffer VkSlotRestCommandBuffer  (Int slot) { return VkFrameCommandBuffers[VkSlotCommandBuffers * slot + 2]; }

} // namespace TG
