#pragma once
// The on-disk cache of compiled shader stages: its set-up and the statistics the group compile
// reports. Until the cache's keys and entry files are built, set-up leaves it disabled, so no
// stage is looked up or stored and no statistics are counted.
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct ShaderCache {
   static void setup();                    // once per process; later calls return at once

   static std::atomic<Bool> initialized;
   static Bool              enabled;       // fixed by setup, only read afterwards
   static SyncLock          statsLock;     // guards the four counters
   static Int               hits, misses, stores, writeFailures; // since set-up
};

} // namespace TG
