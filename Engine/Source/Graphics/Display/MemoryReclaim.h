#pragma once
// Device-local memory reclaim after an allocation ran short: the deferred destructions of the other
// frame slot once its GPU work is done (waiting at most 100 ms), and every unreferenced pooled render
// target (whose memory comes back only later: their destruction is itself deferred). One line says
// what was done. The allocating code retries once when it reports memory freed.
#include "Misc/Base.h"

namespace TG {

using VkReclaimFunc = Bool (*)(CChar8 *label);
extern VkReclaimFunc VkReclaimDeviceLocalCall; // tests: replaces the reclaim when set

// True when a deferred destruction ran on a retired slot or device-local usage went down; false when
// nothing was freed, during shut-down, on a poisoned device, without an allocator, or when this thread
// is already inside a reclaim.
Bool VkReclaimDeviceLocal(CChar8 *label);

} // namespace TG
