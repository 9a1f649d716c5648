// The crash reporter's files: consent, install id, the atomic rewrite and Crashpad's settings.
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "shell/crash_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using TG::Fixture::TempFolder;

// A missing file reads as "", the same as an empty one.
std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// this returns.
void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The options are the four bytes at offset 8 of the record. A missing or shorter file gives 0,
// which matches none of the values expected below.
std::uint32_t OptionsWord(const std::string &settingsFile)
{
   const std::string record = ReadFile(settingsFile);
   std::uint32_t options = 0;
   if(record.size() >= 12) std::memcpy(&options, record.data() + 8, 4);
   return options;
}

} // namespace

TEST(CrashConsent, firstKeyLineDecidesCaseSensitively)
{
   // In the first row the comment is skipped, the blank after "off" is dropped and the later
   // "send" no longer counts. An unknown value decides as well: "maybe" gives NotAsked although
   // "send" follows.
   const struct { const char *text; ConsentState want; } cases[] = {
      {"# crash_reports=send\ncrash_reports=off \ncrash_reports=send\n", Off},
      {"  \t crash_reports=send\r\n", Send},
      {"\n\n#comment\ncrash_reports=send", Send},
      {"crash_reports=SEND\n", NotAsked},
      {"CRASH_REPORTS=send\n", NotAsked},
      {"crash_reports=maybe\ncrash_reports=send\n", NotAsked},
      {"other=1\ncrash_reports=off\n", Off},
      {"nothing here\n", NotAsked},
      {"", NotAsked},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(parseConsent(c.text), c.want);
   }
}

TEST(CrashConsent, fileLiesInTheUsersDataFolderAndMissingMeansNotAsked)
{
   const TempFolder folder;
   const char *const old = std::getenv("XDG_DATA_HOME");
   // Copied before setenv, which may invalidate the pointer that getenv returned.
   const std::string saved = old ? old : "";
   ::setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
   EXPECT_EQ(crashBaseFolder(), folder / "vnh");
   EXPECT_EQ(readConsentFile(), NotAsked);
   fs::create_directories(folder / "vnh");
   WriteFile(folder / "vnh/crash-reports.txt", "crash_reports=send\n");
   EXPECT_EQ(readConsentFile(), Send);
   // An unset variable is not the same as an empty one, so it is removed again if it was not there
   // before.
   if(old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
   else ::unsetenv("XDG_DATA_HOME");
}

TEST(CrashInstallId, keepsAWholeIdAndReplacesAnythingElse)
{
   const TempFolder folder;
   const std::string file = folder / "install-id";
   const std::string kept = "0123abcd-0000-4000-8000-00000000000f";
   WriteFile(file, kept + "\r\n");
   // The line end is ignored when the id is read and does not appear in the result.
   EXPECT_EQ(installId(folder.path.string()), kept);
   EXPECT_EQ(ReadFile(file), kept + "\r\n") << "a kept id is not rewritten";

   const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
   // The first stored text is one digit short in its last group, 11 instead of 12; the null entry
   // stands for no file at all.
   for(const char *stored : std::initializer_list<const char *>{"0123abcd-0000-4000-8000-00000000000\n", "", nullptr})
   {
      SCOPED_TRACE(stored ? stored : "(no file)");
      // Without this the round with no file would find the id stored by the round before.
      fs::remove(file);
      if(stored) WriteFile(file, stored);
      const std::string made = installId(folder.path.string());
      EXPECT_TRUE(std::regex_match(made, v4)) << made;
      EXPECT_EQ(ReadFile(file), made + "\n");
      EXPECT_EQ(installId(folder.path.string()), made) << "stable once stored";
   }
   EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST(CrashFiles, rewriteIsAllOrNothing)
{
   const TempFolder folder;
   const std::string target = folder / "file";
   WriteFile(target, "old");
   EXPECT_TRUE(writeTmpAndRename(target, "new content"));
   EXPECT_EQ(ReadFile(target), "new content");
   EXPECT_FALSE(fs::exists(target + ".tmp"));

   EXPECT_FALSE(writeTmpAndRename(folder / "missing/file", "x")) << "its folder does not exist";
   fs::create_directory(folder / "dir");
   // Here the temporary can be written beside the folder and only the last step, the rename over a
   // folder, fails. The temporary must then be cleaned up, as checked below.
   EXPECT_FALSE(writeTmpAndRename(folder / "dir", "x")) << "a folder cannot be replaced by a file";
   EXPECT_TRUE(fs::is_directory(folder / "dir"));
   EXPECT_FALSE(fs::exists(folder / "dir.tmp"));
}

TEST(CrashFiles, smallFileReadStopsOnceItPassedItsLimit)
{
   const TempFolder folder;
   WriteFile(folder / "big", std::string(100000, 'x'));
   // The size is tested between blocks, so the result can pass the limit: 63 blocks make 64512
   // bytes, still within 65535, and one more makes 65536.
   EXPECT_EQ(readSmallFile(folder / "big").size(), 65536u) << "64 whole blocks of 1024 pass 65535";
   WriteFile(folder / "small", "abc");
   EXPECT_EQ(readSmallFile(folder / "small"), "abc");
   EXPECT_EQ(readSmallFile(folder / "none"), "");
}

TEST(CrashpadSettings, pauseClearsUploadsAndSetsBitOneKeepingTheRest)
{
   const TempFolder folder;
   const std::string db = folder / "sentry";
   ASSERT_TRUE(pauseCrashpadUploads(db)) << "a missing database is laid out first";
   EXPECT_EQ(OptionsWord(db + "/settings.dat"), 2u);
   EXPECT_EQ(ReadFile(db + "/settings.dat").size(), 40u);

   std::string record = ReadFile(db + "/settings.dat");
   const std::uint32_t enabledAndOther = 1u | 8u;
   // Only the options change; the bytes before them stay as they were written, so the record is
   // still recognised.
   std::memcpy(record.data() + 8, &enabledAndOther, 4);
   WriteFile(db + "/settings.dat", record);
   ASSERT_TRUE(pauseCrashpadUploads(db));
   // From 1 | 8 = 9, clearing the lowest bit leaves 8 and setting the next one gives 10.
   EXPECT_EQ(OptionsWord(db + "/settings.dat"), 2u | 8u);
   EXPECT_EQ(ReadFile(db + "/settings.dat").substr(12), record.substr(12)) << "the rest of the record is untouched";

   // This text is exactly 40 bytes, the size of a real record, so it must be refused for its
   // content and not for its length.
   WriteFile(db + "/settings.dat", "not a settings record at all, 40 bytes..");
   EXPECT_FALSE(pauseCrashpadUploads(db));
   WriteFile(folder / "file", "");
   EXPECT_FALSE(pauseCrashpadUploads(folder / "file")) << "no layout can be made under a file";
}
