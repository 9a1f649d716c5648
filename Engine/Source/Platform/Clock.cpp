/*
 * Reads CLOCK_MONOTONIC as one nanosecond count; the frequency is 1000000000, or 0 when
 * clock_getres fails for that clock.
 */
#include "Platform/Clock.h"

#include <ctime>

namespace TG::Platform {

std::int64_t MonotonicNs()
{
   timespec t{};
   clock_gettime(CLOCK_MONOTONIC, &t);
   return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t MonotonicFrequency()
{
   timespec resolution{};
   return clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 1000000000 : 0;
}

} // namespace TG::Platform
