#pragma once
// Plural categories of counts and the installed language's number formatting.
#include <cstdint>
#include <string>
#include <string_view>

enum PluralCategory : std::uint8_t { PluralZero, PluralOne, PluralTwo, PluralFew, PluralMany, PluralOther };

struct PluralRule {
   int  family   = 0;                  // 0..7
   bool millions = false;              // non-zero multiples of 1000000 are "many"
};

PluralRule     pluralRuleOf      (std::string_view code);                   // by primary language (and region for pt)
PluralCategory pluralCategoryOf  (PluralRule rule, std::int64_t count);     // a negative count counts as its magnitude
PluralCategory pluralCategory    (std::string_view code, std::int64_t count);
const char    *pluralCategoryName(int category);                            // "zero".."other"; "other" outside 0..4
std::string    formatInteger     (std::int64_t value);                      // grouped as the installed language says
std::string    formatDecimal     (double value, int precision);             // precision clamped to 0..9; "-" when not finite
std::string    formatNumber      (double value, int precision);             // the public entry: formatDecimal
