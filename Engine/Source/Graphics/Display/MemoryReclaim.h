#pragma once
// Device-local memory reclaim after an allocation ran short. Until the renderer's target pool and
// the memory watch exist there is nothing it may free at once: with no call set it reports nothing
// freed and the allocation is not retried.
#include "Misc/Base.h"

namespace TG {

using VkReclaimFunc = Bool (*)(CChar8 *label);
extern VkReclaimFunc VkReclaimDeviceLocalCall; // null: nothing to free; tests put a fake here

inline Bool VkReclaimDeviceLocal(CChar8 *label) { return VkReclaimDeviceLocalCall && VkReclaimDeviceLocalCall(label); } // true when memory was freed

} // namespace TG
