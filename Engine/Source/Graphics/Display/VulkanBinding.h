#pragma once
// Draw-time binding: what the next draw or dispatch binds (VkSlotTable) and what the command
// buffer already has bound (VkDrawState). Both belong to the recording thread, under GpuLock.
// A new command buffer has nothing bound, so its begin forgets the draw state (BlendTraceInvalidate).
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <atomic>
#include <volk.h>

namespace TG {

constexpr VkDeviceSize VkSlotNotGiven = ~VkDeviceSize(0); // a slot's offset or range when none was given

struct VkBufferSlot {                      // one of bindings 0..63
   VkBuffer     buffer = VK_NULL_HANDLE;   // 0 or all ones: empty
   VkDeviceSize offset = VkSlotNotGiven;
   VkDeviceSize range  = VkSlotNotGiven;
};

struct VkSlotTableRecord {
   VkBufferSlot buffers[64];
   ULong        pinned       = 0;          // slots whose owner binds its own buffer: shader buffers leave them alone
   Bool         setDirty     = true;       // a buffer handle or range or an image slot changed since the last set was written
   Bool         offsetsDirty = true;       // only a buffer offset changed
};
extern VkSlotTableRecord VkSlotTable;

constexpr Int VkNoViewport = Int(0x80000000u); // viewport x and y, and the depth-bias mode, when none is cached

struct VkDrawStateRecord {
   VkPipeline            pipeline  = VK_NULL_HANDLE; // last bound
   Int                   viewport[4] = {VkNoViewport, VkNoViewport, 0, 0}; // x, y, width, height; width 0: none cached
   Int                   depthBias = VkNoViewport; // last depth-bias mode
   Bool                  blendValid = false; // the blend-constant cache holds what the command buffer has
   Flt                   blend[4] = {};
   CPtr                  blendSource = nullptr; // identity of the blend constants' source
   VkDescriptorSet       set       = VK_NULL_HANDLE; // last written descriptor set
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE; // the layout it was written for
};
extern VkDrawStateRecord VkDrawState;

extern Bool               VkDescriptorBindingEnabled; // cleared when a set cannot be allocated; set again at every frame begin
extern Bool               VkDepthReadOnlyPass;        // the open scope holds its depth target read-only, so shaders may sample it
extern std::atomic<ULong> VkSkippedDraws, VkSkippedDispatches;

Str VkHandleHex(ULong handle);             // upper-case hex without leading zeros, "0" for none

} // namespace TG
