/*
 * Checks how paths and addresses are taken apart, and what ShellOpen hands to the system's opener.
 * The path tests run tables through functions that either point into the given text or fill a
 * caller's buffer, so they compare addresses as well as characters. The ShellOpen tests put a
 * recording script first on PATH and read back the folder and arguments it was started with. Those
 * tests change the environment of the whole process, and one also changes its current folder, so
 * they restore what they found.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "Misc/Path.h"
#include "Misc/Str.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// Null becomes a visible marker, which keeps "no result" apart from an empty result in the tables;
// a std::u16string cannot be built from null.
std::u16string Text(CChar *t) { return t ? std::u16string(t) : u"<null>"; }
std::string    Text8(CChar8 *t) { return t ? std::string(t) : "<null>"; }
// For a Str the difference is dropped: null data counts as empty text.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data()) : u""; }

// Cuts each unit to one char, which is enough for the ASCII paths here and is used for failure
// messages only.
std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(Path, driveRootsAndFullPaths)
{
   struct Case { CChar *path; Bool driveRoot, full; };
   // Either slash works and the case of "Volumes" does not matter. One or two letters before the
   // colon make a drive, so "ab:/" is a root. "/Volumes/" without a disk name is a full path but
   // no root, and "1:x" is neither, since a digit is no drive letter.
   const Case cases[] = {
      {u"C:",              true,  true},
      {u"C:\\",            true,  true},
      {u"ab:/",            true,  true},
      {u"/",               true,  true},
      {u"\\",              true,  true},
      {u"/Volumes/Disk",   true,  true},
      {u"/Volumes/Disk/",  true,  true},
      {u"\\volumes\\disk\\", true, true},
      {u"/volumes/disk",   true,  true},
      {u"C:\\x",           false, true},
      {u"/Volumes/",       false, true},
      {u"/Volumes//",      false, true},
      {u"/Volumes/Disk/x", false, true},
      {u"/x",              false, true},
      {u"\\\\server\\share", false, true},
      {u"abc:def",         false, true},
      {u"x/y",             false, false},
      {u"1:x",             false, false},
      {u"",                false, false},
      {nullptr,            false, false},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(IsDriveRoot(c.path), c.driveRoot) << Narrow(Text(c.path));
      EXPECT_EQ(FullPath(c.path), c.full) << Narrow(Text(c.path));
   }
}

TEST(Path, fileNamePointsIntoThePathUnlessASeparatorTrails)
{
   struct Case { CChar *path; std::u16string name; Int pointsAt; }; // pointsAt < 0: copied into the buffer
   // A trailing separator has to be dropped, and the text cannot be ended in place, so the name is
   // copied. In "C:\\dir\\file.txt" nothing trails, and the name is the path's own tail from index
   // 7. The value -2 marks cases that give null.
   const Case cases[] = {
      {u"C:\\dir\\file.txt", u"file.txt", 7},
      {u"name",              u"name",     0},
      {u"a/b\\c",            u"c",        4},
      {u"C:",                u"C:",       0},
      {u"C:\\dir\\sub\\",    u"sub",      -1},
      {u"C:\\",              u"C:",       -1},
      {u"/",                 u"",         -1},
      {u"",                  u"<null>",   -2},
      {nullptr,              u"<null>",   -2},
   };
   for(const Case &c : cases)
   {
      Char buffer[PathBufferUnits];
      CChar *name = PathFileName(c.path, buffer);
      EXPECT_EQ(Text(name), c.name) << Narrow(Text(c.path));
      if(c.pointsAt >= 0) { EXPECT_EQ(name, c.path + c.pointsAt); }
      if(c.pointsAt == -1) { EXPECT_EQ(name, buffer); }
   }
   EXPECT_EQ(PathFileName(u"a/sub/"), nullptr); // a copy is needed and there is no buffer
}

TEST(Path, extensionOfTheLastComponent)
{
   struct Case { CChar *path; std::u16string extension; Bool copied; };
   // An empty extension and a missing one differ: "b." gives an empty text, "plain" gives null. A
   // dot in a parent folder does not count, and a leading dot does, so ".hidden" has the extension
   // "hidden". The buffer is used only when a separator trails.
   const Case cases[] = {
      {u"a/b.c/d",    u"<null>", false},
      {u"a/b.tar.gz", u"gz",     false},
      {u"a/.hidden",  u"hidden", false},
      {u"a/b.x/",     u"x",      true},
      {u"b.",         u"",       false},
      {u"plain",      u"<null>", false},
      {u"",           u"<null>", false},
      {nullptr,       u"<null>", false},
   };
   for(const Case &c : cases)
   {
      Char buffer[PathBufferUnits];
      CChar *extension = PathExtension(c.path, buffer);
      EXPECT_EQ(Text(extension), c.extension) << Narrow(Text(c.path));
      EXPECT_EQ(extension == buffer, c.copied) << Narrow(Text(c.path));
   }
}

TEST(Path, directoryPart)
{
   struct Case { CChar *path; std::u16string directory; };
   // The separator before the last component is normally dropped, but stays when the path itself
   // ends in one: "a/b" gives "a" and "a/b/" gives "a/". Callers that append a name must expect
   // both forms.
   const Case cases[] = {
      {u"a/b",          u"a"},
      {u"a/b/",         u"a/"},
      {u"a\\b\\c",      u"a\\b"},
      {u"C:/dir",       u"C:"},
      {u"/x",           u"/"},
      {u"x",            u""},
      {u"C:",           u""},
      {u"/",            u""},
      {u"\\\\server",   u"\\\\"},
      {u"\\\\server\\share", u"\\\\server"},
      {u"",             u""},
      {nullptr,         u""},
   };
   for(const Case &c : cases)
   {
      Char buffer[PathBufferUnits];
      EXPECT_EQ(Text(PathDirectoryBuf(c.path, buffer)), c.directory) << Narrow(Text(c.path));
   }
   EXPECT_EQ(Text(PathDirectory(Str(u"dir/file.txt"))), u"dir");

   // Longer paths are cut to what the buffer holds.
   const std::u16string longPath = std::u16string(1500, u'a') + u"/b";
   Char buffer[PathBufferUnits];
   // The separator is at index 1500, beyond the cut, so what remains is a single component without
   // a directory.
   EXPECT_EQ(Text(PathDirectoryBuf(longPath.c_str(), buffer)), u"");
   EXPECT_EQ(Text(buffer).size(), 0u);
}

TEST(Path, normalizeResolvesParentComponents)
{
   struct Case { CChar *path; std::u16string normal; };
   // A ".." removes the component before it, unless that is "." or another "..". In "a/b/../../c"
   // the first one removes b and the second removes a, leaving "c". A path may normalize to an
   // empty text, as "a/.." does.
   const Case cases[] = {
      {u"a/b/../c",      u"a/c"},
      {u"a\\b\\..\\c",   u"a\\c"},
      {u"../x",          u"../x"},
      {u"a/..",          u""},
      {u"a/b/..",        u"a/"},
      {u"a/b/../../c",   u"c"},
      {u"/a/../b",       u"/b"},
      {u"./x",           u"./x"},
      {u"a/..x/y",       u"a/..x/y"},
      {u"../..",         u"../.."},   // a ".." never cancels another
      {u"../a/../..",    u"../.."},
      {u"./..",          u"./.."},
      {u"",              u""},
   };
   for(const Case &c : cases) EXPECT_EQ(Text(PathNormalize(Str(c.path))), c.normal) << Narrow(c.path);
}

TEST(Path, addressesAndTheirParts)
{
   Char8 buffer[PathBufferUnits];
   EXPECT_EQ(Text8(PathFirstComponent("host:8080/x/y", buffer)), "host:8080");
   EXPECT_EQ(Text8(PathFirstComponent("host", buffer)), "host");
   EXPECT_EQ(Text8(PathFirstComponent(nullptr, buffer)), "");

   struct Skip { CChar8 *text; CChar8 *rest; };
   const Skip skips[] = {
      {"HTTP://host/x",    "host/x"},
      {"https://host/x",   "host/x"},
      {"Https://host",     "host"},
      {"http://https://x", "x"},
      {"ftp://host",       "ftp://host"},
      {"",                 ""},
   };
   for(const Skip &s : skips) EXPECT_EQ(Text8(SkipHttpPrefix(s.text)), s.rest) << s.text;
   EXPECT_EQ(SkipHttpPrefix(nullptr), nullptr);

   struct Url { CChar *text; Bool url; };
   // The mark of an address is "://", with no space before it. "mailto:x" and drive paths lack it,
   // while "://x" passes even with nothing in front.
   const Url urls[] = {
      {u"file:///C:/x", true}, {u"my-app://x", true}, {u"https://h", true}, {u"://x", true},
      {u"C:\\x", false}, {u"name.txt", false}, {u"a b://x", false}, {u"mailto:x", false}, {u"", false},
   };
   for(const Url &u : urls) EXPECT_EQ(IsUrl(Str(u.text)), u.url) << Narrow(u.text);
}

// ---------------------------------------------------------------------------------------------
// ShellOpen, with a recording opener first on PATH

namespace {

// Stands in for the desktop's opener, so that ShellOpen can be tested without opening anything and
// its exact arguments can be read.
struct RecordingOpener : ::testing::Test {
   void SetUp() override
   {
      records = folder.path / "records";
      std::filesystem::create_directory(records);
      std::filesystem::create_directory(folder.path / "bin");
      const std::string script = folder / "bin/xdg-open";
      // The script writes its folder, its argument count and then one line per argument. The
      // process id in the name keeps several starts apart, and the rename at the end means a .rec
      // file is complete as soon as it appears. The temporary stream closes at the end of this
      // statement; a script still open for writing could not be run.
      std::ofstream(script) << "#!/bin/sh\n"
                               "out=\"" << records.string() << "/$$\"\n"
                               "{ pwd; printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                               "mv \"$out.tmp\" \"$out.rec\"\n";
      // Without the execute permission the search along PATH would pass over the script.
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      const char *path = std::getenv("PATH");
      savedPath = path ? path : "";
      // The old PATH stays behind the new folder, because the script itself needs mv.
      setenv("PATH", ((folder.path / "bin").string() + ":" + savedPath).c_str(), 1);
   }
   void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

   std::vector<std::filesystem::path> recordFiles()const
   {
      std::vector<std::filesystem::path> found;
      for(const auto &entry : std::filesystem::directory_iterator(records))
         if(entry.path().extension() == ".rec") found.push_back(entry.path());
      return found;
   }

   // The lines of the one record the opener left: its folder, its argument count, its arguments.
   std::vector<std::string> onlyRecord()const
   {
      // The record is written by another process, so its arrival is polled for up to ten seconds.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while(recordFiles().empty() && std::chrono::steady_clock::now() < deadline)
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto found = recordFiles();
      // No record, or more than one, gives an empty list, which fails the callers' check for three
      // lines.
      if(found.size() != 1) return {};
      std::ifstream in(found[0]);
      std::vector<std::string> lines;
      for(std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
   }

   Fixture::TempFolder      folder;
   std::filesystem::path records;
   std::string           savedPath;
};

} // namespace

TEST_F(RecordingOpener, addressArrivesAsOneLiteralArgument)
{
   const std::string marker = folder / "x";
   // The address is full of characters that a shell would act on. Had one interpreted it, the text
   // would be split or changed, or touch would have created the marker file checked at the end.
   const std::string url = "https://example.com/a b;c'd\"e$(touch " + marker + ")`touch " + marker + "`";
   ASSERT_TRUE(ShellOpen(Str(url.c_str())));
   const auto record = onlyRecord();
   ASSERT_EQ(record.size(), 3u);
   EXPECT_EQ(record[1], "1");
   EXPECT_EQ(record[2], url);
   EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RecordingOpener, fileArrivesAbsoluteFromItsOwnFolder)
{
   std::filesystem::create_directory(folder.path / "docs");
   // A name starting with a dash would look like an option if passed on as it is; the expected
   // absolute path avoids that.
   std::ofstream(folder / "docs/-x") << "x";
   const auto saved = std::filesystem::current_path();
   std::filesystem::current_path(folder.path / "docs");
   const Bool started = ShellOpen(Str(u"-x"));
   // Restored before the ASSERT, which would otherwise leave the test with the process still in
   // the temporary folder.
   std::filesystem::current_path(saved);
   ASSERT_TRUE(started);
   const auto record = onlyRecord();
   ASSERT_EQ(record.size(), 3u);
   EXPECT_EQ(record[0], folder / "docs");
   EXPECT_EQ(record[1], "1");
   EXPECT_EQ(record[2], folder / "docs/-x");
}

TEST_F(RecordingOpener, folderWithTrailingSeparatorOpensFromItsParent)
{
   std::filesystem::create_directory(folder.path / "sub");
   // The trailing backslash counts as a separator here too; it must be gone from the argument, and
   // the working folder is the one that contains "sub".
   const std::string name = folder / "sub\\";
   ASSERT_TRUE(ShellOpen(Str(name.c_str())));
   const auto record = onlyRecord();
   ASSERT_EQ(record.size(), 3u);
   EXPECT_EQ(record[0], folder.path.string());
   EXPECT_EQ(record[2], folder / "sub");
}

TEST_F(RecordingOpener, emptyOrMissingOrOptionLikeStartsNothing)
{
   // Opening nothing counts as success, whereas a missing file or a text that starts with a dash
   // is refused, even if it contains "://".
   EXPECT_TRUE(ShellOpen(Str()));
   EXPECT_FALSE(ShellOpen(Str((folder / "missing.txt").c_str())));
   EXPECT_FALSE(ShellOpen(Str(u"--help://x")));
   // One real open afterwards: its record must be the only one.
   std::ofstream(folder / "real.txt") << "x";
   ASSERT_TRUE(ShellOpen(Str((folder / "real.txt").c_str())));
   const auto record = onlyRecord();
   ASSERT_EQ(record.size(), 3u);
   EXPECT_EQ(record[2], folder / "real.txt");
}

TEST(ShellOpen, missingOpenerReportsFailure)
{
   const char *path = std::getenv("PATH");
   const std::string saved = path ? path : "";
   Fixture::TempFolder empty;
   setenv("PATH", empty.path.c_str(), 1);
   // PATH now names one empty folder, so no opener can be found. EXPECT is used because an ASSERT
   // would skip restoring PATH below.
   EXPECT_FALSE(ShellOpen(Str(u"https://example.com/")));
   setenv("PATH", saved.c_str(), 1);
}
