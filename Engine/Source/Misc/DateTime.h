#pragma once
// DateTime: a calendar date and time of day, to the second. Times from the file system are UTC.
#include "Misc/Base.h"

namespace TG {

struct Str;

struct DateTime {
   Byte  second = 0;                      // 0-59
   Byte  minute = 0;                      // 0-59
   Byte  hour   = 0;                      // 0-23
   Byte  day    = 0;                      // 1-31
   Byte  month  = 0;                      // 1-12
   Short year   = 0;                      // astronomical: 0 is 1 BC

   Bool      valid ()const;               // the zero record, which means no time, is not valid
   Str       asText()const;               // "2024-03-05 07:08:09"
   DateTime &zero  ();

   DateTime &getUTC  ();                  // now
   DateTime &getLocal();                  // now in the local time zone; the zero record when the system cannot tell

   Bool fromEpoch     (Long seconds);     // UTC fields of seconds since 1970; false and zero when the year passes 16 bits
   Bool fromEpochLocal(Long seconds);     // the same in the local time zone
   Long epoch         ()const;            // seconds since 1970, the fields read as UTC; out-of-range fields carry over

   Bool operator==(const DateTime &t)const = default;
};

Bool LeapYear(Int year);                  // Gregorian rule, for negative years too

} // namespace TG
