#pragma once
// The system's clocks. Plain C types only.
#include <cstdint>

namespace TG::Platform {

std::int64_t MonotonicNs       ();  // CLOCK_MONOTONIC in nanoseconds: never steps back, unaffected by clock changes
std::int64_t MonotonicFrequency();  // ticks per second of MonotonicNs, 0 when the system has no monotonic clock

} // namespace TG::Platform
