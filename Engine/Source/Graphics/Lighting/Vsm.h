#pragma once
// The virtual shadow map's feedback slots as the rest of the renderer meets them, the device-wide
// objects of its page-demand and mask passes, and the two override ints an application sets to
// force VSM or ray-traced shadows (-1: the switches decide).
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct VkGpuBuffer;

constexpr Int VsmFeedbackSlotCount = 3;    // the GPU writes one slot while the CPU reads an older one
constexpr Int VsmPageDemandBytes   = 12288; // 6 levels x 128 x 128 pages, one bit each

struct VsmFeedbackSlot {
   VkGpuBuffer    *pageDemand = nullptr;   // storage, mapped for host random access
   VkGpuBuffer    *pages      = nullptr;   // 393,216 bytes, mapped for host random access
   VkGpuBuffer    *constants  = nullptr;   // 288-byte uniform, mapped for sequential writes
   VkDescriptorSet set        = VK_NULL_HANDLE;
   Int             index      = -1;        // the read-back code's tag of the slot
};
extern VsmFeedbackSlot VsmFeedbackSlots[VsmFeedbackSlotCount];

constexpr Int VsmPageBytes      = 393216; // 6 x 128 x 128 pages, one word each
constexpr Int VsmConstantsBytes = 288;
constexpr Int VsmClipmapLevels  = 6;
constexpr Int VsmPagePixels     = 128;    // a page's side in pixels, and a level's side in pages

struct VSMClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   VkPipelineLayout      pipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool      pool = VK_NULL_HANDLE;
   VkPipeline            requestPipeline = VK_NULL_HANDLE, maskPipeline = VK_NULL_HANDLE;
   Bool                  created = false, attempted = false;

   Bool createResources();                 // once per device; later calls give the first call's result
   Int  atlasTiles     ();                 // tiles per side of the physical atlas (tiles x 128 pixels square)
   void release        ();                 // every object, the slots' handles and ints, both flags
};
extern VSMClass VSM;

extern Int VsmOverride;                    // 0 or more: VSM on exactly when non-zero
extern Int RtShadowOverride;               // the same for ray-traced shadows

} // namespace TG
