/*
 * Checks how durations and dates become text by way of catalog entries. The fixture installs one
 * English catalog with unit names, joining text, date patterns and a few month and weekday names,
 * and the tests format values against it. Durations are tested directly and as an argument of a
 * serialised message, dates through pattern keys. Missing keys are compared as well, so a lookup
 * that should not take place is noticed.
 */
#include "i18n/dates.h"

#include "installed_fixture.h"

namespace {
class DatesTest : public InstalledCatalogsTest {
protected:
   void SetUp() override {
      // Only months 1 and 12 and weekdays 4 and 6 have names. The last test relies on June and
      // weekday 1 having none, so adding them here would break it.
      install({makeCatalog("en", {
         {"time.long.days_one", "{count} day"},       {"time.long.days_other", "{count} days"},
         {"time.long.hours_one", "{count} hour"},     {"time.long.hours_other", "{count} hours"},
         {"time.long.minutes_one", "{count} minute"}, {"time.long.minutes_other", "{count} minutes"},
         {"time.long.seconds_one", "{count} second"}, {"time.long.seconds_other", "{count} seconds"},
         {"time.short.days", "{count}d"},             {"time.short.hours", "{count}h"},
         {"time.short.minutes", "{count}m"},          {"time.short.seconds", "{count}s"},
         {"time.join", "{first}, {second}"},
         {"launcher.eta_one", "ready in {count}, one"}, {"launcher.eta_other", "ready in {count}, many"},
         {"date.month.1", "January"},   {"date.month.12", "December"},
         {"date.month_short.1", "Jan"}, {"date.month_short.12", "Dec"},
         {"date.weekday.4", "Thursday"}, {"date.weekday.6", "Saturday"},
         {"date.weekday_short.4", "Thu"}, {"date.weekday_short.6", "Sat"},
         {"launcher.news.date",
          "{weekday_short} {day2}.{month2}.{year} {month_name} ({month_short}, {weekday}, {day}/{month})"},
         {"launcher.time", "{hour}|{hour2}:{minute2}:{second2} {minute}"},
      })});
   }
};

TEST_F(DatesTest, durationsPickUnitsWindowAndStyle) {
   struct Case { std::int64_t seconds; bool longStyle; int maxUnits; const char *expected; };
   // The unit limit opens a window that starts at the largest non-zero unit, and zeros inside it
   // are skipped without moving it. 3605 s with 2 units covers hours and minutes, so the 5 seconds
   // are lost; 18007 s with 3 units reaches the seconds and gives "5h, 07s". In short style,
   // seconds behind a larger unit get two digits. Negative input counts as 0, and 90061 is one of
   // each unit: 86400 + 3600 + 60 + 1.
   const Case cases[] = {
      {0, true, 2, "0 seconds"},
      {-30, true, 2, "0 seconds"},
      {1, true, 2, "1 second"},
      {90061, true, 2, "1 day, 1 hour"},
      {90061, true, 4, "1 day, 1 hour, 1 minute, 1 second"},
      {90061, true, 0, "1 day"},                 // at least one unit
      {3605, true, 2, "1 hour"},                 // zero minutes skipped, seconds outside the window
      {86700, true, 2, "1 day"},                 // 1 d 0 h 5 min: the zero hour is not replaced
      {65, false, 2, "1m, 05s"},
      {3600 * 5 + 7, false, 3, "5h, 07s"},
      {2 * 86400 + 3 * 3600, false, 2, "2d, 3h"}, // days and hours stay numbers
   };
   for (const Case &c : cases)
      EXPECT_EQ(formatDuration(c.seconds, c.longStyle, c.maxUnits), c.expected) << c.seconds;
   EXPECT_TRUE(takeMissing().empty());
}

TEST_F(DatesTest, serialisedDurationRendersThroughUnitsAndPicksThePlural) {
   // The literal is split before the number because a hex escape swallows all hex digits that
   // follow it; unsplit, "\x1E" and "1" would merge into one escape.
   const std::string one = "\x01launcher.eta\x1Ftcount\x1E" "1";
   const std::string many = "\x01launcher.eta\x1Ftcount\x1E" "90061";
   // The raw count picks the plural form while the formatted duration fills the placeholder. So
   // 90061 selects the "other" text but appears as "1 day, 1 hour".
   EXPECT_EQ(renderMessage(*decodeMessage(one)), "ready in 1 second, one");
   EXPECT_EQ(renderMessage(*decodeMessage(many)), "ready in 1 day, 1 hour, many");
}

TEST_F(DatesTest, datesFillEveryArgumentAndNormaliseMonthAndWeekday) {
   // The fields are year, month, day, weekday, hour, minute, second. The weekday is printed as
   // given and not computed from the date: 5 December 2026 is a Saturday, yet weekday 4 yields
   // Thursday.
   const DateFields news{2026, 12, 5, 4, 9, 7, 3};
   EXPECT_EQ(formatDate(news, "launcher.news.date"), "Thu 05.12.2026 December (Dec, Thursday, 5/12)");
   // Out-of-range values wrap for the name lookup only: month 13 is named like month 1 and weekday
   // -1 like weekday 6. The numeric fields still show 13.
   const DateFields odd{1999, 13, 31, -1, 23, 59, 58};
   EXPECT_EQ(formatDate(odd, "launcher.news.date"), "Sat 31.13.1999 January (Jan, Saturday, 31/13)");
   // "{minute}" is not among the date arguments, so it stays in the text literally and is not
   // reported as a missing key.
   EXPECT_EQ(formatDate(news, "launcher.time"), "9|09:07:03 {minute}");
   EXPECT_TRUE(takeMissing().empty());
}

TEST_F(DatesTest, missingNamesAndKeysShowAsKeys) {
   const DateFields june{2026, 6, 1, 1, 0, 0, 0};
   EXPECT_EQ(formatDate(june, "launcher.news.date"),
             "[date.weekday_short.1] 01.06.2026 [date.month.6] ([date.month_short.6], [date.weekday.1], 1/6)");
   // A null key is treated like an empty one: it shows as "[]" and enters the missing list as an
   // empty string.
   EXPECT_EQ(formatDate(june, nullptr), "[]");
   EXPECT_EQ(formatDate(june, "launcher.absent"), "[launcher.absent]");
   // The order differs from that in the text: month names come before weekday names although the
   // pattern starts with the weekday. Each name is listed once over the three calls.
   const std::vector<std::string> expected{"date.month.6", "date.month_short.6", "date.weekday.1",
                                           "date.weekday_short.1", "", "launcher.absent"};
   EXPECT_EQ(takeMissing(), expected);
}
}
