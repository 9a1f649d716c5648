/*
 * Chooses the plural category a count takes in a language and writes numbers with the installed
 * language's separators. The plural side depends only on its arguments: a language code becomes a
 * PluralRule, and the rule then classifies counts by integer arithmetic. The number side reads
 * installedLanguage() at each call, so the same value can print differently after another install.
 * Decimals are rounded first and their integer part then goes through the integer formatter, so
 * both share one grouping.
 */
#include "i18n/plurals.h"

#include "i18n/languages.h"
#include "i18n/messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace {

bool isOneOf(const std::string &value, std::initializer_list<const char *> names)
{
   for(const char *name : names)
      if(value == name) return true;
   return false;
}

bool inRange(std::uint64_t value, std::uint64_t low, std::uint64_t high) { return value >= low && value <= high; }

// Zero is also a multiple of 1000000, so it is excluded explicitly and stays "other".
PluralCategory millionsRule(PluralRule rule, std::uint64_t n)
{
   return rule.millions && n != 0 && n % 1000000 == 0 ? PluralMany : PluralOther;
}

std::string groupDigits(std::string_view digits)
{
   const LanguageInfo &language = installedLanguage();
   const std::size_t count = digits.size();
   // With groupMin 1, four digits are enough to group; with 2, "1234" stays whole and "12345" is
   // split.
   const bool grouped = count >= std::size_t(std::max(language.groupMin, 1)) + 3;
   // At least 1, because g is a divisor below.
   const std::size_t g = std::size_t(std::max(language.groupSecondary, 1));
   std::string out;
   out.reserve(count + (grouped ? count / 2 * language.group.size() : 0));
   for(std::size_t i = 0; i < count; i++)
   {
      const std::size_t remaining = count - i;
      // The last three digits form one group and those before them go in groups of g: 1234567
      // gives 1,234,567 with g 3 and 12,34,567 with g 2.
      if(i > 0 && grouped && remaining >= 3 && (remaining - 3) % g == 0) out += language.group;
      out += digits[i];
   }
   return out;
}

} // namespace

PluralRule pluralRuleOf(std::string_view code)
{
   const std::string primary = primaryLanguage(std::string(code));
   if(primary == "fr") return {1, true};
   if(isOneOf(primary, {"hi", "bn"})) return {1, false};
   // The families differ at zero: 0 is "other" for the PT region and "one" for the rest.
   if(primary == "pt") return {hasRegion(std::string(code), "PT") ? 0 : 1, true};
   if(isOneOf(primary, {"es", "it", "ca"})) return {0, true};
   if(isOneOf(primary, {"ru", "uk", "be"})) return {2, false};
   if(primary == "pl") return {3, false};
   if(isOneOf(primary, {"cs", "sk"})) return {4, false};
   if(primary == "ro") return {5, false};
   if(primary == "ar") return {6, false};
   if(isOneOf(primary, {"ja", "zh", "ko", "th", "vi", "id", "ms", "lo", "my", "km"})) return {7, false};
   return {0, false};
}

PluralCategory pluralCategoryOf(PluralRule rule, std::int64_t count)
{
   // Negating in unsigned arithmetic keeps INT64_MIN defined; its magnitude does not fit a signed
   // 64-bit integer.
   const std::uint64_t n = count < 0 ? 0 - std::uint64_t(count) : std::uint64_t(count);
   const std::uint64_t mod10 = n % 10, mod100 = n % 100;
   switch(rule.family)
   {
      case 0: return n == 1 ? PluralOne : millionsRule(rule, n);
      case 1: return n <= 1 ? PluralOne : millionsRule(rule, n);
      case 2:
         // 1, 21 and 101 are "one", but 11 and 111 are "many".
         if(mod10 == 1) return mod100 != 11 ? PluralOne : PluralMany;
         return inRange(mod10, 2, 4) && !inRange(mod100, 12, 14) ? PluralFew : PluralMany;
      case 3:
         if(n == 1) return PluralOne;
         return inRange(mod10, 2, 4) && !inRange(mod100, 12, 14) ? PluralFew : PluralMany;
      case 4:
         if(n == 1) return PluralOne;
         return inRange(n, 2, 4) ? PluralFew : PluralOther;
      case 5:
         if(n == 1) return PluralOne;
         // 0, 19 and 119 are "few"; 20 and 100 are "other".
         return n == 0 || inRange(mod100, 1, 19) ? PluralFew : PluralOther;
      case 6:
         // 0, 1 and 2 map straight onto PluralZero, PluralOne and PluralTwo, so these enumerators
         // must stay consecutive.
         if(n <= 2) return PluralCategory(PluralZero + n);
         // 103 is "few", 111 is "many", and 100 to 102 fall through to "other".
         if(inRange(mod100, 3, 10)) return PluralFew;
         return inRange(mod100, 11, 99) ? PluralMany : PluralOther;
      default: return PluralOther;
   }
}

PluralCategory pluralCategory(std::string_view code, std::int64_t count)
{
   return pluralCategoryOf(pluralRuleOf(code), count);
}

const char *pluralCategoryName(int category)
{
   static const char *const names[] = {"zero", "one", "two", "few", "many"};
   return category >= 0 && category <= 4 ? names[category] : "other";
}

std::string formatInteger(std::int64_t value)
{
   const std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
   char digits[24];
   const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
   std::string grouped = groupDigits(std::string_view(digits, std::size_t(end - digits)));
   return value < 0 ? "-" + grouped : grouped;
}

std::string formatDecimal(double value, int precision)
{
   precision = std::clamp(precision, 0, 9);
   if(!std::isfinite(value)) return "-";
   char text[400];  // DBL_MAX has 309 integer digits
   const auto end = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, precision).ptr;
   const std::string_view rounded(text, std::size_t(end - text));
   const std::string_view integerPart = rounded.substr(0, rounded.find('.'));

   std::uint64_t integer = 0;
   const bool fits = std::from_chars(integerPart.data(), integerPart.data() + integerPart.size(), integer).ec == std::errc();
   // An integer part above INT64_MAX is shown as INT64_MAX, since formatInteger takes a signed
   // value.
   const std::int64_t clamped = !fits || integer > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(integer);

   // The digits come from the absolute value, so the sign is added here, and only if a non-zero
   // digit survived rounding: -0.004 at precision 2 gives 0.00 without a minus.
   const bool showMinus = std::signbit(value) && rounded.find_first_of("123456789") != std::string_view::npos;
   std::string out = (showMinus ? "-" : "") + formatInteger(clamped);
   // The + 1 skips the point that to_chars wrote. At precision 0 there is no point, and substr
   // would throw past the end.
   if(precision > 0) out += installedLanguage().decimal + std::string(rounded.substr(integerPart.size() + 1));
   return out;
}

std::string formatNumber(double value, int precision) { return formatDecimal(value, precision); }
