/*
 * Checks the steps a launcher start goes through: reading switches, naming the log, registering
 * object types, stamping boot messages and finding the game data. Several of these work on
 * process-wide state, namely the argument list, the environment and the data path, so the tests
 * that change it in this process put it back or clear it at their end. The test for a missing pak
 * lets its program end in a child process, which also keeps its change of working folder away from
 * the other tests.
 */
#include "launcher/shell/log_capture.h"

#include "shell/boot.h"

#include "Application/Application.h"
#include "File/DataPath.h"
#include "Game/Enum.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

namespace {

// Replaces the whole list. No program name comes first, so index 0 is the first switch.
void SetArgs(TG::Mems<TG::Str> &args, const std::vector<std::string> &list)
{
   args.setNum(int(list.size()));
   for(std::size_t i = 0; i < list.size(); i++) args[int(i)] = TG::FromUTF8(list[i].c_str());
}

// The null check is needed because a std::string must not be built from a null pointer.
std::string Utf8(const TG::Str &s)
{
   const TG::Str8 u = TG::ToUTF8(s);
   return u.data() ? u.data() : "";
}

} // namespace

TEST(Boot, switchesAreReadFromTheLastArgumentSoTheFirstDecides)
{
   // Reading backwards, each switch overwrites what a later one set. For "--showgui --headless"
   // headless first becomes true, then false. For "--logfile=c.txt --logfile d.txt" the path is
   // d.txt first and ends as c.txt. A "--logfile" with nothing after it leaves the path empty.
   const struct { std::vector<std::string> args; bool headlessDefault, headless; std::string logPath; } cases[] = {
      {{}, false, false, ""},
      {{"--headless"}, false, true, ""},
      {{"--HEADLESS"}, false, true, ""},
      {{"--showgui", "--headless"}, false, false, ""},
      {{"--headless", "--showgui"}, false, true, ""},
      {{"--showgui"}, true, false, ""},
      {{"--logfile", "a.txt"}, false, false, "a.txt"},
      {{"--logfile"}, false, false, ""},
      {{"--LogFile=b.txt", "--logfile=c.txt"}, false, false, "b.txt"},
      {{"--logfile=c.txt", "--logfile", "d.txt"}, false, false, "c.txt"},
      {{"--logfile=/tmp/журнал 日志.txt"}, false, false, "/tmp/журнал 日志.txt"},
      {{"--headlessx", "--logfilex"}, false, false, ""},
   };
   for(const auto &c : cases)
   {
      TG::Mems<TG::Str> args;
      SetArgs(args, c.args);
      const BootSwitches s = readBootSwitches(args, c.headlessDefault);
      EXPECT_EQ(s.headless, c.headless) << testing::PrintToString(c.args);
      EXPECT_EQ(Utf8(s.logPath), c.logPath) << testing::PrintToString(c.args);
   }
}

TEST(Boot, runStampJoinsTxtNamesOnly)
{
   // Characters other than letters, digits, "-" and "_" are dropped in these rows, so "ab 12" with
   // its line end gives "ab12". Too long a text is not cut: 63 sevens pass whole, 64 give no stamp
   // at all.
   const struct { std::string bytes, stamp; } stamps[] = {
      {"ab 12\r\n", "ab12"}, {"", ""}, {std::string(63, '7'), std::string(63, '7')}, {std::string(64, '7'), ""}, {"A-z_9.!", "A-z_9"}, {"\r\n", ""},
   };
   for(const auto &s : stamps) EXPECT_EQ(runStampOf(s.bytes), s.stamp) << s.bytes;

   // The ending is matched in any letter case but written back as ".txt". An empty stamp, which is
   // also what a refused text gives, leaves the name as it was.
   const struct { const char *name, *stamp, *result; } names[] = {
      {"log_launcher.txt", "ab12", "log_launcher_rab12.txt"}, {"C:/logs/x.TXT", "12", "C:/logs/x_r12.txt"},
      {"run.log", "12", "run.log"}, {"log_launcher.txt", "", "log_launcher.txt"}, {".txt", "1", "_r1.txt"},
   };
   for(const auto &n : names) EXPECT_EQ(Utf8(stampedLogName(TG::Str(n.name), n.stamp)), n.result) << n.name;
}

TEST(Boot, objTypesHoldTheNineTabledIds)
{
   registerObjTypes();
   EXPECT_EQ(std::string(TG::ObjType.name.data()), "ObjType");
   // An assertion that stops the test, because the loop below indexes nine elements. It compares
   // by position, so the order of registration counts too.
   ASSERT_EQ(TG::ObjType.elms.elms(), 9);
   const struct { const char *name; TG::UInt words[4]; } rows[] = {
      {"OBJ_BUILDING", {0xb6dc086e, 0x49fb9066, 0x2659f3a0, 0x485e4312}},
      {"OBJ_CHR", {0xc953e550, 0x44fad92d, 0x566b77b6, 0x82c3e121}},
      {"OBJ_DOOR", {0xbcb97cdb, 0x4621ff71, 0xce9294b4, 0xf045cfb2}},
      {"OBJ_ITEM", {0x993752b5, 0x42073b36, 0x2882c592, 0x58ad5176}},
      {"OBJ_LIGHT_POINT", {0xd71d0c31, 0x42a4377d, 0x226cf297, 0xed5ab0cf}},
      {"OBJ_SPAWN_POINT", {0x22c11708, 0x4ed6fd76, 0x4a773391, 0x7fdb04d0}},
      {"OBJ_STATIC", {0x3d0e1ccf, 0x46c0d718, 0x2a25238c, 0x6f86e88f}},
      {"OBJ_TORCH", {0xf2c98df8, 0x408e88d0, 0xb7a3b8bb, 0x09f885e1}},
      {"OBJ_TREE", {0x4bb04e44, 0x416eb423, 0xee655680, 0x3e5a50d7}},
   };
   for(int i = 0; i < 9; i++)
   {
      SCOPED_TRACE(rows[i].name);
      EXPECT_STREQ(TG::ObjType.elms[i].name, rows[i].name);
      const TG::UID id = TG::ObjTypeID(TG::Str(rows[i].name).data());
      for(int w = 0; w < 4; w++) EXPECT_EQ(id.word(w), rows[i].words[w]);
      // little-endian words: the first byte is the low byte of the first word
      EXPECT_EQ(id.b[0], TG::Byte(rows[i].words[0] & 0xFF));
   }
}

TEST(Boot, commandLineArgsAreUtf8WithFourByteSequences)
{
   // The argument list belongs to the whole process, so it is kept here and put back at the end.
   const std::vector<std::string> saved = commandLineArgs();
   TG::App.args.setNum(0);
   EXPECT_TRUE(commandLineArgs().empty());
   SetArgs(TG::App.args, {"patch", "\xF0\x9F\x98\x80-x", "é"});
   EXPECT_EQ(TG::App.args[1].length(), 4); // a surrogate pair and two units
   // The surrogate pair must join back into one four-byte sequence; encoding its halves separately
   // would give two of three bytes.
   EXPECT_EQ(commandLineArgs(), (std::vector<std::string>{"patch", "\xF0\x9F\x98\x80-x", "é"}));
   SetArgs(TG::App.args, saved);
}

TEST(Boot, bootStampCountsFromTheProcessStart)
{
   const std::string stamp = bootStamp("mounting game data");
   std::smatch m;
   ASSERT_TRUE(std::regex_match(stamp, m, std::regex("\\[boot\\] mounting game data at (\\d+) ms"))) << stamp;
   // Ten minutes is 600000 ms. A count taken from the clock's epoch instead of the process start
   // would be far above it.
   EXPECT_LT(std::stol(m[1]), 10 * 60 * 1000);
}

TEST(Boot, gameDataFolderIsResolvedAndWrittenBackAsUtf8)
{
   TG::Fixture::TempFolder folder;
   const std::filesystem::path data = folder.path / "données";
   std::filesystem::create_directory(data);
   // The "/./" makes the given path differ from the resolved one, so the check below sees whether
   // the variable was really written back.
   TG::Platform::SetEnv("VNH_GAME_DATA", (folder.path.string() + "/./données").c_str());
   LauncherTest::LogCapture log;
   setupDataPath();
   // Compared in canonical form because the temporary folder may itself be reached through a
   // symbolic link.
   const std::string resolved = std::filesystem::canonical(data).string();
   EXPECT_STREQ(TG::Platform::GetEnv("VNH_GAME_DATA"), resolved.c_str());
   EXPECT_EQ(Utf8(TG::GetDataPath()), resolved + "/");
   EXPECT_TRUE(log.mentions("[assets] loose (0 asset + 0 world + 0 client paks, DataPath='" + resolved + "/')"));

   TG::Platform::SetEnv("VNH_GAME_DATA", (folder.path.string() + "/missing").c_str());
   setupDataPath();
   EXPECT_STREQ(TG::Platform::GetEnv("VNH_GAME_DATA"), (folder.path.string() + "/missing").c_str()); // used as given
   // Both settings outlive the test and would otherwise point later ones at a deleted folder.
   TG::Platform::UnsetEnv("VNH_GAME_DATA");
   TG::SetDataPath(TG::Str());
}

TEST(BootDeathTest, aMissingEnginePakEndsTheProgram)
{
   TG::Fixture::TempFolder folder;
   // The statement runs in a child process, in an empty folder where the relative pak path cannot
   // be found. Codes 2 and 0 mark a failed chdir and a mount that returned, so neither can pass
   // for the expected 255.
   EXPECT_EXIT(
      {
         TG::Platform::SetEnv("TG_NO_MSG_BOX", "1");
         if(chdir(folder.path.c_str()) != 0) std::exit(2);
         mountGameData();
         std::exit(0);
      },
      testing::ExitedWithCode(255), "Can't load Pak \"Bin/Engine.pak\"");
}
