/*
 * Checks how a language list is read, how a requested tag turns into a usable list entry, and how
 * initialisation builds a catalog chain from that entry. The fixture tests write real files into a
 * temporary folder, then either parse a list straight into the shared I18nState or let initI18n
 * load everything through the environment. State, installed catalogs, environment and working
 * directory belong to the whole process, so the fixture's destructor resets the first two, and
 * tests that move the working directory put it back. Outcomes are read from return values and from
 * captured log lines.
 */
#include "i18n_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace i18n_test;

// Repeated keys inside one object keep their first value, so "de" beats "fr" and "Deutsch" beats
// "Second". Repeated language codes are different: the second "de" becomes an entry of its own,
// filled with defaults. A member that isn't an object is dropped, which leaves four entries out of
// five.
TEST(LanguageList, ReadsEntriesWithTheirDefaults)
{
   std::vector<LanguageInfo> list;
   std::string def, error;
   ASSERT_TRUE(parseLanguageList(R"({
      "default": "de", "default": "fr",
      "languages": {
         "de": { "name": "Deutsch", "name": "Second", "fallback": "en", "decimal": ",", "group": ".",
                 "group_min": 0, "group_secondary": 0, "partial": true, "dir": "rtl" },
         "hi": { "group_min": 2.9, "group_secondary": -4, "pseudo": "true", "dir": "ltr", "name": 5 },
         "qps": { "pseudo": true, "pseudo_style": "cjk", "group_min": "2" },
         "skipped": "not an object",
         "de": {}
      }
   })", list, def, &error)) << error;
   EXPECT_EQ(def, "de");
   ASSERT_EQ(list.size(), 4u);
   const LanguageInfo &de = list[0], &hi = list[1], &qps = list[2], &de2 = list[3];
   EXPECT_EQ(std::tie(de.code, de.name, de.fallback, de.decimal, de.group), std::make_tuple("de", "Deutsch", "en", ",", "."));
   // A group_min of 0 is kept, but group_secondary is raised to at least 1, for 0 here as for -4
   // in "hi".
   EXPECT_EQ(std::tie(de.groupMin, de.groupSecondary), std::make_tuple(0, 1));
   EXPECT_TRUE(de.partial && de.rtl && !de.pseudo);
   // A name of the wrong type falls back to the code, and 2.9 is cut to 2, not rounded.
   EXPECT_EQ(std::tie(hi.name, hi.groupMin, hi.groupSecondary), std::make_tuple("hi", 2, 1));
   // The string "true" doesn't count as the boolean, so "hi" is no pseudo language.
   EXPECT_FALSE(hi.pseudo || hi.rtl);
   EXPECT_TRUE(qps.pseudo);
   // A group_min given as a string is ignored and the default 1 stays; the default for
   // group_secondary is 3.
   EXPECT_EQ(std::tie(qps.pseudoStyle, qps.groupMin, qps.groupSecondary), std::make_tuple("cjk", 1, 3));
   EXPECT_EQ(std::tie(de2.name, de2.decimal, de2.group), std::make_tuple("de", ".", ","));
}

TEST(LanguageList, RefusesAFileWithoutALanguagesObject)
{
   // The last text has a valid object under its second "languages" key, yet it is refused because
   // the first one decides.
   for(const char *text : {R"({"default": "en"})", R"({"languages": []})", R"(["languages"])", R"({"languages": 1, "languages": {}})"})
   {
      std::vector<LanguageInfo> list;
      std::string def = "kept", error;
      EXPECT_FALSE(parseLanguageList(text, list, def, &error)) << text;
      EXPECT_EQ(error, "missing \"languages\" object") << text;
      // A refused list must leave the caller's default alone; initI18n's built-in default survives
      // a bad file in the same way.
      EXPECT_EQ(def, "kept");
   }
   std::vector<LanguageInfo> list;
   std::string def, error;
   // An empty object is a valid list, and a default that isn't a string gives "en".
   ASSERT_TRUE(parseLanguageList(R"({"languages": {}, "default": 7})", list, def, &error));
   EXPECT_EQ(def, "en");
   EXPECT_FALSE(parseLanguageList("{", list, def, &error));
   EXPECT_EQ(error, "expected string at line 1");
}

TEST(LanguageCodes, PrimaryRegionAndCjkScript)
{
   // The primary part ends at a hyphen or an underscore and comes back in lower case.
   EXPECT_EQ(primaryLanguage("PT_br"), "pt");
   EXPECT_EQ(primaryLanguage("EN"), "en");
   EXPECT_TRUE(hasRegion("pt_pt", "PT"));
   EXPECT_FALSE(hasRegion("pt", "PT"));
   // The region has to follow the language directly; here a script stands between them.
   EXPECT_FALSE(hasRegion("zh-Hant-HK", "HK"));

   // The script subtag is compared with its exact case, so "zh-hant" counts as plain "zh" and
   // gives simplified script, while regions match in either case. An explicit Hant wins over the
   // region: "zh-Hant-HK" is traditional, "zh-HK" is Hong Kong. Without a CJK script the face
   // index is 2, the same as for simplified Chinese.
   const struct { const char *code; CjkScript script; int face; } cases[] = {
      {"qps-cjk", CjkScript::Japanese, 0},       {"ja-JP", CjkScript::Japanese, 0},
      {"ko", CjkScript::Korean, 1},              {"zh", CjkScript::SimplifiedChinese, 2},
      {"zh-hant", CjkScript::SimplifiedChinese, 2}, {"zh-Hant", CjkScript::TraditionalChinese, 3},
      {"zh-Hant-HK", CjkScript::TraditionalChinese, 3}, {"zh_tw", CjkScript::TraditionalChinese, 3},
      {"zh-HK", CjkScript::HongKongChinese, 4},  {"ZH-mo", CjkScript::HongKongChinese, 4},
      {"qps-ploc", CjkScript::None, 2},          {"en", CjkScript::None, 2},
   };
   for(const auto &c : cases)
   {
      EXPECT_EQ(cjkScriptOf(c.code), c.script) << c.code;
      EXPECT_EQ(cjkFaceIndex(cjkScriptOf(c.code)), c.face) << c.code;
   }
}

// A catalog folder and the state pointing at it, as initI18n would leave it.
struct CatalogFolder : testing::Test {
   TG::Fixture::TempFolder dir;
   // Initialised from dir, so it has to be declared after it.
   std::string             root = dir.path.string();
   LogCapture              log;
   // A fixed locale keeps the machine's own language settings from choosing the result when
   // neither a setting nor VNH_LANG does.
   EnvVar                  locale{"LC_ALL", "C"};
   EnvVar                  lang{"VNH_LANG", nullptr};

   void catalogFor(const std::string &code, const std::string &file = "launcher.json",
                   const std::string &text = R"({"k": "v"})")
   {
      writeFile(dir / (code + "/" + file), text);
   }
   // Fills the state without initI18n, so no catalogs are loaded and resolution can be tested on
   // its own. It returns void because ASSERT_TRUE needs that.
   void useList(const std::string &languagesJson)
   {
      I18nState &state = I18nState::instance();
      state.catalogDir = root;
      ASSERT_TRUE(parseLanguageList(languagesJson, state.languages, state.defaultLanguage));
   }
   ~CatalogFolder() override
   {
      // The state is a singleton that outlives each test. Without this reset the next test would
      // start with this one's languages, catalogs and missing-key hook.
      I18nState &state = I18nState::instance();
      state = I18nState();
      installCatalogs(LanguageInfo(), {});
      setMissingKeyHook(nullptr);
   }
};

TEST_F(CatalogFolder, ResolvesLocaleTagsToUsableEntries)
{
   for(const char *code : {"zh-Hant", "pt", "pt-br", "de", "de-CH", "it"}) catalogFor(code);
   catalogFor("fr", "help.json");
   // A folder alone isn't a catalog, so "es" stays unusable although it is listed.
   std::filesystem::create_directories(dir / "es");
   useList(R"({"languages": {
      "en": {}, "zh-Hant": {}, "zh-Hans": {}, "pt": {}, "pt-br": {}, "de": {}, "es": {}, "fr": {},
      "de-CH": {"partial": true}, "it": {"partial": true}, "qps-ploc": {"pseudo": true},
      "zh-Hant-TW": {"partial": true}}})");
   // Encoding and modifier are cut off and case and separators are ignored before matching. An
   // exact match may be partial ("de_CH@euro" gives "de-CH"), but falling back to the primary
   // language needs a complete entry, so "it-IT" finds nothing while "it" works. Chinese regions
   // go through a script: TW, HK and MO lead to "zh-Hant", and "zh-SG" finds nothing because
   // "zh-Hans" has no catalog here. Pseudo languages need no catalog, nor does "en" in this list.
   const struct { const char *preferred; const char *resolved; } cases[] = {
      {"", ""},
      {"zh_TW.UTF-8", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zh-mo", "zh-Hant"}, {"zh-tw-x", "zh-Hant"},
      {"zh-SG", ""}, {"zh", ""}, {"zh-Hant-TW", ""},
      {"pt-BR", "pt-br"}, {"pt_PT", "pt"}, {"PT", "pt"},
      {"de_CH@euro", "de-CH"}, {"de-AT", "de"}, {"it-IT", ""}, {"it", "it"},
      {"qps-ploc", "qps-ploc"}, {"QPS_PLOC", "qps-ploc"}, {"qps", ""},
      {"es-MX", ""}, {"fr", "fr"}, {"en-GB", "en"}, {"ja", ""},
   };
   for(const auto &c : cases) EXPECT_EQ(resolveLanguage(c.preferred), c.resolved) << c.preferred;

   EXPECT_FALSE(hasCatalog("es"));
   EXPECT_TRUE(hasCatalog("fr")) << "help.json counts though nothing is loaded from it";
   EXPECT_FALSE(hasCatalog("en"));
}

// A full Chinese tag that is listed but unusable does not drop to its script: "zh-Hant-TW" gives
// nothing although "zh-Hant" could be used.
TEST_F(CatalogFolder, ChineseTagsMatchOnlyExactly)
{
   catalogFor("zh-Hans");
   catalogFor("zh-Hant");
   useList(R"({"languages": {"en": {}, "zh-Hant": {}, "zh-Hans": {}, "zh-Hant-TW": {}}})");
   EXPECT_EQ(resolveLanguage("zh-SG"), "zh-Hans");
   EXPECT_EQ(resolveLanguage("zh-Hant-TW"), "") << "listed without a catalog";
   // Even an empty catalog.bundle makes the language usable, and the disk is looked at again on
   // the next call, with no new list needed.
   catalogFor("zh-Hant-TW", "catalog.bundle", "");
   EXPECT_EQ(resolveLanguage("zh_hant_tw"), "zh-Hant-TW");
}

TEST_F(CatalogFolder, MenusListUsableCompleteLanguagesAndAllOthersOnRequest)
{
   catalogFor("de");
   useList(R"({"languages": {"en": {}, "de": {}, "it": {}, "pl": {"partial": true}, "qps": {"pseudo": true}}})");
   const auto codes = [](const std::vector<LanguageInfo> &list) {
      std::vector<std::string> out;
      for(const LanguageInfo &info : list) out.push_back(info.code);
      return out;
   };
   // "it" is left out of both lists, being complete but without a catalog. "pl" has no catalog
   // either, yet it appears on request because it is partial.
   EXPECT_EQ(codes(listLanguages(false)), (std::vector<std::string>{"en", "de"}));
   EXPECT_EQ(codes(listLanguages(true)), (std::vector<std::string>{"en", "de", "pl", "qps"}));
}

TEST_F(CatalogFolder, CatalogFilePathNamesOnlyRegularFiles)
{
   catalogFor("th", "wordbreak.txt", "word\n");
   std::filesystem::create_directories(dir / "th/folder");
   // Only the directory matters to catalogFilePath, so no list is parsed; "th" is found without
   // being listed.
   I18nState::instance().catalogDir = root;
   EXPECT_EQ(catalogFilePath("th", "wordbreak.txt"), dir / "th/wordbreak.txt");
   EXPECT_EQ(catalogFilePath("th", "folder"), "");
   EXPECT_EQ(catalogFilePath("th", "missing.txt"), "");
   EXPECT_EQ(catalogFilePath("", "wordbreak.txt"), "");
   EXPECT_EQ(catalogFilePath("th", ""), "");
   // With no catalog directory set the answer is empty, even though the file still exists.
   I18nState::instance().catalogDir.clear();
   EXPECT_EQ(catalogFilePath("th", "wordbreak.txt"), "");
}

TEST_F(CatalogFolder, FindsTheDirectoryFromTheVariableThenTheCandidates)
{
   {
      // The variable's path is returned without looking at the disk.
      EnvVar set("VNH_I18N_DIR", "/unchecked/path");
      EXPECT_EQ(findCatalogDirectory(), "/unchecked/path");
   }
   // An empty variable counts as unset and lets the search of relative candidates begin.
   EnvVar empty("VNH_I18N_DIR", "");
   const std::filesystem::path before = std::filesystem::current_path();
   std::filesystem::create_directories(dir / "a/b/c");
   // The candidates are relative to the working directory. From a/b/c, "../../assets/i18n" is
   // a/assets/i18n, and "i18n" beside the process is preferred once both exist.
   std::filesystem::current_path(dir / "a/b/c");
   EXPECT_EQ(findCatalogDirectory(), "");
   std::filesystem::create_directories(dir / "a/assets/i18n/languages.json");
   EXPECT_EQ(findCatalogDirectory(), "../../assets/i18n") << "an entry of any kind";
   writeFile(dir / "a/b/c/i18n/languages.json", "{}");
   EXPECT_EQ(findCatalogDirectory(), "i18n");
   // The checks above are EXPECT, so a failure still gets here. Later tests, and the removal of
   // the folder, shouldn't run from inside it.
   std::filesystem::current_path(before);
}

struct InitI18n : CatalogFolder {
   // Starts with the variable unset, so a value from outside can't point initI18n at other
   // catalogs; tests set it when they need it.
   EnvVar where{"VNH_I18N_DIR", nullptr};

   // Builds a list whose entries share one key, "shared", so a translation shows which catalog
   // answered. "only.en" exists only at the end of the chain.
   void standardFolder()
   {
      writeFile(dir / "languages.json", R"({"default": "en", "languages": {
         "en": {"name": "English"}, "de": {"name": "Deutsch"}, "fr": {"name": "Français"},
         "qps-ploc": {"name": "Pseudo", "pseudo": true, "fallback": "de"}}})");
      catalogFor("en", "launcher.json", R"({"only.en": "English text", "shared": "en shared", "x": "1"})");
      catalogFor("de", "launcher.json", R"({"shared": "de shared"})");
      catalogFor("fr", "launcher.json", R"({"shared": "fr shared"})");
      setenv("VNH_I18N_DIR", root.c_str(), 1);
   }
   // Takes the newest language line, since a test may initialise several times into the same log.
   std::string lastLine() { const auto lines = log.containing("[i18n] language "); return lines.empty() ? "" : lines.back(); }
};

TEST_F(InitI18n, TakesTheSettingThenTheVariableThenTheLocaleThenTheDefault)
{
   standardFolder();
   EXPECT_FALSE(isI18nReady());
   EXPECT_EQ(currentLanguage(), "");

   ASSERT_TRUE(initI18n("de"));
   EXPECT_TRUE(isI18nReady());
   // The count adds up the whole chain without merging keys: 1 from "de" and 3 from "en" give 4,
   // with "shared" counted twice.
   EXPECT_EQ(lastLine(), "[i18n] language de (Deutsch), 4 strings from " + root);
   EXPECT_EQ(translateKey("shared"), "de shared");
   EXPECT_EQ(translateKey("only.en"), "English text");

   EnvVar variable("VNH_LANG", "fr_FR.UTF-8");
   // "xx" isn't listed, so the choice passes to the variable, whose "fr_FR.UTF-8" resolves to
   // "fr".
   ASSERT_TRUE(initI18n("xx"));
   EXPECT_EQ(currentLanguage(), "fr");
   {
      // "it" is unknown to this list, so the variable yields nothing and the locale decides:
      // "de_AT" becomes "de".
      EnvVar noVariable("VNH_LANG", "it");
      EnvVar locale("LC_ALL", "de_AT.UTF-8");
      ASSERT_TRUE(initI18n(""));
      EXPECT_EQ(currentLanguage(), "de");
   }
   EnvVar noVariable("VNH_LANG", nullptr);
   // With LC_ALL back at "C" nothing resolves, which leaves the list's default.
   ASSERT_TRUE(initI18n(""));
   EXPECT_EQ(lastLine(), "[i18n] language en (English), 3 strings from " + root);
}

TEST_F(InitI18n, APseudoLanguageTakesItsTextsFromItsChain)
{
   standardFolder();
   // This file must stay unread: the chain is "de" plus "en", 1 + 3 = 4 strings, and loading it
   // would make 5.
   catalogFor("qps-ploc", "launcher.json", R"({"shared": "never read"})");
   ASSERT_TRUE(initI18n("qps-ploc"));
   EXPECT_EQ(lastLine(), "[i18n] language qps-ploc (Pseudo), 4 strings from " + root);
   // The last letter is written as \x64 because a plain d after \xA9 would be taken as another hex
   // digit.
   EXPECT_EQ(translateKey("shared"), "[d\xC3\xA9 sh\xC3\xA1r\xC3\xA9\x64 ~~~]");
}

TEST_F(InitI18n, FallbackChainsStopAtACycleOrEndWithTheDefault)
{
   writeFile(dir / "languages.json", R"({"languages": {"en": {}, "a": {"fallback": "b"}, "b": {"fallback": "a"},
      "c": {"fallback": "gone"}}})");
   for(const char *code : {"en", "a", "b", "c", "gone"})
      catalogFor(code, "launcher.json", std::string(R"({"from.)") + code + R"(": "x"})");
   setenv("VNH_I18N_DIR", root.c_str(), 1);

   // "a" leads to "b" and back to "a", where the chain stops. The default "en" is not added after
   // a cycle.
   ASSERT_TRUE(initI18n("a"));
   std::vector<std::string> chain;
   for(const LanguageCatalog &c : installedCatalogs()) chain.push_back(c.code);
   EXPECT_EQ(chain, (std::vector<std::string>{"a", "b"}));

   // "gone" isn't in the list, but its folder is loaded all the same; having no entry, it names no
   // fallback and the default follows.
   ASSERT_TRUE(initI18n("c"));
   chain.clear();
   for(const LanguageCatalog &c : installedCatalogs()) chain.push_back(c.code);
   EXPECT_EQ(chain, (std::vector<std::string>{"c", "gone", "en"}));
}

TEST_F(InitI18n, WithoutADirectoryEveryKeyShowsAsItself)
{
   EnvVar elsewhere("VNH_I18N_DIR", nullptr);
   const std::filesystem::path before = std::filesystem::current_path();
   // The relative candidates are searched from the temporary folder, so catalogs near the original
   // working directory can't be found.
   std::filesystem::current_path(dir.path);
   EXPECT_FALSE(initI18n("de"));
   std::filesystem::current_path(before);
   EXPECT_EQ(log.all(), (std::vector<std::string>{
      "[i18n] no catalog directory (i18n/languages.json); every key will show as [key]",
      "[i18n] language en (English), 0 strings from nowhere"}));
   EXPECT_EQ(translateKey("launcher.play.play"), "[launcher.play.play]");
   EXPECT_EQ(log.all().back(), "[i18n] missing key: launcher.play.play");
   EXPECT_EQ(listLanguages(true).size(), 1u);
}

TEST_F(InitI18n, ARefusedListLeavesTheBuiltInDefault)
{
   standardFolder();
   writeFile(dir / "languages.json", R"({"default": "de", "languages": [1]})");
   // A bad list is logged but doesn't fail initialisation. Its default "de" isn't taken over, and
   // the setting "de" can't resolve against the built-in "en" entry, so the 3 English strings
   // load.
   EXPECT_TRUE(initI18n("de"));
   EXPECT_EQ(log.all().front(), "[i18n] languages.json: missing \"languages\" object");
   EXPECT_EQ(lastLine(), "[i18n] language en (English), 3 strings from " + root);

   std::filesystem::remove(dir / "languages.json");
   // A directory in place of the file can't be read as text. No parser error exists then, so the
   // log line ends after the colon.
   std::filesystem::create_directories(dir / "languages.json");
   // Cleared so that front() is the first line of the second run.
   log.clear();
   EXPECT_TRUE(initI18n(""));
   EXPECT_EQ(log.all().front(), "[i18n] languages.json: ");
}

TEST_F(InitI18n, ADefaultMissingFromTheListIsAppended)
{
   writeFile(dir / "languages.json", R"({"default": "pt", "languages": {"en": {}}})");
   catalogFor("pt");
   catalogFor("en");
   setenv("VNH_I18N_DIR", root.c_str(), 1);
   // The default must be an entry before it can be chosen, so "pt" is added at the end of the
   // list, after "en".
   ASSERT_TRUE(initI18n(""));
   const std::vector<LanguageInfo> list = listLanguages(true);
   ASSERT_EQ(list.size(), 2u);
   EXPECT_EQ(std::tie(list[1].code, list[1].name), std::make_tuple("pt", "English"));
   EXPECT_EQ(currentLanguage(), "pt");
}

} // namespace
