#pragma once
// The display settings the foundation reads. The display and device code adds its own members
// here and replaces the definition; until then this holds only what the clocks and the caches
// ask of it.
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct Display {
   Bool     vSync = true;                  // presentation waits for the vertical blank
   SyncLock GpuLock;                       // guards the device; never held while waiting for a cache lock
};

inline Display D;

} // namespace TG
