#pragma once
// Dynamic-rendering scopes on the renderer's targets and the barriers that follow them. A scope's
// begin ends the open one, flushes the pending barriers, moves each attachment into its attachment
// layout and clears the swapchain image on its first use in the frame; its end returns every target
// to its resting layout and queues one barrier per image, recorded together by the next flush.
// Everything here belongs to the thread recording the frame, under GpuLock.
#include "Memory/Memt.h"
#include "Misc/Base.h"

#include <volk.h>

struct VmaAllocation_T;

namespace TG {

struct ImageRT;

struct VkScopeAttachment {
   ImageRT    *target;                     // null for the swapchain image
   VkImage     image;
   VkImageView view;
   Int         width, height;
   UInt        aspect;                     // 1 colour, 2 depth, 6 depth and stencil
   UInt        layout;                     // during the scope
   UInt        resting;                    // after it
   VmaAllocation_T *allocation = nullptr;  // with image and extent: the identity the render graph tracks it by
};

struct VkRTBarrier {
   ULong image;                            // VkImage
   UInt  aspect, oldLayout, newLayout;
};

extern Memt<VkScopeAttachment, 5> VkRenderingScope;    // the open scope's attachments
extern Memt<VkRTBarrier, 8>       VkPendingRTBarriers; // queued by scope ends, recorded by the next flush
extern Bool VkRenderingActive;             // a scope is open
extern Bool VkCommandRecording;            // a frame command buffer is recording
extern UInt VkSwapchainLayout;             // tracked layout of every swapchain image; undefined at each frame begin
extern Int  VkRenderExtent[2];             // the open scope's render area: width, height
extern Bool VkDepthClearPending;           // the next scope clears its depth to 0 and its stencil to VkDepthClearStencil
extern Byte VkDepthClearStencil;

void VkBeginRendering           (ImageRT *const color[4], ImageRT *depth); // nothing without a frame; no scope without a drawable target
void VkEndRendering             ();        // nothing unless a scope is open in a recording command buffer
void VkFlushRenderTargetBarriers();        // the pending barriers as one barrier command

} // namespace TG
