/*
 * Exercises listFiles and replaceFile on real files, with a new TempFolder in each test. A test
 * lays out its files with writeText, makes the call, then looks at both the return value and what
 * is left on disk, through readText or the file system. Reading and writing are binary, so the
 * compared bytes are exactly those written.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "feed/feed_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TG::Fixture::TempFolder;

void writeText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream out;
   out << in.rdbuf();
   return out.str();
}

TEST(FeedFiles, listFilesAppendsPlainFilesOnlyAndKeepsWhatWasThere)
{
   TempFolder folder;
   writeText(folder / "a.json", "1");
   writeText(folder / "b c.png", "2");
   writeText(folder / "\xC3\xA9t\xC3\xA9.txt", "3");
   fs::create_directory(folder / "sub");
   fs::create_directory_symlink(folder / "sub", folder / "subLink");
   fs::create_symlink(folder / "a.json", folder / "fileLink");

   std::vector<std::string> names = {"kept"};
   ASSERT_TRUE(listFiles(folder.path.string(), names));
   // Directory order is unspecified, so the new names are sorted, but from the second element on:
   // "kept" must still be in front to prove that names are appended.
   std::sort(names.begin() + 1, names.end());
   // A link counts as what it points to: fileLink is listed, subLink is not. The accented name
   // comes last because its first byte, 0xC3, compares above ASCII.
   EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.json", "b c.png", "fileLink", "\xC3\xA9t\xC3\xA9.txt"}));

   std::vector<std::string> none = {"kept"};
   EXPECT_FALSE(listFiles(folder / "missing", none));
   EXPECT_FALSE(listFiles(folder / "a.json", none));
   EXPECT_EQ(none, std::vector<std::string>{"kept"});
}

TEST(FeedFiles, replaceFileMovesOverTheTargetAndAFailureLeavesItAlone)
{
   TempFolder folder;
   writeText(folder / "new.part", "new");
   writeText(folder / "target", "old");
   ASSERT_TRUE(replaceFile(folder / "new.part", folder / "target"));
   EXPECT_EQ(readText(folder / "target"), "new");
   EXPECT_FALSE(fs::exists(folder / "new.part"));

   EXPECT_FALSE(replaceFile(folder / "missing", folder / "target"));
   // The target file is the source here, so the read below also shows that a failed move keeps its
   // source.
   EXPECT_FALSE(replaceFile(folder / "target", folder / "no-folder/target"));
   EXPECT_EQ(readText(folder / "target"), "new");
}

TEST(FeedFiles, replaceFileCopiesAcrossFileSystems)
{
   TempFolder folder;
   const fs::path other = "/dev/shm";
   std::error_code e;
   // A rename cannot cross file systems, so the source has to live on another one than the temp
   // folder.
   if(!fs::is_directory(other, e) || fs::temp_directory_path() == other) GTEST_SKIP() << "no second file system";
   const std::string source = (other / ("feed-files-" + folder.path.filename().string())).string();
   writeText(source, std::string(200000, 'x'));
   writeText(folder / "target", "old");
   ASSERT_TRUE(replaceFile(source, folder / "target"));
   EXPECT_EQ(readText(folder / "target"), std::string(200000, 'x'));
   EXPECT_FALSE(fs::exists(source));
   std::vector<std::string> names;
   ASSERT_TRUE(listFiles(folder.path.string(), names));
   EXPECT_EQ(names, std::vector<std::string>{"target"}); // no temporary left beside it
   fs::remove(source, e);
}

} // namespace
