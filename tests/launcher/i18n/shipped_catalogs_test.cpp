// The translations the launcher ships beside the English catalog: each holds every English key with
// the same placeholders, the plural forms its language's rule selects and nothing else, and each is
// listed in languages.json and reachable from a player's locale.
#include "i18n_fixture.h"
#include "i18n/plurals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

using namespace i18n_test;
namespace fs = std::filesystem;

// The catalogs are read from the source tree the build names, so an edited translation is tested
// without installing anything.
const std::string Assets = std::string(LAUNCHER_SOURCE_DIR) + "/assets/i18n";

using Names = std::set<std::string>;

// One row of hand-kept expectations per language: `forms` decides which plural keys must exist and
// which must not, and `single` decides where a text may drop its {count}.
struct Shipped {
   const char *code;
   Names       forms;    // the plural categories the language's rule gives integers
   Names       single;   // categories that stand for one number only, whose text may spell it out
};

// The content checks loop over this table, not over the asset folders, so a new language needs a
// row here before its texts are examined. English has no row because it is the reference the
// others are compared with. French leaves `single` empty: its "one" also serves 0, so a text
// without the number would be ambiguous.
const Shipped ShippedLanguages[] = {
   {"de", {"one", "other"}, {"one"}},
   {"fr", {"one", "many", "other"}, {}},   // "one" is 0 and 1
   {"es", {"one", "many", "other"}, {"one"}},
   {"pl", {"one", "few", "many"}, {"one"}},
   {"ar", {"zero", "one", "two", "few", "many", "other"}, {"zero", "one", "two"}},
   {"ja", {"other"}, {}},
   {"zh-Hans", {"other"}, {}},
   {"th", {"other"}, {}},
};

const char *const Categories[] = {"zero", "one", "two", "few", "many", "other"};

// Keys rendered with the date record's arguments rather than their callers' own.
const Names DateKeys = {"launcher.news.date", "launcher.time"};
const Names DateArguments = {"year", "month", "month2", "month_name", "month_short", "day", "day2",
                             "weekday", "weekday_short", "hour", "hour2", "minute2", "second2"};

// Returns the distinct names between braces, so order and repetition in a translation do not
// matter: "{day2}.{month2}., {day2}" gives {day2, month2}.
Names placeholders(const std::string &text)
{
   // Only letters, digits and underscores count as a name, and group 1 leaves the braces out. The
   // pattern is static so that it is compiled once for the thousands of texts compared.
   static const std::regex placeholder(R"re(\{([A-Za-z0-9_]+)\})re");
   Names names;
   for(std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) names.insert((*it)[1].str());
   return names;
}

// The key a plural form belongs to and its category, when the key ends in a category's suffix.
bool splitPluralForm(const std::string &key, std::string &base, std::string &category)
{
   // No suffix here is the tail of another, so the order of the categories does not affect the
   // match.
   for(const char *c : Categories)
   {
      const std::string suffix = std::string("_") + c;
      // The strict size comparison refuses a key that is nothing but a suffix: "_one" would leave
      // an empty base. On a false return, base and category keep their old values.
      if(key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
      {
         base = key.substr(0, key.size() - suffix.size());
         category = c;
         return true;
      }
   }
   return false;
}

// Loads the English catalog afresh for each test and works out which of its keys are plural, since
// the tests judge the other languages against both.
struct ShippedCatalogs : testing::Test {
   LogCapture log;
   LanguageCatalog english = loadLanguageCatalog(Assets, "en");
   Names englishPlurals;   // the English keys that have a "_one" form

   void SetUp() override
   {
      // The floors keep the loops below from passing because there was nothing to loop over. A
      // fatal failure in SetUp also stops the test body from running.
      ASSERT_GT(english.stringCount(), 100u);
      for(const auto &[key, text] : english.texts)
      {
         std::string base, category;
         // A suffix alone does not make a plural: the bare key must exist too. With "x" and
         // "x_one" present, "x" is collected; a lone "y_other" remains an ordinary key.
         if(splitPluralForm(key, base, category) && english.texts.count(base)) englishPlurals.insert(base);
      }
      ASSERT_GE(englishPlurals.size(), 7u) << "the remaining time and the long durations";
   }
   // Some tests initialise the process-wide translation state from the shipped files, so it is
   // replaced here, with empty catalogs and no missing-key hook, before another test uses it.
   ~ShippedCatalogs() override
   {
      I18nState::instance() = I18nState();
      installCatalogs(LanguageInfo(), {});
      setMissingKeyHook(nullptr);
   }
};

// Works in both directions: the first inner loop finds English keys a translation lacks, the
// second finds translated keys that English does not know.
TEST_F(ShippedCatalogs, eachHoldsEveryEnglishKeyWithItsPlaceholdersAndNothingElse)
{
   for(const Shipped &language : ShippedLanguages)
   {
      SCOPED_TRACE(language.code);
      // Cleared per language, so a message logged while loading one catalog is not blamed on the
      // next. The front() below is evaluated only when the log is not empty.
      log.clear();
      const LanguageCatalog catalog = loadLanguageCatalog(Assets, language.code);
      EXPECT_TRUE(log.all().empty()) << log.all().front();
      for(const auto &[key, englishText] : english.texts)
      {
         std::string base, category;
         // English plural forms are skipped because another language may lack them, as Japanese
         // has no "_one". The bare key is still required everywhere, and the first condition keeps
         // a base from being skipped if its own name happens to end in a category.
         if(englishPlurals.count(key) == 0 && splitPluralForm(key, base, category) && englishPlurals.count(base)) continue;
         const auto found = catalog.texts.find(key);
         if(found == catalog.texts.end())
         {
            ADD_FAILURE() << key << " is missing";
            continue;
         }
         // Dates are compared with the permitted arguments and not with the English text, since a
         // language may show other fields, such as a numeric month for a named one. At least one
         // placeholder must remain.
         if(DateKeys.count(key))
         {
            const Names used = placeholders(found->second);
            EXPECT_FALSE(used.empty()) << key;
            for(const std::string &name : used) EXPECT_TRUE(DateArguments.count(name)) << key << ": {" << name << "} is no date argument";
         }
         else EXPECT_EQ(placeholders(found->second), placeholders(englishText)) << key << ": " << found->second;
      }
      for(const auto &[key, text] : catalog.texts)
      {
         // An extra key passes only as a form of an English plural, such as a Polish "_few".
         // Whether the language really uses that form is left to the next test.
         if(english.texts.count(key)) continue;
         std::string base, category;
         EXPECT_TRUE(splitPluralForm(key, base, category) && englishPlurals.count(base)) << key << " is no English key";
      }
   }
}

TEST_F(ShippedCatalogs, eachPluralKeyHasTheFormsItsLanguageSelects)
{
   for(const Shipped &language : ShippedLanguages)
   {
      SCOPED_TRACE(language.code);
      // The hand-kept table agrees with the rule over the counts the launcher shows.
      for(std::int64_t n = 0; n <= 1000; ++n)
         EXPECT_TRUE(language.forms.count(pluralCategoryName(pluralCategory(language.code, n)))) << n;
      // French and Spanish keep "many" for whole millions, which the loop up to 1000 never
      // reaches. Both checks run one way: a selected category must be in the table, but a listed
      // one that no tested count selects goes unnoticed.
      EXPECT_TRUE(language.forms.count(pluralCategoryName(pluralCategory(language.code, 3000000))));

      const LanguageCatalog catalog = loadLanguageCatalog(Assets, language.code);
      for(const std::string &base : englishPlurals)
      {
         // at() cannot throw here, because SetUp collects only bases that are English keys.
         const Names englishNames = placeholders(english.texts.at(base));
         for(const char *c : Categories)
         {
            const std::string category = c, key = base + "_" + category;
            // The "other" text lives under the bare key and the remaining forms under their
            // suffix: "x" for "other", "x_few" for "few".
            const auto form = catalog.texts.find(category == "other" ? base : key);
            // For Polish this forbids "x_other" but says nothing against the bare "x", which the
            // previous test demands.
            if(!language.forms.count(category))
            {
               EXPECT_EQ(catalog.texts.count(key), 0u) << key << ": the language has no such form";
               continue;
            }
            if(form == catalog.texts.end())
            {
               ADD_FAILURE() << key << " is missing";
               continue;
            }
            Names withoutCount = englishNames;
            withoutCount.erase("count");
            const Names names = placeholders(form->second);
            // The Arabic form for 1 may say "one day" in words and omit {count}; any other
            // placeholder of the English text must still be there.
            EXPECT_TRUE(names == englishNames || (language.single.count(category) && names == withoutCount)) << key << ": " << form->second;
         }
      }
   }
}

// Compares three sources with each other: the entries of languages.json, the folders on disk and
// the table above.
TEST_F(ShippedCatalogs, eachIsListedAndEveryListedLanguageShips)
{
   std::string text, def, error;
   ASSERT_TRUE(readFileBytes(Assets + "/languages.json", text));
   std::vector<LanguageInfo> list;
   ASSERT_TRUE(parseLanguageList(text, list, def, &error)) << error;
   Names listed;
   for(const LanguageInfo &info : list)
   {
      EXPECT_TRUE(listed.insert(info.code).second) << info.code << " is listed twice";
      // A pseudo language needs no catalog of its own, so it is held to falling back on the list's
      // default language instead.
      if(info.pseudo) EXPECT_EQ(info.fallback, def) << info.code;
      else EXPECT_TRUE(fs::is_regular_file(Assets + "/" + info.code + "/launcher.json")) << info.code << " is listed without a catalog";
      EXPECT_EQ(info.rtl, info.code == "ar" || info.code == "qps-plocm") << info.code;
   }
   Names folders;
   for(const fs::directory_entry &entry : fs::directory_iterator(Assets))
      if(entry.is_directory()) folders.insert(entry.path().filename().string());
   for(const std::string &folder : folders) EXPECT_TRUE(listed.count(folder)) << folder << " ships without a languages.json entry";
   for(const Shipped &language : ShippedLanguages) EXPECT_TRUE(folders.count(language.code)) << language.code;
}

TEST_F(ShippedCatalogs, aPlayersLocaleReachesItsLanguageWithTheLanguagesOwnTexts)
{
   EnvVar where("VNH_I18N_DIR", Assets.c_str());
   EnvVar variable("VNH_LANG", nullptr);
   // LC_ALL is C throughout, while the locale under test is handed to initI18n directly.
   EnvVar locale("LC_ALL", "C");
   const struct { const char *locale, *language, *play; } cases[] = {
      {"de_AT.UTF-8", "de", "Spielen"},    {"fr_CA", "fr", "Jouer"},   {"es_MX", "es", "Jugar"},
      {"pl_PL.UTF-8", "pl", "Graj"},       {"ar_EG.UTF-8", "ar", "العب"}, {"ja_JP.UTF-8", "ja", "プレイ"},
      {"zh_CN.UTF-8", "zh-Hans", "开始游戏"}, {"zh_SG", "zh-Hans", "开始游戏"}, {"th_TH.UTF-8", "th", "เล่น"},
      {"zh_TW.UTF-8", "en", "Play"},       // no traditional Chinese ships: English, never simplified
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.locale);
      log.clear();
      ASSERT_TRUE(initI18n(c.locale));
      EXPECT_EQ(currentLanguage(), c.language);
      // Comparing a text as well as the code shows that the catalog was really loaded; a bare
      // language switch would still say "Play".
      EXPECT_EQ(translateKey("launcher.play.play"), c.play);
      EXPECT_TRUE(log.containing("missing key").empty() && log.containing("duplicate").empty());
   }
   std::vector<std::string> menu;
   for(const LanguageInfo &info : listLanguages(false)) menu.push_back(info.code);
   // The comparison covers the order as well as the content, so moving an entry in the list fails
   // here too.
   EXPECT_EQ(menu, (std::vector<std::string>{"en", "de", "fr", "es", "pl", "ar", "ja", "zh-Hans", "th"}));
}

// Runs the whole path from count to text, so a row checks both the chosen form and the number's
// formatting. In Polish 22 takes the "few" form, while 12 and 25 take "many"; in Spanish 1000
// stays ungrouped, but 1000000 becomes 1.000.000.
TEST_F(ShippedCatalogs, countsPickTheLanguagesOwnForms)
{
   EnvVar where("VNH_I18N_DIR", Assets.c_str());
   const struct { const char *language, *unit; std::int64_t count; const char *text; } cases[] = {
      {"de", "days", 1, "1 Tag"},     {"de", "days", 3, "3 Tagen"},
      {"fr", "days", 0, "0 jour"},    {"fr", "days", 2000000, "2\u00a0000\u00a0000 de jours"},
      {"es", "days", 1000000, "1.000.000 de días"}, {"es", "days", 1000, "1000 días"},
      {"pl", "hours", 1, "1 godzinę"}, {"pl", "hours", 22, "22 godziny"}, {"pl", "hours", 12, "12 godzin"}, {"pl", "minutes", 25, "25 minut"},
      {"ar", "days", 0, "0 يوم"},     {"ar", "days", 1, "يوم واحد"}, {"ar", "days", 2, "يومين"}, {"ar", "days", 5, "5 أيام"},
      {"ar", "days", 11, "11 يومًا"}, {"ar", "days", 100, "100 يوم"},
      {"ja", "days", 1, "1日"},       {"th", "hours", 2, "2 ชั่วโมง"},
   };
   for(const auto &c : cases)
   {
      ASSERT_TRUE(initI18n(c.language));
      const std::string key = std::string("launcher.remaining.") + c.unit;
      EXPECT_EQ(translateMessage(I18nMessage(key.c_str()).argNumber("count", c.count)), c.text) << c.language << " " << c.unit << " " << c.count;
   }
}

} // namespace
