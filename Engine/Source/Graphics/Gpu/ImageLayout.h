#pragma once
// Image layout transitions, one barrier each with the stages and accesses of a fixed table of
// layout pairs, and whether a format can be a storage image.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct VkLayoutScopes {                    // both sides of one transition
   VkPipelineStageFlags2 srcStages, dstStages;
   VkAccessFlags2        srcAccess, dstAccess;
};

VkLayoutScopes VkTransitionScopes     (VkImageLayout oldLayout, VkImageLayout newLayout, VkImageAspectFlags aspect); // the table's first matching row
void           VkTransitionImageLayout(VkCommandBuffer commands, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                       VkImageAspectFlags aspect, UInt extraSrcStages = 0); // the whole image, recorded at once
Bool           VkFormatSupportsStorage(VkFormat format); // storage image with optimal tiling; the device asked once per format

} // namespace TG
