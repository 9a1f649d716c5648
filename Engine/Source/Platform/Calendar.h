#pragma once
// The wall clock and the local time zone. Plain C types only.
#include <cstdint>

namespace TG::Platform {

struct CalendarFields {
   int year;                              // astronomical: 0 is 1 BC
   int month, day;                        // 1-12, 1-31
   int hour, minute, second;              // 0-23, 0-59, 0-60 (60 only where the zone counts leap seconds)
   int weekday;                           // 0 Sunday
};

std::int64_t WallClockSeconds();                                       // seconds since 1970-01-01 00:00:00 UTC
bool         LocalCalendar   (std::int64_t seconds, CalendarFields &out); // in the process's time zone; false when the system cannot convert
void         SetTimeZone     (const char *zone);                       // the process's TZ; null returns to the system's zone

} // namespace TG::Platform
