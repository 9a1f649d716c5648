#pragma once
// The virtual shadow map's feedback slots as the rest of the renderer meets them, and the two
// override ints an application sets to force VSM or ray-traced shadows (-1: the switches decide).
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

extern Int VsmOverride;                    // 0 or more: VSM on exactly when non-zero
extern Int RtShadowOverride;               // the same for ray-traced shadows

struct VSMClass {
   Int atlasTiles();                       // tiles per side of the physical atlas (tiles x 128 pixels square)
};
extern VSMClass VSM;

} // namespace TG
