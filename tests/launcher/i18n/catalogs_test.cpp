/*
 * Exercises three layers of catalog loading: the index of a bundle file, the JSON text of one
 * catalog, and a whole language folder in which bundle members and loose files are merged. The
 * first two are called directly with prepared bundles or inline text. For the third, a fixture
 * builds a temporary folder, loads it and compares the merged texts as well as the captured log
 * lines. Errors and log lines are compared as exact text, so rewording one in the loader means
 * changing the expectation here too.
 */
#include "i18n_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace i18n_test;

// Expects the load to fail and returns the part of the error behind the first ".bundle" (7
// characters long), so the tables need not know the fixture folder. For a message ending in
// "short.bundle is not an i18n bundle" that leaves " is not an i18n bundle". The message must
// contain the bundle's path, because the cut is made relative to it.
std::string bundleError(const std::string &name, std::size_t *accepted = nullptr)
{
   std::vector<BundleEntry> entries;
   std::string error;
   EXPECT_FALSE(loadCatalogBundle(fixtureBundle(name), entries, &error)) << name;
   if(accepted) *accepted = entries.size();
   return error.substr(error.find(".bundle") + 7);
}

TEST(CatalogBundle, ReadsTheWritersBundlesAtTheLimits)
{
   std::vector<BundleEntry> entries;
   ASSERT_TRUE(loadCatalogBundle(fixtureBundle("four_thousand_ninety_six"), entries));
   ASSERT_EQ(entries.size(), 4096u);
   EXPECT_EQ(entries[4095].name, "m4095.txt");

   // The vector still holds the 4096 entries of the load above, so finding it empty also shows
   // that a load replaces earlier contents instead of appending to them.
   ASSERT_TRUE(loadCatalogBundle(fixtureBundle("empty"), entries));
   EXPECT_TRUE(entries.empty());

   ASSERT_TRUE(loadCatalogBundle(fixtureBundle("end_length_zero"), entries)) << "offset at the end, length 0";
   ASSERT_EQ(entries.size(), 1u);
   // An offset equal to the file size is legal as long as the length is 0, since offset plus
   // length still does not pass the end. The "end_length_one" bundle in the next test is refused
   // with "runs past the end".
   EXPECT_EQ(entries[0].offset, std::filesystem::file_size(fixtureBundle("end_length_zero")));
}

TEST(CatalogBundle, RefusesBrokenIndexesNamingTheFault)
{
   const struct { const char *bundle; const char *error; } cases[] = {
      {"too_many", ": too many members"},
      {"short", " is not an i18n bundle"},
      {"wrong_magic", " is not an i18n bundle"},
      {"end_length_one", ": a.json runs past the end"},
      {"slash_name", ": a member has a bad name"},
      {"backslash_name", ": a member has a bad name"},
      {"empty_name", ": a member has a bad name"},
      {"truncated_index", ": truncated index"},
      {"skipped_past_end", ": help.json runs past the end"},
   };
   for(const auto &c : cases) EXPECT_EQ(bundleError(c.bundle), c.error) << c.bundle;

   // A failed load still leaves the entries it had accepted, here 2, in the vector. A caller
   // therefore has to look at the return value; a filled vector does not mean success.
   std::size_t accepted = 0;
   bundleError("skipped_past_end", &accepted);
   EXPECT_EQ(accepted, 2u) << "entries before the fault stay";

   std::vector<BundleEntry> entries;
   std::string error;
   // Called directly and not through bundleError, because this message ends with the path and
   // nothing would be left after the cut.
   EXPECT_FALSE(loadCatalogBundle("/nonexistent/catalog.bundle", entries, &error));
   EXPECT_EQ(error, "cannot read /nonexistent/catalog.bundle");
}

TEST(CatalogBundle, ReadsOnlyCatalogMembers)
{
   std::vector<BundleMember> members;
   ASSERT_TRUE(readBundleCatalogs(fixtureBundle("skipped_members"), members));
   ASSERT_EQ(members.size(), 1u);
   EXPECT_EQ(members[0].first, "b.json");
   EXPECT_NE(members[0].second.find("bundle b"), std::string::npos);
}

TEST(CatalogText, FlattensGroupsSkipsCommentsAndKeepsTheFirstDefinition)
{
   // Group names are joined with dots, so launcher, status, offline becomes
   // "launcher.status.offline". Names starting with "@" are skipped at the top and inside groups,
   // whatever their value is: the array, the number and the object here raise no error. The first
   // text of a key stays, so "a.b" is "1" from the group, and the later flat "a.b" is only listed
   // as a duplicate.
   LanguageCatalog c;
   std::vector<std::string> duplicates;
   std::string error;
   ASSERT_TRUE(parseCatalogText(c, R"({
      "@top": [1, 2],
      "launcher": { "status": { "offline": "Off", "@inner": 5 }, "@group": { "x": 1 } },
      "launcher.status.offline": "Again",
      "a": { "b": "1" }, "a.b": "2"
   })", &error, &duplicates)) << error;
   EXPECT_EQ(c.texts, (CatalogTable{{"launcher.status.offline", "Off"}, {"a.b", "1"}}));
   EXPECT_EQ(duplicates, (std::vector<std::string>{"launcher.status.offline", "a.b"}));
}

TEST(CatalogText, ErrorsNameTheFirstOffenderAndKeepTheOtherStrings)
{
   LanguageCatalog c;
   std::string error;
   // Two values have the wrong type, the number "g.n" and the boolean "g.t"; only the first is
   // named. The string between them is stored even though the call returns false.
   EXPECT_FALSE(parseCatalogText(c, R"({"g": {"n": 1, "s": "kept", "t": true}})", &error));
   EXPECT_EQ(error, "\"g.n\" is not a string");
   EXPECT_EQ(c.texts, (CatalogTable{{"g.s", "kept"}}));

   const struct { const char *text; const char *error; } refused[] = {
      {"", "unexpected end at line 1"},
      {"[\"a\"]", "top level is not an object"},
      {"{\"a\": \"b\",}", "expected string at line 1"},
   };
   // Unlike a wrong value type, a syntax error rejects the whole text: the third row has a
   // complete "a" before the stray comma, yet the table stays empty. Each row gets a new catalog
   // so that nothing carries over.
   for(const auto &r : refused)
   {
      LanguageCatalog empty;
      EXPECT_FALSE(parseCatalogText(empty, r.text, &error));
      EXPECT_EQ(error, r.error);
      EXPECT_TRUE(empty.texts.empty());
   }
}

TEST(CatalogFiles, OnlyJsonFilesOfSixBytesOrMoreOtherThanLoreAndHelp)
{
   // "a.json" has exactly six bytes and passes, ".json" has five and does not. The comparison is
   // case-sensitive in both directions: "Lore.json" is a catalog while "lore.json" is not, and
   // "a.JSON" fails on its extension.
   for(const char *name : {"a.json", "launcher.json", "Lore.json"}) EXPECT_TRUE(isCatalogFileName(name)) << name;
   for(const char *name : {".json", "lore.json", "help.json", "a.JSON", "a.json.bak", "catalog.bundle"})
      EXPECT_FALSE(isCatalogFileName(name)) << name;
}

// Member order matters, because root is initialised from dir and so dir has to be declared before
// it. The log capture is alive before the test body runs, so it sees the lines of every load made
// there.
struct LanguageFolder : testing::Test {
   TG::Fixture::TempFolder dir;
   LogCapture              log;
   std::string             root = dir.path.string();

   void bundle(const std::string &code, const std::string &fixture)
   {
      // The language directory has to exist first, since copy_file does not create parent
      // directories.
      std::filesystem::create_directories(dir / code);
      std::filesystem::copy_file(fixtureBundle(fixture), dir / (code + "/catalog.bundle"));
   }
};

TEST_F(LanguageFolder, BundleMembersShadowLooseFilesAndSourcesMergeInNameOrder)
{
   // The loose b.json is dropped because the bundle has a member of that name. The remaining
   // sources are read in name order: loose a.json, bundled b.json, loose c.json. All three define
   // "shared", so the text of a.json wins and the other two are logged as duplicates, in that
   // order.
   bundle("de", "shadowing");
   writeFile(dir / "de/b.json", R"({"from.loose_b": "loose b"})");
   writeFile(dir / "de/a.json", R"({"from.loose_a": "loose a", "shared": "from loose a"})");
   writeFile(dir / "de/c.json", R"({"shared": "from loose c", "from.loose_c": "loose c"})");
   writeFile(dir / "de/help.json", R"({"from.help": "x"})");
   writeFile(dir / "de/notes.txt", R"({"from.txt": "x"})");
   // A directory whose name passes the catalog name check: it is tried like a file and gives the
   // "cannot read" line below. The file in "sub" is not found at all, as the folder is not
   // searched recursively.
   std::filesystem::create_directories(dir / "de/sub.json");
   writeFile(dir / "de/sub/deep.json", R"({"from.deep": "x"})");

   const LanguageCatalog c = loadLanguageCatalog(root, "de");
   EXPECT_EQ(c.code, "de");
   EXPECT_EQ(c.texts, (CatalogTable{{"from.bundle_upper_a", "bundle A"}, {"from.loose_a", "loose a"},
                                    {"shared", "from loose a"}, {"from.bundle_b", "bundle b"},
                                    {"from.loose_c", "loose c"}}));
   const std::string bundlePathText = bundlePath(root, "de");
   EXPECT_EQ(log.containing("beside the bundle"),
             (std::vector<std::string>{"[i18n] de: 1 loose catalog file(s) beside the bundle ignored (left by an older release)"}));
   EXPECT_EQ(log.containing("duplicate key"),
             (std::vector<std::string>{"[i18n] duplicate key shared in " + bundlePathText + " (b.json)",
                                       "[i18n] duplicate key shared in " + dir / "de/c.json"}));
   EXPECT_EQ(log.containing("cannot read"), (std::vector<std::string>{"[i18n] cannot read " + dir / "de/sub.json"}));
}

TEST_F(LanguageFolder, ABrokenBundleLeavesItsNamesToLooseFiles)
{
   bundle("fr", "truncated_index");
   writeFile(dir / "fr/a.json", R"({"loose": "still read"})");
   writeFile(dir / "fr/bad.json", R"({"n": 1, "s": "kept"})");
   writeFile(dir / "fr/broken.json", R"({"x": )");

   const LanguageCatalog c = loadLanguageCatalog(root, "fr");
   EXPECT_EQ(c.texts, (CatalogTable{{"loose", "still read"}, {"s", "kept"}}));
   // Comparing the complete log also fixes its order and rules out extra lines: the bundle is
   // reported first, then the loose files by name. The two faulty files differ in effect, bad.json
   // still giving "s" and broken.json giving nothing.
   EXPECT_EQ(log.all(), (std::vector<std::string>{
      "[i18n] " + bundlePath(root, "fr") + ": truncated index",
      "[i18n] " + dir / "fr/bad.json" + ": \"n\" is not a string",
      "[i18n] " + dir / "fr/broken.json" + ": unexpected end at line 1"}));
}

TEST_F(LanguageFolder, NoDirectoryOrNoFolderGivesAnEmptyCatalog)
{
   // Neither an empty root nor a language without a folder counts as a fault, so both must stay
   // silent in the log.
   EXPECT_TRUE(loadLanguageCatalog("", "en").texts.empty());
   EXPECT_TRUE(loadLanguageCatalog(root, "xx").texts.empty());
   EXPECT_TRUE(log.all().empty());
}

} // namespace
