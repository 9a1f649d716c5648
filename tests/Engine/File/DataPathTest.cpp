/*
 * Checks how a data path is normalized when set, and how names are joined to it or to the current
 * directory. Each test runs with a temporary folder as current directory, so results for relative
 * names are expected to start with that folder. The data path is shared state behind free
 * functions, so the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "Misc/Str.h"

using namespace TG;

namespace {

// A Str may hold a null pointer, which u16string cannot be built from; it compares as empty.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data()) : u""; }
// Widens byte by byte, which matches the real path only while it is ASCII.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

struct InTempFolder : ::testing::Test {
   void SetUp() override { saved = std::filesystem::current_path(); std::filesystem::current_path(folder.path); }
   // Leaves the folder before the fixture's members, and with them the folder object, are
   // destroyed.
   void TearDown() override { std::filesystem::current_path(saved); SetDataPath(Str()); }

   Fixture::TempFolder      folder;
   std::filesystem::path saved;
};

} // namespace

TEST_F(InTempFolder, setDataPathMakesItFullNormalAndSeparated)
{
   const std::u16string here = Wide(folder.path.string());
   struct Case { CChar *path; std::u16string dataPath; };
   const Case cases[] = {
      {u"a/b/../c",   here + u"/a/c/"},
      {u"data",       here + u"/data/"},
      {u"/x/y",       u"/x/y/"},
      {u"/x/y/",      u"/x/y/"},
      {u"\\x\\y\\",   u"\\x\\y\\"},
      {u"",           u""},
   };
   for(const Case &c : cases)
   {
      // A known earlier value makes the empty case prove that setting an empty path clears it.
      SetDataPath(Str(u"/previous"));
      SetDataPath(Str(c.path));
      EXPECT_EQ(Text(GetDataPath()), c.dataPath) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
   }
}

TEST_F(InTempFolder, makeFullPathPrefixesOnlyRelativeNames)
{
   SetDataPath(Str(u"/data"));
   const std::u16string here = Wide(folder.path.string());
   struct Case { CChar *path; Int base; std::u16string full; };
   const Case cases[] = {
      {u"C:\\x",  BASE_CURRENT_DIR, u"C:\\x"},
      {u"\\x",    BASE_CURRENT_DIR, u"\\x"},
      {u"/x",     BASE_CURRENT_DIR, u"/x"},
      {u"abc:x",  BASE_CURRENT_DIR, u"abc:x"},
      {u"x",      BASE_CURRENT_DIR, here + u"/x"},
      {u"x/y",    BASE_DATA_PATH,   u"/data/x/y"},
      {u"x",      2,                u"x"},
      {u"",       BASE_CURRENT_DIR, u""},
   };
   for(const Case &c : cases) EXPECT_EQ(Text(MakeFullPath(Str(c.path), c.base)), c.full);

   // Without a data path the relative name comes back unchanged, whereas InDataPath gives an empty
   // string.
   SetDataPath(Str());
   EXPECT_EQ(Text(MakeFullPath(Str(u"x"), BASE_DATA_PATH)), u"x");
}

TEST_F(InTempFolder, inDataPathJoinsOnlyRelativeNames)
{
   EXPECT_EQ(Text(InDataPath(Str(u"x"))), u"");
   SetDataPath(Str(u"/data"));
   EXPECT_EQ(Text(InDataPath(Str(u"x/y"))), u"/data/x/y");
   EXPECT_EQ(Text(InDataPath(Str(u"/x"))), u"");
   EXPECT_EQ(Text(InDataPath(Str(u"C:x"))), u"");
   EXPECT_EQ(Text(InDataPath(Str())), u"");
}
