#pragma once
// Checked Vulkan calls. A breadcrumb labels the call about to be made; the fault check takes its
// result. Until the device-fault report exists every breadcrumb is accepted and a failed result
// only tells the caller to stop.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

inline Bool VkBreadcrumb     (CChar8 *) { return true; }   // false: the device is poisoned, skip the call
inline Bool VulkanDeviceFault(VkResult result, CChar8 *) { return result != VK_SUCCESS; } // true: the caller stops
inline Bool VkDevicePoisoned () { return false; }

} // namespace TG
