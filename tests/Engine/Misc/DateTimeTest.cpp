/*
 * Tests calendar records: their validity, their text form and their conversion to and from epoch
 * seconds, in UTC and in local time. Make builds a record without checking it and Text turns one
 * into a string, so that failures print readable dates. Tests that depend on the time zone hold a
 * ScopedTimeZone, because the zone belongs to the whole process. Fixed tables cover the edges,
 * while a walk over every day of five centuries and random seconds cover the space between them.
 */
#include <gtest/gtest.h>

#include "Misc/DateTime.h"
#include "Misc/Str.h"
#include "Platform/Calendar.h"
#include "Platform/Platform.h"

#include <random>
#include <string>

using namespace TG;

namespace {

// Nothing is validated here, so tests can build impossible dates such as month 13 or second 60.
// The casts only narrow: a month, day or time field must fit a Byte and the year a Short, or it
// wraps to another value.
DateTime Make(Int year, Int month, Int day, Int hour = 0, Int minute = 0, Int second = 0)
{
   DateTime t;
   t.year   = Short(year);
   t.month  = Byte(month);
   t.day    = Byte(day);
   t.hour   = Byte(hour);
   t.minute = Byte(minute);
   t.second = Byte(second);
   return t;
}

std::string Text(const DateTime &t)
{
   const Str s = t.asText();
   return std::string(s.data(), s.data() + s.length());
}

// Sets the process's time zone for one test and puts the previous one back.
class ScopedTimeZone {
public:
   // Whether TZ existed is kept apart from its text, because an unset variable and an empty one
   // are different states to go back to.
   explicit ScopedTimeZone(const char *zone)
   {
      const char *old = Platform::GetEnv("TZ");
      _had = old != nullptr;
      // The text is copied before the zone changes, since a pointer into the environment may not
      // survive a change to it.
      if(_had) _saved = old;
      Platform::SetTimeZone(zone);
   }
  ~ScopedTimeZone() { Platform::SetTimeZone(_had ? _saved.c_str() : nullptr); }

private:
   Bool        _had;
   std::string _saved;
};

} // namespace

TEST(DateTime, validityFollowsTheMonthTableAndTheLeapYearRule)
{
   struct Case { DateTime t; Bool valid; };
   // Century years decide the leap rule: 2000 and -400 divide by 400 and have a 29 February, 1900
   // and -100 do not. A default record is invalid because its month and day are zero.
   const Case cases[] = {
      {Make(2024, 2, 29), true},  {Make(2023, 2, 29), false},
      {Make(2000, 2, 29), true},  {Make(1900, 2, 29), false},
      {Make(-4, 2, 29), true},    {Make(-100, 2, 29), false}, {Make(-400, 2, 29), true},
      {Make(2023, 2, 28), true},  {Make(2024, 2, 30), false},
      {Make(2024, 4, 31), false}, {Make(2024, 1, 31), true},  {Make(2024, 12, 31, 23, 59, 59), true},
      {Make(2024, 1, 1, 0, 0, 60), false}, {Make(2024, 1, 1, 0, 60), false}, {Make(2024, 1, 1, 24), false},
      {Make(2024, 1, 0), false},  {Make(2024, 1, 32), false},
      {Make(2024, 0, 1), false},  {Make(2024, 13, 1), false},
      {DateTime(), false},
   };
   for(const Case &c : cases) EXPECT_EQ(c.t.valid(), c.valid) << Text(c.t);
}

TEST(DateTime, leapYears)
{
   struct Case { Int year; Bool leap; };
   // Years count through zero without a gap, so 0 and -4 are leap years like 2024, while -1 is
   // not.
   const Case cases[] = {{2024, true}, {2023, false}, {2000, true}, {1900, false},
                         {0, true}, {-1, false}, {-4, true}, {-100, false}, {-400, true}};
   for(const Case &c : cases) EXPECT_EQ(LeapYear(c.year), c.leap) << c.year;
}

TEST(DateTime, textPadsAllButTheYearToTwoDigits)
{
   struct Case { DateTime t; CChar8 *text; };
   // Two digits are a minimum width and not a cut: day 200 prints in full. A minus sign belongs to
   // the year and adds no padding.
   const Case cases[] = {
      {Make(2024, 3, 5, 7, 8, 9),       "2024-03-05 07:08:09"},
      {Make(987, 12, 31, 23, 59, 59),   "987-12-31 23:59:59"},
      {DateTime(),                      "0-00-00 00:00:00"},
      {Make(-45, 3, 15, 12, 0, 0),      "-45-03-15 12:00:00"},
      {Make(-32768, 1, 1),              "-32768-01-01 00:00:00"},
      {Make(32767, 10, 10, 10, 10, 10), "32767-10-10 10:10:10"},
      {Make(1, 1, 200),                 "1-01-200 00:00:00"},
   };
   for(const Case &c : cases) EXPECT_EQ(Text(c.t), c.text);
}

TEST(DateTime, epochSecondsConvertBothWays)
{
   struct Case { Long seconds; DateTime t; };
   // Negative seconds must round towards the earlier day: -1 is 23:59:59 on 31 December 1969, not
   // a time in 1970. As a check on a positive value, 951782400 / 86400 is 11016 days, which is
   // 10957 days to the start of 2000 plus 59 to 29 February. The last two rows are the outermost
   // seconds of a 16-bit year.
   const Case cases[] = {
      {0,                 Make(1970, 1, 1)},
      {-1,                Make(1969, 12, 31, 23, 59, 59)},
      {951782400,         Make(2000, 2, 29)},
      {1709251199,        Make(2024, 2, 29, 23, 59, 59)},
      {253402300799,      Make(9999, 12, 31, 23, 59, 59)},
      {-62167219200,      Make(0, 1, 1)},
      {-62167219201,      Make(-1, 12, 31, 23, 59, 59)},
      {-63582192000,      Make(-45, 3, 1)},
      {971890963199,      Make(32767, 12, 31, 23, 59, 59)},
      {-1096225401600,    Make(-32768, 1, 1)},
   };
   for(const Case &c : cases)
   {
      DateTime t;
      EXPECT_TRUE(t.fromEpoch(c.seconds)) << c.seconds;
      EXPECT_EQ(Text(t), Text(c.t)) << c.seconds;
      EXPECT_EQ(c.t.epoch(), c.seconds) << Text(c.t);
   }
}

TEST(DateTime, epochOutsideSixteenBitYearsGivesTheZeroRecord)
{
   // The first two values lie one second beyond either end of the years -32768 to 32767. The other
   // two are the extremes of the type, where careless arithmetic would overflow.
   for(const Long seconds : {Long(971890963200), Long(-1096225401601), Long(INT64_MAX), Long(INT64_MIN)})
   {
      // Starts from a real date, so the comparison below proves that a failed conversion clears
      // the record instead of leaving it alone.
      DateTime t = Make(2024, 1, 1);
      EXPECT_FALSE(t.fromEpoch(seconds)) << seconds;
      EXPECT_EQ(t, DateTime()) << seconds;
   }
}

TEST(DateTime, epochCarriesOutOfRangeFieldsOver)
{
   struct Case { DateTime t; DateTime same; };
   // Day 0 is the last day of the month before and month 0 is December of the year before. 31
   // April runs on into 1 May.
   const Case cases[] = {
      {Make(2024, 0, 1),  Make(2023, 12, 1)},
      {Make(2024, 3, 0),  Make(2024, 2, 29)},
      {Make(2024, 4, 31), Make(2024, 5, 1)},
      {Make(2023, 13, 1), Make(2024, 1, 1)},
   };
   for(const Case &c : cases) EXPECT_EQ(c.t.epoch(), c.same.epoch()) << Text(c.t);
}

// Walks every day of more than one 400-year cycle: each is valid, follows the one before and
// converts back, and the days per year agree with the leap-year rule.
TEST(DateTime, everyDayFollowsTheOneBefore)
{
   DateTime previous;
   // The day before the walk starts is the seed, so the first step already has to pass as a change
   // of year.
   ASSERT_TRUE(previous.fromEpoch(Make(1599, 12, 31).epoch()));
   Int daysInYear = 0;
   for(Long seconds = Make(1600, 1, 1).epoch(); seconds < Make(2101, 1, 1).epoch(); seconds += 86400)
   {
      DateTime t;
      ASSERT_TRUE(t.fromEpoch(seconds));
      ASSERT_TRUE(t.valid()) << Text(t);
      ASSERT_EQ(t.epoch(), seconds) << Text(t);
      const Bool sameMonth = t.year == previous.year && t.month == previous.month && t.day == previous.day + 1;
      const Bool nextMonth = t.year == previous.year && t.month == previous.month + 1 && t.day == 1;
      const Bool nextYear  = t.year == previous.year + 1 && t.month == 1 && t.day == 1 && previous.month == 12;
      ASSERT_TRUE(sameMonth || nextMonth || nextYear) << Text(previous) << " then " << Text(t);
      if(nextYear)
      {
         // The count for 1599 never ran, so that year is left out.
         if(previous.year >= 1600)
         {
            EXPECT_EQ(daysInYear, LeapYear(previous.year) ? 366 : 365) << previous.year;
         }
         daysInYear = 0;
      }
      // Counted after the reset, so 1 January belongs to the new year.
      daysInYear++;
      previous = t;
   }
}

TEST(DateTime, utcConversionAgreesWithTheSystemCalendar)
{
   const ScopedTimeZone zone("UTC0");
   std::mt19937_64 random(11);
   // These limits are the first and last seconds a 16-bit year can hold, so both conversions must
   // succeed for each value drawn.
   std::uniform_int_distribution<Long> anySecond(-1096225401600, 971890963199);
   for(Int i = 0; i < 2000; i++)
   {
      const Long seconds = anySecond(random);
      DateTime utc, local;
      ASSERT_TRUE(utc.fromEpoch(seconds));
      ASSERT_TRUE(local.fromEpochLocal(seconds));
      ASSERT_EQ(Text(utc), Text(local)) << seconds;
   }
}

TEST(DateTime, localTimeFollowsTheTimeZone)
{
   struct Case { CChar8 *zone; Long seconds; CChar8 *text; };
   // In these zone strings the offset is what must be added to local time to reach UTC, so CET-1
   // is ahead of UTC and EST5 behind it. 1700000000 is 22:13:20 UTC on 14 November; five and a
   // half hours more give 03:43:20 on the 15th.
   const Case cases[] = {
      {"UTC0",                        0,          "1970-01-01 00:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3",  1700000000, "2023-11-14 23:13:20"}, // winter: one hour ahead
      {"CET-1CEST,M3.5.0,M10.5.0/3",  1690000000, "2023-07-22 06:26:40"}, // summer: two hours ahead
      {"EST5EDT,M3.2.0,M11.1.0",      1704078000, "2023-12-31 22:00:00"}, // behind, across the new year
      {"<+0530>-5:30",                1700000000, "2023-11-15 03:43:20"},
   };
   for(const Case &c : cases)
   {
      const ScopedTimeZone zone(c.zone);
      DateTime t;
      EXPECT_TRUE(t.fromEpochLocal(c.seconds)) << c.zone;
      EXPECT_EQ(Text(t), c.text) << c.zone;
   }
}

TEST(DateTime, nowIsValidAndLocalEqualsUtcInTheUtcZone)
{
   const ScopedTimeZone zone("UTC0");
   DateTime utc, local;
   for(Int attempt = 0; attempt < 3; attempt++) // the second may tick between the two reads
   {
      utc.getUTC();
      local.getLocal();
      if(utc == local) break;
   }
   EXPECT_TRUE(utc.valid()) << Text(utc);
   EXPECT_EQ(Text(utc), Text(local));
   EXPECT_GE(utc.year, 2024);
}
