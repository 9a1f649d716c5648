/*
 * Checks the English catalog in the source tree against the launcher that uses it. Two scanners
 * walk the source directory and collect keys, one from C++ literals and one from markers in .rml
 * documents; the tests then install English alone and require each collected key to exist. Other
 * tests check that the catalog loads without log lines, that English heads the language list, and
 * that the keyboard texts are filled. The files are read when the test runs, so the source tree
 * must be present.
 */
#include "i18n_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace i18n_test;
namespace fs = std::filesystem;

const std::string Assets = std::string(LAUNCHER_SOURCE_DIR) + "/assets/i18n";

// Every catalog key the launcher's sources spell out: the literal handed to translateKey, to a
// message, to argKey, and any other literal shaped like a launcher key (error keys travel in
// result records before they are translated).
std::set<std::string> keysInLauncherSources(std::size_t &files)
{
   // In each pattern the first capture group is the bare key, and that is what the loop below
   // stores. Only complete literals match, so a key assembled at run time does not turn up here.
   static const std::regex passed(R"re((?:translateKey|I18nMessage)\s*\(\s*"([^"]+)")re");
   static const std::regex asKey(R"re(argKey\s*\(\s*"[^"]*"\s*,\s*"([^"]+)")re");
   // Requires text after the second dot and a last character other than a dot.
   // "launcher.status.offline" therefore matches, while a prefix such as "launcher.status.", meant
   // to be completed later, does not.
   static const std::regex shaped(R"re("(launcher\.[a-z_]+\.[a-z0-9_.]*[a-z0-9_])")re");
   std::set<std::string> keys;
   files = 0;
   for(const fs::directory_entry &entry : fs::recursive_directory_iterator(LAUNCHER_SOURCE_DIR))
   {
      const std::string ext = entry.path().extension().string();
      if(!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      files++;
      std::stringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      // The regex iterators point into this string, so it has to be one named object that outlives
      // the loop. Calling text.str() separately for begin and end would give iterators of two
      // different temporaries.
      const std::string source = text.str();
      for(const std::regex *pattern : {&passed, &asKey, &shaped})
         for(std::sregex_iterator it(source.begin(), source.end(), *pattern), end; it != end; ++it)
            keys.insert((*it)[1].str());
   }
   return keys;
}

// Every "#{key}" marker of the launcher's documents.
std::set<std::string> markersInDocuments(std::size_t &files)
{
   static const std::regex marker(R"re(#\{([A-Za-z0-9_.-]+)\})re");
   std::set<std::string> keys;
   files = 0;
   for(const fs::directory_entry &entry : fs::recursive_directory_iterator(std::string(LAUNCHER_SOURCE_DIR) + "/assets"))
   {
      if(!entry.is_regular_file() || entry.path().extension() != ".rml") continue;
      files++;
      std::stringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      const std::string document = text.str();
      for(std::sregex_iterator it(document.begin(), document.end(), marker), end; it != end; ++it) keys.insert((*it)[1].str());
   }
   return keys;
}

struct EnglishCatalog : testing::Test {
   LogCapture log;
   // Installed catalogs outlive the test object, so they are cleared here and not at the end of
   // each test; this also happens when an ASSERT leaves a test early.
   ~EnglishCatalog() override { installCatalogs(LanguageInfo(), {}); }
};

TEST_F(EnglishCatalog, ReadsCleanly)
{
   const LanguageCatalog english = loadLanguageCatalog(Assets, "en");
   EXPECT_GT(english.stringCount(), 100u);
   // Calling front() on an empty log would be undefined, but gtest evaluates the streamed message
   // only after the check has failed, and then there is a line.
   EXPECT_TRUE(log.all().empty()) << log.all().front();

   std::string text, def, error;
   ASSERT_TRUE(readFileBytes(Assets + "/languages.json", text));
   std::vector<LanguageInfo> list;
   ASSERT_TRUE(parseLanguageList(text, list, def, &error)) << error;
   EXPECT_EQ(def, "en");
   // An ASSERT and not an EXPECT, because the next line reads the first element.
   ASSERT_FALSE(list.empty());
   EXPECT_EQ(list.front().code, def) << "English heads the menu";
}

TEST_F(EnglishCatalog, HoldsEveryKeyTheLauncherPasses)
{
   // English is the whole chain, so no fallback language can hide a key it lacks.
   installCatalogs(language("en"), {loadLanguageCatalog(Assets, "en")});
   std::size_t files = 0;
   const std::set<std::string> keys = keysInLauncherSources(files);
   // A wrong source path or file filter would collect no keys and let the loop below pass without
   // checking anything.
   EXPECT_GT(files, 0u);
   for(const std::string &key : keys) EXPECT_TRUE(hasKey(key)) << key << " is passed by the launcher but not in " << Assets;
}

TEST_F(EnglishCatalog, HoldsEveryMarkerOfTheDocument)
{
   installCatalogs(language("en"), {loadLanguageCatalog(Assets, "en")});
   std::size_t files = 0;
   const std::set<std::string> markers = markersInDocuments(files);
   EXPECT_GT(files, 0u);
   EXPECT_GT(markers.size(), 10u);
   for(const std::string &key : markers) EXPECT_TRUE(hasKey(key)) << key << " is a marker of the document but not in " << Assets;
}

TEST_F(EnglishCatalog, HoldsTheOnScreenKeyboardTexts)
{
   installCatalogs(language("en"), {loadLanguageCatalog(Assets, "en")});
   for(const char *name : {"shift", "letters", "space", "delete", "left", "right", "enter", "close", "hint_select",
                           "hint_symbols", "hint_letters", "hint_finish"})
   {
      const std::string key = std::string("launcher.controller_keyboard.") + name;
      EXPECT_TRUE(hasKey(key)) << key;
      // An entry that is present but empty, or that merely repeats its key, would satisfy hasKey,
      // so both cases are tested separately.
      EXPECT_FALSE(translateKey(key).empty()) << key;
      EXPECT_NE(translateKey(key), key) << key;
   }
}

} // namespace
