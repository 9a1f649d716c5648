/*
 * Reads the real-time clock and splits seconds into local date fields through the C library, in
 * the zone the process's TZ selects.
 */
#include "Platform/Calendar.h"

#include <cstdlib>
#include <ctime>

namespace TG::Platform {

std::int64_t WallClockSeconds()
{
   timespec now{};
   clock_gettime(CLOCK_REALTIME, &now);
   return now.tv_sec;
}

bool LocalCalendar(std::int64_t seconds, CalendarFields &out)
{
   out = {};
   const time_t t = seconds;
   tm fields{};
   if(!localtime_r(&t, &fields)) return false;
   // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024 and 1.
   out.year   = fields.tm_year + 1900;
   out.month  = fields.tm_mon + 1;
   out.day    = fields.tm_mday;
   out.hour   = fields.tm_hour;
   out.minute = fields.tm_min;
   out.second = fields.tm_sec;
   out.weekday = fields.tm_wday;
   return true;
}

// localtime_r reads TZ only once, so a change is followed by tzset.
void SetTimeZone(const char *zone)
{
   if(zone) setenv("TZ", zone, 1);
   else unsetenv("TZ");
   tzset();
}

} // namespace TG::Platform
