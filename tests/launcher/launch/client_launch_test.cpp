#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "launcher/shell/log_capture.h"
#include "launcher/signin/ui_record.h"
#include "shell/client_launch.h"
#include "shell/launcher.h"
#include "shell/menus.h"
#include "shell/token_exchange.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The client launch against a stand-in client that records its argument vector, working folder,
// environment and open descriptors beside itself.
namespace {

using namespace std::chrono_literals;
using LauncherTest::LogCapture;
namespace fs = std::filesystem;

// These may appear in the client's environment but not in the launcher's own, where every later
// child process would inherit them.
const char *const SessionVariables[] = {"VNH_LOGIN_TOKEN", "VNH_HOST", "VNH_GATEWAY_ID", "VNH_CLIENT_VERSION", "VNH_LAUNCHER_EXE"};

// A file that cannot be opened reads as an empty string.
std::string FileText(const fs::path &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// Polls every 10 ms and returns as soon as the condition holds. The last call after the loop gives
// a condition met during the final sleep its chance, and makes a limit of zero ask exactly once.
bool Waited(const std::function<bool()> &ready, const std::chrono::milliseconds limit = 10s)
{
   for(const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;)
   {
      if(ready()) return true;
      std::this_thread::sleep_for(10ms);
   }
   return ready();
}

// What the client saw of its own process, filled line by line from its record file.
struct ClientRecord {
   std::vector<std::string>           args;
   std::string                        cwd;
   std::map<std::string, std::string> env;
   std::vector<int>                   fds;

   // Tells an absent variable from one that is set but empty, which env.at() alone could not do
   // without throwing.
   bool has(const std::string &name)const { return env.count(name) > 0; }
};

// Waits for the record beside the client, reads it and removes it for the next start.
std::optional<ClientRecord> AwaitRecord(const fs::path &client)
{
   const fs::path file = client.parent_path() / "client_record.txt";
   // No record within the time limit is reported as nullopt, so the caller's ASSERT stops before
   // reading fields.
   if(!Waited([&] { return fs::exists(file); })) return std::nullopt;
   ClientRecord record;
   std::istringstream in(FileText(file));
   for(std::string line; std::getline(in, line);)
   {
      const std::size_t blank = line.find(' ');
      // Only the first blank separates, so "arg a b" is the argument "a b". A line without a blank
      // is all kind and has an empty value.
      const std::string kind = line.substr(0, blank), value = blank == std::string::npos ? "" : line.substr(blank + 1);
      if(kind == "arg") record.args.push_back(value);
      else if(kind == "cwd") record.cwd = value;
      else if(kind == "fd") record.fds.push_back(std::stoi(value));
      else if(kind == "env")
      {
         // Cut at the first equals sign, so a value may contain more of them: "A=b=c" stores "b=c"
         // under A.
         const std::size_t eq = value.find('=');
         record.env[value.substr(0, eq)] = eq == std::string::npos ? "" : value.substr(eq + 1);
      }
   }
   // Left in place, the file would satisfy the wait for the next client before that one had
   // written anything.
   fs::remove(file);
   return record;
}

// The members depend on their order: root needs the folder, app needs root, and the previous
// folder and PATH are captured before SetUp changes anything.
struct ClientLaunch : testing::Test {
   TG::Fixture::TempFolder folder;
   // The client reports its working folder with links resolved, so the expected paths must be
   // canonical for the string comparisons to hold.
   fs::path   root = fs::canonical(folder.path);
   fs::path   app  = root / "app";             // the launcher's own folder, the working folder
   fs::path   previousFolder = fs::current_path();
   std::string previousPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
   LogCapture log;

   void SetUp() override
   {
      fs::create_directories(app);
      // The client is looked up by relative paths such as ./client and ../client/client, so the
      // working folder decides which one is found.
      fs::current_path(app);
      // Values inherited from the shell running the tests would otherwise reach the client or
      // redirect the lookup.
      for(const char *name : SessionVariables) ::unsetenv(name);
      for(const char *name : {"VNH_CLIENT_EXE", "VNH_LAUNCHER_SELFUPDATED", "VNH_LAUNCHER_AUTOTUTORIAL", "VNH_LAUNCHER_NO_BROWSER", "VNH_INSTALL_DIR"})
         ::unsetenv(name);
      UiRecord::reset();
      // Set even for the signed-in start, whose test expects no argument: the mode must not leak
      // into that launch.
      launchModeArg         = "--tutorial";
      clientVersion         = "1.4.2";
      launcherExePath       = (app / "VarnhollowLauncher").string();
      sessionGameToken      = "100001|player@varnhollow.test|1999999999|42|sealed|session";
      sessionGatewayAddress = "127.0.0.1";
      sessionGatewayId      = "gw-local-1";
   }
   void TearDown() override
   {
      // Comes first so that a job a test left behind can end before the folder and environment it
      // relies on are changed back.
      finish();
      fs::current_path(previousFolder);
      ::setenv("PATH", previousPath.c_str(), 1);
      ::unsetenv("VNH_CLIENT_EXE");
      ::unsetenv("VNH_LAUNCHER_AUTOTUTORIAL");
      launchKind = Client;
   }

   fs::path placeClient(const fs::path &at, const fs::perms perms = fs::perms::owner_all)
   {
      fs::create_directories(at.parent_path());
      fs::copy_file(CLIENT_FIXTURE, at, fs::copy_options::overwrite_existing);
      fs::permissions(at, perms);
      return at;
   }
   // The launch job's result, once it has ended.
   static LaunchResult finish()
   {
      // With no job in the slot the result is a default one, which lets TearDown call this whether
      // or not the test started anything.
      if(!launchJob.held()) return LaunchResult();
      Waited([] { return launchJob.done(); });
      return launchJob.take();
   }
   static void expectNoSessionValuesInTheLauncher()
   {
      for(const char *name : SessionVariables) EXPECT_EQ(std::getenv(name), nullptr) << name;
   }
};

TEST_F(ClientLaunch, signedInStartHandsTheSessionToTheClientOnly)
{
   const fs::path client = placeClient(app / "client");
   ::setenv("VNH_LAUNCHER_AUTOTUTORIAL", "arena", 1);
   ::setenv("VNH_LAUNCHER_SELFUPDATED", "1", 1);
   // A descriptor the launcher left inheritable (fopen sets no close-on-exec) must not reach the client.
   FILE *const open = std::fopen((root / "held").c_str(), "w");
   ASSERT_NE(open, nullptr);

   startLaunchClient();
   // Checked before finish(), so the phase, button and status must be set by the start call itself
   // and not by the job's end.
   EXPECT_EQ(LauncherPhase.load(), 7);
   EXPECT_EQ(launchKind, Client);
   EXPECT_TRUE(UiRecord::called("play 2 [launcher.play.launching] | "));
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.launching]");
   const LaunchResult result = finish();
   // Closed only after the job has ended, since the descriptor must be open while the client is
   // started for the check on it to mean anything.
   std::fclose(open);
   EXPECT_TRUE(result.ok) << log.all();
   EXPECT_EQ(result.errorKey, "");
   EXPECT_TRUE(log.mentions("[launcher] starting the game: ./client\n")) << log.all();

   const auto record = AwaitRecord(client);
   ASSERT_TRUE(record) << log.all();
   // The log shows the path as it was found, ./client, but the client receives the absolute one.
   EXPECT_EQ(record->args, std::vector<std::string>{client.string()});
   EXPECT_EQ(record->cwd, app.string());
   const std::map<std::string, std::string> expected = {
      {"VNH_LOGIN_TOKEN", sessionGameToken}, {"VNH_HOST", "127.0.0.1"}, {"VNH_GATEWAY_ID", "gw-local-1"},
      {"VNH_CLIENT_VERSION", "1.4.2"}, {"VNH_LAUNCHER_EXE", launcherExePath}, {"VNH_LAUNCHER_AUTOTUTORIAL", "arena"}};
   for(const auto &[name, value] : expected)
   {
      ASSERT_TRUE(record->has(name)) << name;
      EXPECT_EQ(record->env.at(name), value) << name;
   }
   // Set in the launcher before the start, yet withheld from the client; further down it must be
   // gone from the launcher as well.
   EXPECT_FALSE(record->has("VNH_LAUNCHER_SELFUPDATED"));
   EXPECT_EQ(record->env.at("PATH"), previousPath);      // the rest is the launcher's own environment
   // Only standard input, output and error may be open, so the file held above was not passed on.
   EXPECT_EQ(record->fds, (std::vector<int>{0, 1, 2}));

   expectNoSessionValuesInTheLauncher();
   EXPECT_EQ(std::getenv("VNH_LAUNCHER_SELFUPDATED"), nullptr);
   EXPECT_STREQ(std::getenv("VNH_LAUNCHER_AUTOTUTORIAL"), "arena");
}

TEST_F(ClientLaunch, offlineModesPassTheirArgumentAndNoSession)
{
   const fs::path client = placeClient(app / "client");
   // The last two rows share their status and wording: --sandbox has none of its own and is
   // announced like --tutorial, while its argument still reaches the client unchanged.
   const struct { const char *arg, *status, *words, *exe; } cases[] = {
      {"--arena", "launcher.status.arena_launching", "the arena", "/opt/vnh/VarnhollowLauncher"},
      {"--citybuild", "launcher.status.citybuild_launching", "the city builder", "/opt/vnh/VarnhollowLauncher"},
      {"--tutorial", "launcher.status.tutorial_launching", "the training grounds", ""},  // an empty value stays a variable
      {"--sandbox", "launcher.status.tutorial_launching", "the training grounds", "/opt/vnh/VarnhollowLauncher"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.arg);
      // Clears the recorded calls, so the button and status checks below cannot be met by the
      // previous mode.
      UiRecord::reset();
      ::setenv("VNH_LAUNCHER_AUTOTUTORIAL", "1", 1);
      launchModeArg   = c.arg;
      launcherExePath = c.exe;
      startLaunchOffline();
      EXPECT_EQ(launchKind, Offline);
      EXPECT_EQ(LauncherPhase.load(), 7);
      EXPECT_TRUE(UiRecord::called("play 2 [launcher.play.launching] | "));
      EXPECT_EQ(UiRecord::last("status "), std::string("status [") + c.status + "]");
      EXPECT_TRUE(finish().ok) << log.all();
      EXPECT_TRUE(log.mentions(std::string("[launcher] starting ") + c.words + ": ./client " + c.arg + "\n")) << log.all();

      const auto record = AwaitRecord(client);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->args, (std::vector<std::string>{client.string(), c.arg}));
      EXPECT_EQ(record->cwd, app.string());
      // An offline start has no session to hand over even though the fixture filled the session
      // globals.
      for(const char *absent : {"VNH_LOGIN_TOKEN", "VNH_HOST", "VNH_GATEWAY_ID", "VNH_LAUNCHER_AUTOTUTORIAL", "VNH_LAUNCHER_SELFUPDATED"})
         EXPECT_FALSE(record->has(absent)) << absent;
      ASSERT_TRUE(record->has("VNH_CLIENT_VERSION") && record->has("VNH_LAUNCHER_EXE"));
      EXPECT_EQ(record->env.at("VNH_CLIENT_VERSION"), "1.4.2");
      EXPECT_EQ(record->env.at("VNH_LAUNCHER_EXE"), c.exe);
      // An offline start also removes this from the launcher, unlike the signed-in start, which
      // leaves it set; hence it is set anew for each mode.
      EXPECT_EQ(std::getenv("VNH_LAUNCHER_AUTOTUTORIAL"), nullptr);
      expectNoSessionValuesInTheLauncher();
   }
}

// The rows fix the search order: the client named by VNH_CLIENT_EXE, then the install folder, then
// the launcher's folder, then ../client. Within a place the .exe name goes before the bare one,
// even for a named client: "game" finds game.exe. Folders never match, and an empty string means
// that nothing was found.
TEST_F(ClientLaunch, findClientExeTable)
{
   enum Kind { File, Folder };
   // install: VNH_INSTALL_DIR, null for unset.
   const struct { const char *name; const char *named; const char *install; std::vector<std::pair<Kind, const char *>> entries; const char *expected; } cases[] = {
      {"named folder falls back", "dir", nullptr, {{Folder, "dir"}, {File, "client"}}, "./client"},
      {"named missing file falls back twice", "nothere", nullptr, {{File, "../client/client"}}, "../client/client"},
      {"named game beside game.exe", "game", nullptr, {{File, "game"}, {File, "game.exe"}}, "game.exe"},
      {"client.exe before client", nullptr, nullptr, {{File, "client"}, {File, "client.exe"}}, "./client.exe"},
      {"a folder named client is no client", nullptr, nullptr, {{Folder, "client"}, {File, "../client/client.exe"}}, "../client/client.exe"},
      {"empty name is unset", "", nullptr, {{File, "client"}}, "./client"},
      {"none", nullptr, nullptr, {{Folder, "client.exe"}}, ""},
      {"the install folder's client before the launcher's own", nullptr, "inst", {{File, "inst/client"}, {File, "client"}}, "inst/client"},
      {"the named client before the install folder's", "game", "inst", {{File, "game"}, {File, "inst/client"}}, "game"},
      {"an install folder without a client falls back", nullptr, "inst", {{Folder, "inst"}, {File, "client"}}, "./client"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // A new folder per row, so files from one case cannot be found by the next.
      TG::Fixture::TempFolder caseRoot;
      const fs::path here = caseRoot.path / "app";
      // Must exist before the entries are made, because a path like app/../client resolves only
      // through an existing app.
      fs::create_directories(here);
      for(const auto &[kind, path] : c.entries)
      {
         fs::create_directories((here / path).parent_path());
         if(kind == Folder) fs::create_directories(here / path);
         else std::ofstream(here / path) << "x";
      }
      fs::current_path(here);
      if(c.named) ::setenv("VNH_CLIENT_EXE", c.named, 1);
      else ::unsetenv("VNH_CLIENT_EXE");
      if(c.install) ::setenv("VNH_INSTALL_DIR", c.install, 1);
      else ::unsetenv("VNH_INSTALL_DIR");
      EXPECT_EQ(findClientExe(), c.expected);
      ::unsetenv("VNH_INSTALL_DIR");
      // The working folder moves out before the row's temporary folder is destroyed at the end of
      // the iteration.
      fs::current_path(app);
   }
}

TEST_F(ClientLaunch, clientStartsInTheFolderOfItsPath)
{
   const struct { const char *name; const char *named; fs::path client; fs::path folder; } cases[] = {
      {"a bare name starts in .", "bare_client", app / "bare_client", app},
      {"../client/client starts in ../client", nullptr, root / "client" / "client", root / "client"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      placeClient(c.client);
      if(c.named) ::setenv("VNH_CLIENT_EXE", c.named, 1);
      else ::unsetenv("VNH_CLIENT_EXE");
      // Calls the launch directly instead of through the job slot, so the result is there at once
      // and finish() is not needed.
      EXPECT_TRUE(runClientLaunch(clientEnvironment({}), {}, "the game").ok) << log.all();
      const auto record = AwaitRecord(c.client);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->cwd, c.folder.string());
      ASSERT_EQ(record->args.size(), 1u);
      // The client starts in its own folder, where a path relative to the launcher's folder would
      // point elsewhere.
      EXPECT_TRUE(fs::path(record->args[0]).is_absolute()) << record->args[0];
      // Compared as files and not as strings, since the path may still contain a ".." step.
      EXPECT_TRUE(fs::equivalent(record->args[0], c.client)) << record->args[0];
      fs::remove(c.client);
   }
}

// A failed search ends before the "starting" line is logged and has its own error key, distinct
// from that of a client that was found but would not run.
TEST_F(ClientLaunch, noClientStartsNothing)
{
   startLaunchClient();
   const LaunchResult result = finish();
   EXPECT_FALSE(result.ok);
   EXPECT_EQ(result.errorKey, "launcher.error.no_client");
   EXPECT_FALSE(log.mentions("[launcher] starting")) << log.all();
}

// A start while the slot still holds a job shows the error instead of waiting in the launching phase.
TEST_F(ClientLaunch, aSecondStartWhileTheSlotIsHeldShowsTheError)
{
   startLaunchClient();
   // Nothing has collected the first job, so the slot stays held even if that job has already
   // ended for want of a client.
   ASSERT_TRUE(launchJob.held());
   // Overwrites the phase the first start set, so the value checked below must come from the
   // second one.
   LauncherPhase = 0;
   startLaunchOffline();
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.error.client_start] (error)");
   EXPECT_TRUE(log.mentions("[launcher] a program start is already in progress\n")) << log.all();
}

TEST_F(ClientLaunch, clientWithoutExecutePermissionFailsAndLinksStayClean)
{
   // The file can be found but not executed, so the failure comes from the start and not from the
   // search, after the "starting" line is logged.
   placeClient(app / "client", fs::perms::owner_read | fs::perms::owner_write);
   startLaunchClient();
   const LaunchResult result = finish();
   EXPECT_FALSE(result.ok);
   EXPECT_EQ(result.errorKey, "launcher.error.client_start");
   EXPECT_TRUE(log.mentions("[launcher] starting the game: ./client\n")) << log.all();
   EXPECT_FALSE(fs::exists(app / "client_record.txt"));
   expectNoSessionValuesInTheLauncher();

   // A link opened afterwards: the stand-in opener records its environment.
   const fs::path bin = root / "bin", opened = root / "opened";
   fs::create_directories(bin);
   // The opener writes to a temporary name and then renames it, so the wait below never sees a
   // half-written file.
   std::ofstream(bin / "xdg-open") << "#!/bin/sh\n{ printf 'target %s\\n' \"$1\"; env; } > '" << opened.string() << ".tmp'\nmv '"
                                   << opened.string() << ".tmp' '" << opened.string() << "'\n";
   fs::permissions(bin / "xdg-open", fs::perms::owner_all);
   ::setenv("PATH", (bin.string() + ":" + previousPath).c_str(), 1);
   openUrl("https://varnhollow.test/news");
   ASSERT_TRUE(Waited([&] { return fs::exists(opened); })) << log.all();
   const std::string seen = FileText(opened);
   EXPECT_NE(seen.find("target https://varnhollow.test/news\n"), std::string::npos) << seen;
   // The target line comes first, so each environment line follows a newline. Searching for that
   // newline plus "NAME=" avoids a match inside a longer name or a value.
   for(const char *name : SessionVariables) EXPECT_EQ(seen.find(std::string("\n") + name + "="), std::string::npos) << name;
}

TEST_F(ClientLaunch, environmentBlockSetsPairsInTheCopyOnly)
{
   ::setenv("VNH_HOST", "stale", 1);
   // VNH_HOST is inherited once and given twice; the last pair replaces both earlier values and
   // leaves a single entry.
   const EnvironmentBlock block = clientEnvironment({{"VNH_HOST", "gw"}, {"VNH_LOGIN_TOKEN", ""}, {"VNH_HOST", "gw2"}});
   ::unsetenv("VNH_HOST");
   int hosts = 0;
   bool token = false, path = false;
   for(const std::string &entry : block)
   {
      // rfind with position 0 tests for a prefix only.
      if(entry.rfind("VNH_HOST=", 0) == 0) { ++hosts; EXPECT_EQ(entry, "VNH_HOST=gw2"); }
      // An empty value stays in the block as "NAME=" and does not remove the variable.
      token |= entry == "VNH_LOGIN_TOKEN=";
      path  |= entry == "PATH=" + previousPath;
   }
   EXPECT_EQ(hosts, 1);
   EXPECT_TRUE(token);
   EXPECT_TRUE(path);
   EXPECT_EQ(std::getenv("VNH_LOGIN_TOKEN"), nullptr);
}

// The limit applies to the unrounded time: 1.96 would be printed as 2.0 but gives no line. From
// 2.0 on the text has one decimal, so 12.96 reads 13.0.
TEST(ClientLaunchTiming, slowStartLineFromTwoSeconds)
{
   const struct { double seconds; const char *line; } cases[] = {
      {0.01, ""}, {1.96, ""}, {1.999, ""},
      {2.0, "[launcher] starting it took 2.0 s (the window kept running)"},
      {2.04, "[launcher] starting it took 2.0 s (the window kept running)"},
      {2.05, "[launcher] starting it took 2.1 s (the window kept running)"},
      {12.96, "[launcher] starting it took 13.0 s (the window kept running)"},
   };
   for(const auto &c : cases) EXPECT_EQ(slowStartLine(c.seconds), c.line) << c.seconds;
}

} // namespace
