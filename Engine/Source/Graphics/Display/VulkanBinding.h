#pragma once
// Draw-time binding: what the next draw or dispatch binds (VkSlotTable) and what the command
// buffer already has bound (VkDrawState). Both belong to the recording thread, under GpuLock.
// A new command buffer has nothing bound, so its begin forgets the draw state (BlendTraceInvalidate).
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <atomic>
#include <volk.h>

struct VmaAllocation_T;

namespace TG {

struct Image;
struct Shader;

extern Shader *VkCurrentShader;            // whose buffers were last committed: the shader of the next draw

constexpr VkDeviceSize VkSlotNotGiven = ~VkDeviceSize(0); // a slot's offset or range when none was given

struct VkBufferSlot {                      // one of bindings 0..63
   VkBuffer     buffer = VK_NULL_HANDLE;   // 0 or all ones: empty
   VkDeviceSize offset = VkSlotNotGiven;
   VkDeviceSize range  = VkSlotNotGiven;
};

struct VkImageSlot {                       // one of the shader's image indices 0..31, bound at 64 + index
   VkImageView      view       = VK_NULL_HANDLE; // the image's sampled view; null: empty
   const Image     *image      = nullptr;
   VkImage          vkImage    = VK_NULL_HANDLE; // with allocation and size: the exact storage
   VmaAllocation_T *allocation = nullptr;
   Int              w = 0, h = 0;          // hardware size
   Bool             cube  = false;         // cube modes
   Bool             depth = false;         // a depth format
};

struct VkSlotTableRecord {
   VkBufferSlot buffers[64];
   VkImageSlot  images[32];
   ULong        pinned       = 0;          // slots whose owner binds its own buffer: shader buffers leave them alone
   Bool         setDirty     = true;       // a buffer handle or range or an image slot changed since the last set was written
   Bool         offsetsDirty = true;       // only a buffer offset changed
};
extern VkSlotTableRecord VkSlotTable;

constexpr Int VkNoViewport = Int(0x80000000u); // viewport x and y, and the depth-bias mode, when none is cached

struct VkDrawStateRecord {
   VkPipeline            pipeline  = VK_NULL_HANDLE; // last bound
   Int                   viewport[4] = {VkNoViewport, VkNoViewport, 0, 0}; // x, y, width, height; width 0: none cached
   Int                   scissor [4] = {VkNoViewport, VkNoViewport, 0, 0}; // x, y, width, height last sent; x VkNoViewport: none
   Int                   depthBias = VkNoViewport; // last depth-bias mode
   Bool                  blendValid = false; // the blend-constant cache holds what the command buffer has
   Flt                   blend[4] = {};
   CPtr                  blendSource = nullptr; // identity of the blend constants' source
   VkDescriptorSet       set       = VK_NULL_HANDLE; // last written descriptor set
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE; // the layout it was written for
};
extern VkDrawStateRecord VkDrawState;

// The display's render state as a draw reads it: the pipeline key's state bytes and the blend
// constants. The main thread's display state owns these values (VkRenderState is its record); the
// draws only read them. The viewport and the clip are the display state's own.
struct VkRenderStateRecord {
   Byte blend = 0, depthCompare = 0, depthBias = 0; // modes: alpha mode, depth function, depth-bias preset
   Byte topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
   Byte depthTest = 0, depthWrite = 0, depthClip = 1, cullBack = 0, wire = 0, frontFace = 0, reserved = 0, spec60 = 0;
   UInt vtxFormat = 0;                     // id of the current vertex declaration's layout, 0 for none
   Flt  blendConstants[4] = {};
   CPtr blendSource = nullptr;             // identity of their source
};
extern VkRenderStateRecord &VkRenderState; // DisplayStates[0].render

struct VkDescSetCacheClass {               // no path fills it: removal finds nothing
   void remove(ULong id);
};
extern VkDescSetCacheClass VkDescSetCache;

Bool VkPrepareDraw         ();             // false: the caller skips its draw (counted)
Bool VkWriteDrawDescriptors();             // the current shader's set written (when something changed) and bound; false: skip
Bool VkBindDescriptors     (VkDescriptorSetLayout layout, VkDescriptorSet &set); // one set from the frame slot's pools
void VkExhaustionLogReset  ();             // the once-per-process exhaustion warning may be written again; for tests

extern Bool               VkDescriptorBindingEnabled; // cleared when a set cannot be allocated; set again at every frame begin
extern Bool               VkDepthReadOnlyPass;        // the open scope holds its depth target read-only, so shaders may sample it
extern std::atomic<ULong> VkSkippedDraws, VkSkippedDispatches;

Str VkHandleHex(ULong handle);             // upper-case hex without leading zeros, "0" for none

} // namespace TG
