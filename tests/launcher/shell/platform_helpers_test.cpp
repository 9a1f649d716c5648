/*
 * Runs the launcher's UTF-8 helpers against the real environment, file system and child processes
 * of a POSIX system. The cases work on process-wide state, namely environment variables,
 * launcherExePath and the current directory, so they must not run side by side in one process.
 * Variables go through an EnvScope, while the path and the directory are saved and put back by
 * hand. For shellOpen, a script placed first on PATH writes down what it received, and the test
 * reads that record.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "shell/launcher.h"
#include "shell/platform_helpers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TG::Fixture::TempFolder;

// Sets or removes variables for one test and puts the old values back.
struct EnvScope {
   std::vector<std::pair<std::string, std::string>> saved;
   // Names that had no value, kept apart because a missing variable and an empty one are different
   // states.
   std::vector<std::string>                         unset;
   void set(const char *name, const char *value)
   {
      remember(name);
      if(value) ::setenv(name, value, 1);
      else      ::unsetenv(name);
   }
   void remember(const char *name)
   {
      if(const char *old = std::getenv(name)) saved.emplace_back(name, old);
      else                                    unset.emplace_back(name);
   }
  ~EnvScope()
   {
      for(const auto &[name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
      for(const std::string &name : unset) ::unsetenv(name.c_str());
   }
};

const std::string Cyrillic = "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C"; // "Пользователь"

TEST(PlatformHelpers, conversionsReplaceIllFormedInputWithTheReplacementCharacter)
{
   struct Case { std::string utf8; std::wstring wide; };
   // F4 90 80 80 would decode to 0x110000, one past the last code point. F4 cannot be followed by
   // 90, so the sequence breaks after its first byte and the other three are strays: four
   // replacements. E2 82 is a valid beginning cut short, so both bytes share one.
   const std::vector<Case> cases = {
      {"", L""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"a\u00E9\u20AC\U0001F600"},
      {"\xC0\x80", L"\uFFFD\uFFFD"},         // overlong: two bad bytes
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
      {"x\xE2\x82", L"x\uFFFD"},             // a truncated sequence is one
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82y", L"\uFFFDy"},
   };
   for(const Case &c : cases) EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
   EXPECT_EQ(wideToUtf8(L"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
   EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
   EXPECT_EQ(wideToUtf8(utf8ToWide(Cyrillic)), Cyrillic);
}

TEST(PlatformHelpers, environmentValuesRoundTripAndEmptyEqualsUnset)
{
   EnvScope env;
   // setEnvUtf8 does not go through the scope, so the name is recorded by hand before the first
   // change.
   env.remember("VNH_TEST_HELPER");
   setEnvUtf8("VNH_TEST_HELPER", Cyrillic.c_str());
   EXPECT_EQ(getEnvUtf8("VNH_TEST_HELPER"), Cyrillic);
   EXPECT_STREQ(std::getenv("VNH_TEST_HELPER"), Cyrillic.c_str()); // what a child inherits
   setEnvUtf8("VNH_TEST_HELPER", "");
   EXPECT_EQ(getEnvUtf8("VNH_TEST_HELPER"), "");
   // The direct call makes sure the variable exists with an empty value, whatever setEnvUtf8 did
   // with the empty string above.
   env.set("VNH_TEST_HELPER", "");
   EXPECT_EQ(getEnvUtf8("VNH_TEST_HELPER"), "");
   setEnvUtf8("VNH_TEST_HELPER", "x");
   unsetEnvUtf8("VNH_TEST_HELPER");
   EXPECT_EQ(std::getenv("VNH_TEST_HELPER"), nullptr);
   EXPECT_EQ(getEnvUtf8(nullptr), "");
}

TEST(PlatformHelpers, foldersAndFilesByUtf8Path)
{
   const TempFolder temp;
   const std::string folder = temp / Cyrillic;
   EXPECT_TRUE(makeDir(folder));
   EXPECT_TRUE(makeDir(folder)); // already there
   // makeDir creates only the last folder of a path: without the parent it fails, and the parent
   // is not made on the way.
   EXPECT_FALSE(makeDir(temp / "missing/child"));
   EXPECT_FALSE(fs::exists(temp.path / "missing"));

   const std::string file = folder + "/" + Cyrillic + ".bin";
   // 131089 bytes: two blocks of 64 KiB and a remainder. Steps of 7 modulo 256 pass through all
   // byte values, so zeros and line ends inside the data must survive too.
   std::string content(65536 * 2 + 17, '\0');
   for(size_t i = 0; i < content.size(); i++) content[i] = char(i * 7);
   FILE *const out = openFileUtf8(file, "wb");
   ASSERT_NE(out, nullptr);
   EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), out), content.size());
   std::fclose(out);

   std::string read = "old";
   EXPECT_TRUE(readWholeFile(file, read));
   EXPECT_EQ(read, content);

   std::string kept = "kept";
   EXPECT_FALSE(readWholeFile(folder + "/none", kept));
   EXPECT_EQ(kept, "kept");
   EXPECT_EQ(openFileUtf8(folder + "/none", "rb"), nullptr);
   EXPECT_FALSE(readWholeFile(folder, kept)) << "a read that fails part-way is not a whole file"; // opens, then EISDIR
   EXPECT_EQ(kept, "kept");

   // An empty file is a success that clears the output, unlike the failures above, which leave it
   // alone.
   std::ofstream(folder + "/empty").close();
   EXPECT_TRUE(readWholeFile(folder + "/empty", kept));
   EXPECT_EQ(kept, "");

   removeFileUtf8(file);
   EXPECT_FALSE(fs::exists(fs::u8path(file)));
   removeFileUtf8(file); // quietly nothing
}

TEST(PlatformHelpers, theLaunchersFolders)
{
   EnvScope env;
   // The variable overrides the executable's path, so it has to be gone for the cases below.
   env.set("VNH_INSTALL_DIR", nullptr);
   const std::string savedExe = launcherExePath;
   struct Case { const char *exe; const char *dir; };
   for(const Case &c : std::vector<Case>{{"/opt/vnh/bin/launcher", "/opt/vnh/bin"}, {"C:\\Games\\vnh\\launcher.exe", "C:\\Games\\vnh"},
                                         {"launcher", "."}, {"", "."}})
   {
      launcherExePath = c.exe;
      EXPECT_EQ(installDirBesideExe(), c.dir) << c.exe;
   }
   EXPECT_EQ(installDir(), ".");
   env.set("VNH_INSTALL_DIR", ("/srv/" + Cyrillic).c_str());
   EXPECT_EQ(installDir(), "/srv/" + Cyrillic);
   EXPECT_EQ(installDirBesideExe(), "/srv/" + Cyrillic);
   launcherExePath = savedExe;

   struct Data { const char *xdg, *home, *dir; };
   // A relative or empty XDG_DATA_HOME is passed over in favour of HOME: "relative" with "/home/p"
   // gives "/home/p/.local/share". A null pointer makes env.set remove the variable.
   for(const Data &d : std::vector<Data>{{"/data/x", "/home/p", "/data/x"}, {"relative", "/home/p", "/home/p/.local/share"},
                                         {"", "/home/p", "/home/p/.local/share"}, {nullptr, nullptr, "."}})
   {
      env.set("XDG_DATA_HOME", d.xdg);
      env.set("HOME", d.home);
      EXPECT_EQ(userDataDir(), d.dir) << (d.xdg ? d.xdg : "(unset)");
   }
}

// A stand-in opener first on PATH: it records its arguments and the files it was given open.
struct RecordingOpener {
   TempFolder temp;
   EnvScope   env;
   std::string record = temp / "record.txt";

   RecordingOpener()
   {
      const std::string script = temp / "xdg-open";
      // The temporary stream closes at the end of this statement, which matters because Linux
      // refuses to execute a file still open for writing. The script writes to a ".part" name and
      // renames it last, so a record that exists is complete.
      std::ofstream(script) << "#!/bin/sh\n"
                               "out='" << record << ".part'\n"
                               "echo \"argc=$#\" > \"$out\"\n"
                               "for a in \"$@\"; do echo \"arg=$a\" >> \"$out\"; done\n"
                               "for f in /proc/$$/fd/*; do echo \"fd=$(readlink \"$f\")\" >> \"$out\"; done\n"
                               "mv \"$out\" '" << record << "'\n";
      fs::permissions(script, fs::perms::owner_all);
      env.set("PATH", (temp.path.string() + ":" + std::getenv("PATH")).c_str());
   }

   std::string waitForRecord()const
   {
      // The opener may still be running when shellOpen returns. After ten seconds without a record
      // the result is an empty string, and the caller's search for the arguments fails.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while(!fs::exists(record) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::stringstream text;
      text << std::ifstream(record).rdbuf();
      return text.str();
   }
};

TEST(PlatformHelpers, shellOpenHandsTheTargetOverAsOneArgumentAndNoLauncherFile)
{
   EXPECT_FALSE(shellOpen(""));

   RecordingOpener opener;
   const std::string held = opener.temp / "held-open.txt";
   // Stays open across shellOpen, so a descriptor passed on to the child would show up in the
   // record as an fd line with this path.
   FILE *const launcherFile = openFileUtf8(held, "wb");
   ASSERT_NE(launcherFile, nullptr);

   const fs::path before = fs::current_path();
   fs::current_path(opener.temp.path);
   // A shell that interpreted this text would create x, y or z by relative name. The current
   // directory is the temporary folder, so they would land where the last loop looks.
   const std::string target = "$(touch x); rm -rf " + Cyrillic + " `touch y` | touch z";
   const bool opened = shellOpen(target);
   const std::string record = opener.waitForRecord();
   fs::current_path(before);
   std::fclose(launcherFile);

   EXPECT_TRUE(opened);
   EXPECT_NE(record.find("argc=1\narg=" + target + "\n"), std::string::npos) << record;
   EXPECT_EQ(record.find(held), std::string::npos) << record;
   for(const char *made : {"x", "y", "z"}) EXPECT_FALSE(fs::exists(opener.temp.path / made)) << made;
}

} // namespace
