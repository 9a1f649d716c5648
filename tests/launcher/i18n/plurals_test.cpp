/*
 * Compares the built-in plural rules with ICU, then checks how integers and decimals are written
 * for a language. Plural functions take the language code directly, while the number formatters
 * read the installed language, so each table row installs its own before formatting. The rows
 * concentrate on limits: signs, the smallest 64-bit integer, ties in rounding and values that
 * aren't finite.
 */
#include "i18n_fixture.h"

#include "i18n/plurals.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace i18n_test;

// ICU takes a double here. The largest count tested is 1000000000, which a double holds exactly,
// so no category changes through the conversion.
std::string icuCategory(const icu::PluralRules &rules, std::int64_t n)
{
   std::string out;
   rules.select(double(n)).toUTF8String(out);
   return out;
}

// The built-in table and the system ICU agree on every row over these counts.
TEST(Plurals, AgreeWithIcuForEveryTabledLanguage)
{
   const char *const languages[] = {"fr", "hi", "bn", "pt", "pt-PT", "es", "it", "ca", "ru", "uk", "be", "pl",
                                    "cs", "sk", "ro", "ur", "ta", "ar", "ja", "zh", "ko", "th", "vi", "id",
                                    "ms", "lo", "my", "km", "en", "de"};
   std::vector<std::int64_t> counts;
   // 0 to 2000 covers the rules that look at the last one or two digits many times over.
   for(std::int64_t n = 0; n <= 2000; n++) counts.push_back(n);
   // CLDR gives several Romance languages a many form for whole millions, which the smaller counts
   // can't show. The comparison therefore depends on the plural data of the ICU in use.
   for(std::int64_t m = 1; m <= 20; m++) counts.push_back(m * 1000000);
   counts.push_back(1000000000);
   for(const char *code : languages)
   {
      // ICU functions do nothing when handed a failed status, so it starts fresh for each
      // language.
      UErrorCode status = U_ZERO_ERROR;
      const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(code), status));
      // Must stop the test on failure, because the loop below dereferences rules.
      ASSERT_TRUE(U_SUCCESS(status)) << code;
      for(const std::int64_t n : counts)
      {
         EXPECT_EQ(pluralCategoryName(pluralCategory(code, n)), icuCategory(*rules, n)) << code << " " << n;
      }
   }
}

TEST(Plurals, RulesFollowTheCodesSpelling)
{
   // European Portuguese counts 0 as other, plain "pt" as one. The region must be all that follows
   // the language, so "pt-PT-x" uses the "pt" rule. Negative counts go by magnitude: -21 is one in
   // Russian, like 21. The smallest integer has no positive counterpart and must still get a
   // category.
   const struct { const char *code; std::int64_t n; PluralCategory category; } cases[] = {
      {"pt-PT", 0, PluralOther}, {"pt_pt", 0, PluralOther}, {"PT-pt", 0, PluralOther},
      {"pt-BR", 0, PluralOne}, {"pt", 0, PluralOne}, {"pt-PT-x", 0, PluralOne},
      {"en", -1, PluralOne}, {"ru", -21, PluralOne}, {"", 1, PluralOne}, {"en", 1000000, PluralOther},
      {"fr", std::numeric_limits<std::int64_t>::min(), PluralOther},
   };
   for(const auto &c : cases) EXPECT_EQ(pluralCategory(c.code, c.n), c.category) << c.code << " " << c.n;
   // An index out of range is named "other", so callers always get a usable suffix.
   EXPECT_STREQ(pluralCategoryName(-1), "other");
   EXPECT_STREQ(pluralCategoryName(4), "many");
   EXPECT_STREQ(pluralCategoryName(5), "other");
}

LanguageInfo numbers(const char *decimal, const char *group, int groupMin, int groupSecondary)
{
   LanguageInfo info = language("xx");
   info.decimal = decimal;
   info.group = group;
   info.groupMin = groupMin;
   info.groupSecondary = groupSecondary;
   return info;
}

TEST(Numbers, IntegersGroupAsTheLanguageSays)
{
   // groupMin is the number of digits wanted before the first separator: with 2, 1000 stays whole
   // and 10000 becomes 10,000; 0 acts like 1. The group next to the decimal point has three digits
   // and groupSecondary sizes the rest, so 2 gives 12,34,567, and 0 acts like 1. An empty
   // separator turns grouping off.
   const struct { LanguageInfo info; std::int64_t value; const char *text; } cases[] = {
      {numbers(".", ",", 1, 3), 999, "999"},
      {numbers(".", ",", 1, 3), 1000, "1,000"},
      {numbers(".", ",", 1, 3), -1234, "-1,234"},
      {numbers(".", ",", 1, 3), 1234567, "1,234,567"},
      {numbers(".", ",", 1, 3), std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
      {numbers(".", ",", 2, 3), 1000, "1000"},
      {numbers(".", ",", 2, 3), 10000, "10,000"},
      {numbers(".", ",", 0, 3), 1000, "1,000"},
      {numbers(".", ",", 1, 2), 1234567, "12,34,567"},
      {numbers(".", "\xE2\x80\xAF", 1, 3), 12345, "12\xE2\x80\xAF" "345"},
      {numbers(".", "", 1, 3), 12345, "12345"},
      {numbers(".", ",", 1, 0), 1234567, "1,2,3,4,567"},
   };
   for(const auto &c : cases)
   {
      InstalledChain installed({}, c.info);
      EXPECT_EQ(formatInteger(c.value), c.text) << c.value;
   }
}

TEST(Numbers, DecimalsRoundCorrectlyAndNeverShowMinusZero)
{
   const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   // The sign is dropped when rounding leaves only zeros: -0.001 gives 0.00, but -0.006 gives
   // -0.01. Exact ties go to the even digit, so 2.5 becomes 2 and 3.5 becomes 4, while 1.005 is
   // stored slightly lower and gives 1.00. Precision is held between 0 and 9, and the whole part
   // is capped at 9223372036854775807.
   const struct { LanguageInfo info; double value; int precision; const char *text; } cases[] = {
      {numbers(".", ",", 1, 3), -0.001, 2, "0.00"},
      {numbers(".", ",", 1, 3), -0.0, 0, "0"},
      {numbers(".", ",", 1, 3), -0.006, 2, "-0.01"},
      {numbers(".", ",", 1, 3), 2.5, 0, "2"},
      {numbers(".", ",", 1, 3), 3.5, 0, "4"},
      {numbers(".", ",", 1, 3), 0.125, 2, "0.12"},
      {numbers(".", ",", 1, 3), 1.005, 2, "1.00"},
      {numbers(",", ".", 1, 3), 1234.5, 1, "1.234,5"},
      {numbers(".", ",", 1, 3), 1.5, -3, "2"},
      {numbers(".", ",", 1, 3), 1.0 / 3, 12, "0.333333333"},
      {numbers(".", ",", 1, 3), -1e300, 1, "-9,223,372,036,854,775,807.0"},
      {numbers(".", ",", 1, 3), 9.2233720368547758e18, 0, "9,223,372,036,854,775,807"},
      {numbers(".", ",", 1, 3), nan, 2, "-"},
      {numbers(".", ",", 1, 3), -inf, 2, "-"},
   };
   for(const auto &c : cases)
   {
      InstalledChain installed({}, c.info);
      EXPECT_EQ(formatDecimal(c.value, c.precision), c.text) << c.value << " " << c.precision;
   }
   InstalledChain installed({}, numbers(",", ".", 1, 3));
   EXPECT_EQ(formatNumber(1536.0 / 1024, 2), "1,50");
}

} // namespace
