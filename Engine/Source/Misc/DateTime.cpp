/*
 * Converts between seconds since 1970 and calendar fields by day arithmetic in 400-year eras.
 * fromEpoch splits the seconds into a day number and a time of day and turns the day into a date;
 * epoch runs the opposite way. Local time takes its fields from the platform instead, and both
 * routes store them through SetFields.
 */
#include "Misc/DateTime.h"

#include "Misc/Str.h"
#include "Platform/Calendar.h"

namespace TG {
namespace {

constexpr Byte DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr Long SecondsPerDay   = 86400;
constexpr Long DaysPerEra      = 146097;     // 400 Gregorian years
constexpr Long EpochFromMarch0 = 719468;     // days from 0000-03-01 to 1970-01-01

struct Civil { Long year; Int month, day; };

// Division in C++ truncates towards zero; this takes one off when a remainder is left and the
// signs differ, so -1 by 400 gives -1, not 0.
Long FloorDiv(Long a, Long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, any day number). Years are
// counted from March so that the leap day is the last day of its year.
Long DaysFromCivil(Long year, Int month, Int day)
{
   const Long y   = year - (month <= 2);
   const Long era = FloorDiv(y, 400);
   const Long yoe = y - era * 400;                                      // 0-399
   // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92.
   // For 1970-01-01 the year is 1969, doy 306 and doe 135080, and the result is 0.
   const Long doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1; // 0-365
   const Long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;              // 0-146096
   return era * DaysPerEra + doe - EpochFromMarch0;
}

Civil CivilFromDays(Long days)
{
   const Long z   = days + EpochFromMarch0;
   const Long era = FloorDiv(z, DaysPerEra);
   const Long doe = z - era * DaysPerEra;
   // Takes out the leap days passed so far, so that 365 divides evenly into years. The last term
   // keeps day 146096, the leap day that ends the era, in year 399 instead of 400.
   const Long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
   const Long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
   const Long mp  = (5 * doy + 2) / 153;                                // 0 = March
   const Int  day   = Int(doy - (153 * mp + 2) / 5 + 1);
   const Int  month = Int(mp < 10 ? mp + 3 : mp - 9);
   return {yoe + era * 400 + (month <= 2), month, day};
}

// False and the zero record when the year does not fit the 16-bit field.
Bool SetFields(DateTime &t, Long year, Int month, Int day, Int hour, Int minute, Int second)
{
   if(year < -32768 || year > 32767)
   {
      t.zero();
      return false;
   }
   t.year   = Short(year);
   t.month  = Byte(month);
   t.day    = Byte(day);
   t.hour   = Byte(hour);
   t.minute = Byte(minute);
   t.second = Byte(second);
   return true;
}

void AppendField(Str &text, Char8 separator, Byte value)
{
   text += separator;
   if(value < 10) text += '0';
   text += Int(value);
}

} // namespace

Bool LeapYear(Int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

Bool DateTime::valid()const
{
   if(second >= 60 || minute >= 60 || hour >= 24) return false;
   if(day == 0 || day >= 32 || month == 0 || month >= 13) return false;
   // The month has to be in range before it indexes the table. February counts 28 there, so the
   // 29th is left to the leap year test.
   if(day <= DaysInMonth[month - 1]) return true;
   return month == 2 && day == 29 && LeapYear(year);
}

Str DateTime::asText()const
{
   Str text;
   text.reserve(24);
   text += Int(year);
   AppendField(text, '-', month);
   AppendField(text, '-', day);
   AppendField(text, ' ', hour);
   AppendField(text, ':', minute);
   AppendField(text, ':', second);
   return text;
}

DateTime &DateTime::zero()
{
   *this = DateTime();
   return *this;
}

DateTime &DateTime::getUTC()
{
   fromEpoch(Platform::WallClockSeconds());
   return *this;
}

DateTime &DateTime::getLocal()
{
   fromEpochLocal(Platform::WallClockSeconds());
   return *this;
}

Bool DateTime::fromEpoch(Long seconds)
{
   // For -1 the remainder is -1, so the day becomes -1 and the time 86399: 1969-12-31 23:59:59.
   const Bool  before = seconds % SecondsPerDay < 0;    // floor without overflow at the ends of Long
   const Long  days   = seconds / SecondsPerDay - before;
   const Int   time   = Int(seconds % SecondsPerDay + (before ? SecondsPerDay : 0));
   const Civil date   = CivilFromDays(days);
   return SetFields(*this, date.year, date.month, date.day, time / 3600, time / 60 % 60, time % 60);
}

Bool DateTime::fromEpochLocal(Long seconds)
{
   Platform::CalendarFields f;
   if(Platform::LocalCalendar(seconds, f)) return SetFields(*this, f.year, f.month, f.day, f.hour, f.minute, f.second);
   zero();
   return false;
}

Long DateTime::epoch()const
{
   // Month 0 gives months -1, hence the year before and m 12. Day 0 then steps back one more day,
   // so the zero record counts as November 30 of year -1.
   const Int  months = month - 1;                       // month 0 is December of the year before
   const Long y      = year + FloorDiv(months, 12);
   const Int  m      = months - Int(FloorDiv(months, 12)) * 12 + 1;
   const Long days   = DaysFromCivil(y, m, 1) + day - 1;
   return days * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

} // namespace TG
