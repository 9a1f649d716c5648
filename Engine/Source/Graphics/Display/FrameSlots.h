#pragma once
// The two frame slots. Until deferred destruction and the frame begin exist, a slot holds nothing
// to retire and the first frame opens nothing.
#include "Misc/Base.h"

namespace TG {

inline void VkResetDeviceState() {}        // the runtime's device-lifetime bookkeeping back to a new device's
inline void VkRetireFrameSlot (Int) {}     // the slot's deferred destructions run
inline void VulkanBeginFrame  () {}        // the next frame slot opened for recording

} // namespace TG
