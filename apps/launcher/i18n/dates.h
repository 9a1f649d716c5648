#pragma once
// Dates, clock times and durations as catalog messages.
#include <cstdint>
#include <string>

struct DateFields {
   std::int32_t year    = 1970;
   std::int32_t month   = 1;     // 1..12; anything else names month 1
   std::int32_t day     = 1;
   std::int32_t weekday = 4;     // 0 Sunday; reduced modulo 7 (1 January 1970 was a Thursday)
   std::int32_t hour    = 0;
   std::int32_t minute  = 0;
   std::int32_t second  = 0;
};

std::string formatDate    (const DateFields &date, const char *key);  // the key's message with the date arguments
std::string formatDuration(std::int64_t seconds, bool longStyle,
                           int maxUnits);                           // the first units, joined by "time.join"
