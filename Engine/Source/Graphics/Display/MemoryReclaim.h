#pragma once
// Device-local memory reclaim after an allocation ran short. Until the renderer's target pool and
// the memory watch exist there is nothing it may free at once, so it reports nothing freed and
// the allocation is not retried.
#include "Misc/Base.h"

namespace TG {

inline Bool VkReclaimDeviceLocal(CChar8 * /*label*/) { return false; } // true when memory was freed

} // namespace TG
