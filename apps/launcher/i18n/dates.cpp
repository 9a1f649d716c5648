/*
 * Formats dates and durations by filling named arguments into translated messages, so wording and
 * order come from the catalog. A date offers its fields in several forms for the message to choose
 * from. A duration is split into units, rendered one by one and joined in pairs.
 */
#include "i18n/dates.h"

#include "i18n/messages.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {
struct DurationUnit { const char *name; std::int64_t seconds; };
// Largest unit first; the indexes must match the parts array in formatDuration and the Hours
// limit.
constexpr DurationUnit Units[] = {{"days", 86400}, {"hours", 3600}, {"minutes", 60}, {"seconds", 1}};
constexpr int UnitCount = 4;
constexpr int Hours = 1;  // units up to this index stay numbers in the short style

// Two digits with a leading zero; a value needing more than seven characters keeps its first seven.
std::string twoDigits(const long long value) {
   constexpr std::size_t MaxChars = 7;
   char buf[24];
   std::snprintf(buf, sizeof buf, "%02lld", value);
   return std::string(buf).substr(0, MaxChars);
}

std::string nameOf(const char *prefix, const int number) { return translateKey(prefix + std::to_string(number)); }

std::string renderUnit(const int unit, const std::int64_t part, const bool longStyle, const bool followsRendered) {
   I18nMessage message(std::string(longStyle ? "time.long." : "time.short.") + Units[unit].name);
   // One hour and five minutes in short style passes 1 as a number and "05" as text, while five
   // minutes alone passes the number 5.
   const bool asText = !longStyle && followsRendered && unit > Hours;
   message.args.push_back(asText ? textArg("count", twoDigits(part)) : numberArg("count", part));
   return renderMessage(message);
}
}

std::string formatDate(const DateFields &date, const char *key) {
   // An out-of-range month borrows the name of month 1, but the numeric arguments still show the
   // value as given.
   const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
   // The remainder of a negative number is negative in C++, so 7 is added and reduced again: -1
   // becomes 6, and 7 becomes 0.
   const int weekday = ((date.weekday % 7) + 7) % 7;
   I18nMessage message(key);
   message.args = {
      textArg("year", std::to_string(date.year)),
      textArg("month", std::to_string(date.month)),
      textArg("month2", twoDigits(date.month)),
      textArg("month_name", nameOf("date.month.", month)),
      textArg("month_short", nameOf("date.month_short.", month)),
      textArg("day", std::to_string(date.day)),
      textArg("day2", twoDigits(date.day)),
      textArg("weekday", nameOf("date.weekday.", weekday)),
      textArg("weekday_short", nameOf("date.weekday_short.", weekday)),
      textArg("hour", std::to_string(date.hour)),
      textArg("hour2", twoDigits(date.hour)),
      textArg("minute2", twoDigits(date.minute)),
      textArg("second2", twoDigits(date.second)),
   };
   return renderMessage(message);
}

// Negative input counts as 0 and renders as zero seconds. The window of maxUnits starts at the
// first non-zero unit: 86700 seconds is 1 day, 0 hours, 5 minutes, so with maxUnits 2 only the day
// is shown.
std::string formatDuration(const std::int64_t seconds, const bool longStyle, const int maxUnits) {
   const std::int64_t s = std::max<std::int64_t>(seconds, 0);
   const std::int64_t parts[UnitCount] = {s / 86400, s % 86400 / 3600, s % 3600 / 60, s % 60};
   int first = 0;
   while (first < UnitCount - 1 && parts[first] == 0) ++first;
   // maxUnits below 1 counts as 1, and the window ends at seconds: starting at minutes with
   // maxUnits 5 gives indexes 2 to 3.
   const int last = first + std::min(std::max(maxUnits, 1), UnitCount - first) - 1;
   std::string result = renderUnit(first, parts[first], longStyle, false);
   for (int unit = first + 1; unit <= last; ++unit) {
      if (parts[unit] == 0) continue;  // a zero unit inside the window is skipped, not replaced
      I18nMessage join("time.join");
      // The text so far becomes the first half of the next join, so three units nest as (days,
      // hours), minutes.
      join.args = {textArg("first", std::move(result)),
                   textArg("second", renderUnit(unit, parts[unit], longStyle, true))};
      result = renderMessage(join);
   }
   return result;
}
