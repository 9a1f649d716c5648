// The launcher as its own process under the engine's real start-up: a copy of the executable
// with Bin/Engine.pak beside it in a folder of its own, started with "--headless".
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "launcher/shell/window_close.h"

#include "Platform/Process.h"

#include <X11/Xlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace TG::Fixture;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each run, laid out as the launcher expects it, so that logs and stamp
// files of one run cannot mix with another's.
struct LauncherCopy {
   LauncherCopy()
   {
      fs::create_directories(app / "Bin" / "Data");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(fs::path(LAUNCHER_EXE).parent_path() / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
   }
   std::string log(const std::string &name)const { return ReadAll((app / name).string()); }

   TempFolder folder;                     // the run stamp file goes here, beside the launcher's folder
   // The path members build on each other, folder then app then exe, so they have to stay in this
   // order. All three are set before the constructor's body copies files into them.
   fs::path   app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
};

// Splits a log into lines and drops carriage returns and time stamps, so that tests can compare
// plain text.
std::vector<std::string> Unstamped(const std::string &text)
{
   std::vector<std::string> lines;
   for(auto line : Lines(text))
   {
      if(!line.empty() && line.back() == '\r') line.pop_back();
      // A stamp such as "(12:34:56.789) " has its brackets at positions 0 and 13 and a space at
      // 14, so the message starts at 15. Lines without one stay as they are.
      if(line.size() > 15 && line[0] == '(' && line[13] == ')') line = line.substr(15);
      lines.push_back(line);
   }
   return lines;
}

// Each run keeps its per-user data (crash database, feed cache) inside its own folder.
struct LauncherProcess : testing::Test {
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      setenv("DISPLAY", TestDisplay(), 1);
   }
};

} // namespace

TEST_F(LauncherProcess, headlessRunEndsByTheQuitRequest)
{
   LauncherCopy copy;
   ShellChild child(copy.exe, {{"VNH_LAUNCHER_SYNC_LOG", "<unset>"}, {"XDG_DATA_HOME", (copy.folder.path / "data").string()}}, {"--headless"}, copy.folder.path.string());
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   // This line marks that start-up got as far as the user interface, so the close request below is
   // not sent too early. Both loops share one deadline of 20 seconds.
   while(copy.log("log_launcher.txt").find("UI init failed") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   bool sent = false;
   while(!sent && std::chrono::steady_clock::now() < deadline)
   {
      // The window may not be there yet, so the request is repeated until one is found.
      sent = SendClose(child.pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   ASSERT_TRUE(sent) << "no window of the launcher found";
   ASSERT_EQ(child.wait(), 0) << child.err();

   const std::string text = copy.log("log_launcher.txt");
   ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
   // The byte order mark goes first; left in place, it would hide the stamp of the first line.
   const auto lines = Unstamped(text.substr(3));
   using testing::StartsWith;
   const std::string absolute = (copy.app / "log_launcher.txt").string();
   EXPECT_THAT(lines, testing::IsSupersetOf({std::string("InitPre() - log file: log_launcher.txt"), std::string("InitPre() - headless=1 D.created=0"),
                                             "[log] written by its own thread (" + absolute + ")", std::string("[launcher] quit: requested")}));
   // Gives the index of the first line with this start, or the number of lines when there is none.
   // A missing line on the left of a comparison below therefore fails it, but one on the right
   // would pass. That is why the last event is also checked against the number of lines.
   const auto at = [&](const std::string &start) { return std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; }) - lines.begin(); };
   EXPECT_LT(at("[boot] mounting game data at "), at("[assets] loose (0 asset + 0 world + 0 client paks, DataPath='"));
   EXPECT_LT(at("[assets] loose"), at("InitPre() - log file: log_launcher.txt"));
   EXPECT_LT(at("InitPre() - headless=1"), at("[log] written by its own thread"));
   EXPECT_LT(at("[launcher] quit: OS close request (WM_DELETE_WINDOW / Alt+F4)"), at("[launcher] quit: requested"));
   EXPECT_LT(at("[launcher] quit: requested"), long(lines.size()));
   // launcher lines carry the stamp
   EXPECT_THAT(Lines(text), testing::Contains(testing::ContainsRegex("^\\([0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\) \\[launcher\\] quit: requested")));
}

TEST_F(LauncherProcess, runStampNamesTheLogFile)
{
   // The stamp changes the file's name, but the line inside still gives the plain name. A name
   // from --logfile is used as it stands, without the stamp.
   const struct { std::vector<std::string> args; const char *file, *named; } cases[] = {
      {{"patch"}, "log_launcher_rab12.txt", "InitPre() - log file: log_launcher.txt"},
      {{"patch", "--logfile=run.log"}, "run.log", "InitPre() - log file: run.log"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.file);
      LauncherCopy copy;
      // The stream is a temporary, so the file is closed before the child starts. The space and
      // the line end must not show up in the name: "ab 12" becomes "rab12".
      std::ofstream(copy.folder / "run_stamp", std::ios::binary) << "ab 12\r\n";
      ShellChild child(copy.exe, {{"XDG_DATA_HOME", (copy.folder.path / "data").string()}}, c.args, copy.folder.path.string());
      ASSERT_EQ(child.wait(), 2) << child.err(); // the patch mode's usage line: too few arguments
      EXPECT_THAT(Unstamped(copy.log(c.file)), testing::Contains(std::string(c.named)));
      EXPECT_FALSE(fs::exists(copy.app / "log_launcher.txt"));
   }
}
