#pragma once
// Image layout transitions: the one barrier that moves a whole image from one layout to another,
// with the stages and accesses on both sides taken from a fixed table of layout pairs.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

void VkTransitionImageLayout(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect, UInt extraSrcStages); // recorded at once

} // namespace TG
