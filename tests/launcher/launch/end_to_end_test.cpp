// The launcher as a person starts it against the local test peers: an empty folder holding only
// the launcher updates itself to a signed build holding the stand-in client, passes the realm
// check, signs in through a stand-in browser and starts the client; headless, and in its window on
// an X server of the test's own, where Play is clicked through XTest and the screen is kept as
// PNG files for a person to look at. Run by the peers' checks with VNH_PEERS_ENV naming the run's
// environment file, skipped without it.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "Engine/Net/NetPeers.h"
#include "PeersEnv.h"
#include "window_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TG::Fixture;
using WindowShots::LogHas;
using WindowShots::WindowRun;
namespace fs = std::filesystem;

const char ManifestPath[] = "manifests/v2/latest-windows.json";

struct Record {
   std::vector<std::string>           args;
   std::string                        cwd;
   std::map<std::string, std::string> env;
   std::vector<std::string>           fds;
};

Record ReadRecord(const fs::path &file)
{
   Record record;
   for(const std::string &line : Lines(ReadAll(file.string())))
   {
      const std::size_t blank = line.find(' ');
      const std::string kind = line.substr(0, blank), value = blank == std::string::npos ? "" : line.substr(blank + 1);
      if(kind == "arg") record.args.push_back(value);
      else if(kind == "cwd") record.cwd = value;
      else if(kind == "fd") record.fds.push_back(value);
      else if(kind == "env") record.env[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
   }
   return record;
}

int RunTool(const std::vector<std::string> &command)
{
   std::string line;
   for(const std::string &part : command) line += "'" + part + "' ";
   return std::system((line + ">/dev/null 2>&1").c_str());
}

struct LauncherEndToEnd : testing::Test {
   std::map<std::string, std::string> env = ReadPeersEnv();
   TempFolder folder;
   fs::path   root = fs::canonical(folder.path);
   fs::path   app = root / "app", browser = root / "browser", origin;
   std::string exe = (app / "VarnhollowLauncher").string();
   std::string savedManifest, savedSignature;

   void SetUp() override
   {
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      origin = env["VNH_PEERS_ORIGIN_DIR"];
      // The fresh folder: the launcher, its engine pak and its translations, nothing else.
      WindowShots::CopyLauncher(app, exe);
      // The browser a sign-in opens.
      fs::create_directories(browser);
      const std::string opener = (browser / "xdg-open").string();
      std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (browser / "opened").string() << "'\n"
                            << "exec python3 '" << NetPeers::SourceRoot() << "/tools/peers/browser-login' --ca '" << env["VNH_PEERS_CA"]
                            << "' --account player \"$1\" >> '" << (browser / "browser.log").string() << "' 2>&1\n";
      fs::permissions(opener, fs::perms::owner_all);
      // The build the origin serves: the stand-in client, executable by the manifest's flag.
      savedManifest  = ReadAll((origin / ManifestPath).string());
      savedSignature = ReadAll((origin / ManifestPath).string() + ".sig");
      const fs::path source = root / "build";
      fs::create_directories(source);
      fs::copy_file(CLIENT_FIXTURE, source / "client");
      fs::permissions(source / "client", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
      ASSERT_EQ(RunTool({NetPeers::SourceRoot() + "/tools/peers/make-build", source.string(), origin.string(), "--key", env["VNH_PEERS_TEST_KEY"],
                     "--build-id", "e2e1", "--client-version", "2.3.4"}), 0);
   }
   void TearDown() override
   {
      if(savedManifest.empty()) return;
      // Back to the demo build the other checks of the origin expect.
      std::ofstream(origin / (std::string(ManifestPath) + ".sig"), std::ios::binary | std::ios::trunc) << savedSignature;
      std::ofstream(origin / ManifestPath, std::ios::binary | std::ios::trunc) << savedManifest;
   }

   // The settings of every run: the peers, the stand-in browser, no crash reports.
   Vars launcherVars()
   {
      const char *path = std::getenv("PATH");
      return {{"PATH", browser.string() + ":" + (path ? path : "/usr/bin:/bin")},
              {"XDG_DATA_HOME", (root / "data").string()},
              {"DBUS_SESSION_BUS_ADDRESS", "<unset>"},
              {"VNH_LAUNCHER_AUTOPLAY", "1"},
              {"VNH_LAUNCHER_NO_BROWSER", "<unset>"},
              {"VNH_INSTALL_DIR", "<unset>"},
              {"VNH_CLIENT_EXE", "<unset>"},
              {"VNH_CRASH_REPORTER", "0"},
              {"TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"]},
              {"VNH_PATCH_ORIGIN", env["VNH_PATCH_ORIGIN"]},
              {"VNH_PATCH_PUBKEY_FILE", env["VNH_PATCH_PUBKEY_FILE"]},
              {"VNH_LAUNCHER_IDP_BASE", env["VNH_LAUNCHER_IDP_BASE"]},
              {"VNH_LAUNCHER_LOGIN_BASE", env["VNH_LAUNCHER_LOGIN_BASE"]},
              {"VNH_LAUNCHER_FEED", env["VNH_LAUNCHER_FEED"]},
              {"VNH_LAUNCHER_ALLOW_HOST", env["VNH_LAUNCHER_ALLOW_HOST"]}};
   }

   // In the window: no "--headless", no automatic Play.
   WindowRun window(const Vars &extra)
   {
      Vars vars = launcherVars();
      vars["VNH_LAUNCHER_AUTOPLAY"] = "<unset>";
      for(const auto &[name, value] : extra) vars[name] = value;
      return WindowRun(exe, app, root, vars);
   }

   int runLauncher(std::string &log)
   {
      ShellChild child(exe, launcherVars(), {"--headless"}, root.string());
      const int code = child.wait(90000);
      log = ReadAll((app / "log_launcher.txt").string()) + child.err();
      return code;
   }

   Record awaitClient(const fs::path &folder = {})
   {
      const fs::path file = (folder.empty() ? app : folder) / "client_record.txt";
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !fs::exists(file) && std::chrono::steady_clock::now() < end;)
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Record record = ReadRecord(file);
      fs::remove(file);
      return record;
   }

   void expectClientStarted(Record record)
   {
      EXPECT_EQ(record.args, std::vector<std::string>{(app / "client").string()});
      EXPECT_EQ(record.cwd, app.string());
      EXPECT_EQ(record.env["VNH_LOGIN_TOKEN"].rfind("100001|player@varnhollow.test|", 0), 0u) << record.env["VNH_LOGIN_TOKEN"];
      EXPECT_EQ(record.env["VNH_HOST"], "127.0.0.1");
      EXPECT_EQ(record.env["VNH_GATEWAY_ID"], "gw-local-1");
      EXPECT_EQ(record.env["VNH_CLIENT_VERSION"], "2.3.4");
      EXPECT_EQ(record.env["VNH_LAUNCHER_EXE"], exe);
      EXPECT_EQ(record.env.count("VNH_LAUNCHER_SELFUPDATED"), 0u);
      EXPECT_EQ(record.fds, (std::vector<std::string>{"0", "1", "2"}));
   }
   std::size_t browserOpens()const { return Lines(ReadAll((browser / "opened").string())).size(); }
};

TEST_F(LauncherEndToEnd, updatesSignsInThroughTheBrowserAndStartsTheClientThenSignsInSilently)
{
   std::string log;
   ASSERT_EQ(runLauncher(log), 0) << log;
   EXPECT_TRUE(fs::exists(app / "client")) << log;
   expectClientStarted(awaitClient());
   EXPECT_EQ(browserOpens(), 1u) << ReadAll((browser / "browser.log").string());

   // The next start: the remembered sign-in, no browser.
   fs::remove(app / "log_launcher.txt");
   ASSERT_EQ(runLauncher(log), 0) << log;
   expectClientStarted(awaitClient());
   EXPECT_EQ(browserOpens(), 1u) << log;
   EXPECT_EQ(log.find("[launcher] opening browser"), std::string::npos) << log;
}

// ---- the window -----------------------------------------------------------------------------

// The feed's pictures are in and the splash has crossfaded (two 0.5 s stages of frame time).
void AwaitFeedPictures(const WindowRun &run)
{
   ASSERT_TRUE(run.awaitLog({"[feed] banner image applied"})) << run.log();
   ASSERT_TRUE(run.awaitLog({"[feed] splash applied"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(1800));
}

TEST_F(LauncherEndToEnd, windowShowsTheNewsAndAClickOnPlayUpdatesSignsInAndStartsTheClient)
{
   WindowRun run = window({});
   ASSERT_NE(run.child, nullptr) << "no X server";
   AwaitFeedPictures(run);
   run.keepScreen("launcher-en.png");
   EXPECT_NE(run.colourAt("btn-play"), 0x0B0D12L) << "the document is drawn";
   ASSERT_TRUE(run.awaitLog({"[launcher] update pre-check: up to date", "to fetch (v", "[launcher] update pre-check failed"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   run.clickElement("btn-play");
   ASSERT_EQ(run.finish(), 0) << run.log();
   EXPECT_TRUE(fs::exists(app / "client")) << run.log();
   expectClientStarted(awaitClient());
   EXPECT_EQ(browserOpens(), 1u) << ReadAll((browser / "browser.log").string());
   EXPECT_EQ(run.validationProblems(), "");
   EXPECT_FALSE(LogHas(run.log(), {"[GI_"})) << "the GI diagnostics stay silent without their switches";
   EXPECT_FALSE(LogHas(run.log(), {"[VolFog]"})) << "the fog's shader set is looked up by nothing in the launcher";
   EXPECT_FALSE(LogHas(run.log(), {"CloudV2:"})) << "nothing in the launcher starts a cloud generation";
}

TEST_F(LauncherEndToEnd, windowDemoClickOnPlaySignsInAndStartsTheClientWithoutPatching)
{
   fs::copy_file(CLIENT_FIXTURE, app / "client");
   WindowRun run = window({{"VNH_LAUNCHER_UI_DEMO_CLICK", "btn-play"}, {"VNH_NO_PATCH", "1"}, {"VNH_CLIENT_EXE", (app / "client").string()}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   ASSERT_EQ(run.finish(), 0) << run.log();
   EXPECT_TRUE(LogHas(run.log(), {"[launcher-ui] demo click: #btn-play (frame 20)"})) << run.log();
   Record record = awaitClient();
   EXPECT_EQ(record.args, std::vector<std::string>{(app / "client").string()});
   EXPECT_EQ(record.env["VNH_LOGIN_TOKEN"].rfind("100001|player@varnhollow.test|", 0), 0u) << run.log();
   EXPECT_EQ(record.env["VNH_HOST"], "127.0.0.1");
   EXPECT_EQ(browserOpens(), 1u) << ReadAll((browser / "browser.log").string());
   EXPECT_EQ(run.validationProblems(), "");
}

// As tools/run starts it: the install folder of the run apart from the launcher's, no client named,
// the stand-in browser on PATH as xdg-open. Play installs into that folder and starts the client from it.
TEST_F(LauncherEndToEnd, windowAsTheRunStartsItPlayInstallsIntoTheInstallFolderAndStartsTheClientFromThere)
{
   const fs::path install = root / "install";
   WindowRun run = window({{"VNH_INSTALL_DIR", install.string()}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   ASSERT_TRUE(run.awaitLog({"[launcher] update pre-check: up to date", "to fetch (v", "[launcher] update pre-check failed"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   run.clickElement("btn-play");
   ASSERT_EQ(run.finish(), 0) << run.log();
   EXPECT_FALSE(fs::exists(app / "client"));
   Record record = awaitClient(install);
   EXPECT_EQ(record.args, std::vector<std::string>{(install / "client").string()}) << run.log();
   EXPECT_EQ(record.cwd, install.string());
   EXPECT_EQ(record.env["VNH_LOGIN_TOKEN"].rfind("100001|player@varnhollow.test|", 0), 0u) << run.log();
   EXPECT_EQ(record.env["VNH_CLIENT_VERSION"], "2.3.4");
   EXPECT_EQ(browserOpens(), 1u) << ReadAll((browser / "browser.log").string());
   EXPECT_FALSE(LogHas(run.log(), {"The game client was not found"})) << run.log();
}

// ---- the other languages' screenshots --------------------------------------------------------

// Each in the catalogs the launcher ships; the feed's texts, which the web site serves per
// language, are this language's.
struct ShotLanguage {
   const char *code;
   const char *name;                      // as the language menu and the log's language line show it
   const char *feedTexts[5][2];           // English text of the peers' feed, and this language's
};

const ShotLanguage ShotLanguages[] = {
   {"de", "Deutsch",   // the longest texts of the Latin scripts
    {{"The Ashen Gate opens", "Das Aschentor öffnet sich"}, {"Patch 1.0.0 notes", "Patchnotes 1.0.0"},
     {"Festival of Lanterns", "Laternenfest"}, {"Maintenance on Thursday from 06:00 UTC.", "Wartungsarbeiten am Donnerstag ab 06:00 UTC."},
     {"Maintenance on Thursday", "Wartung am Donnerstag"}}},
   {"ar", "العربية",
    {{"The Ashen Gate opens", "بوابة الرماد تُفتح"}, {"Patch 1.0.0 notes", "ملاحظات التحديث 1.0.0"},
     {"Festival of Lanterns", "مهرجان الفوانيس"}, {"Maintenance on Thursday from 06:00 UTC.", "صيانة يوم الخميس من الساعة 06:00 بالتوقيت العالمي."},
     {"Maintenance on Thursday", "صيانة يوم الخميس"}}},
   {"ja", "日本語",
    {{"The Ashen Gate opens", "灰の門が開く"}, {"Patch 1.0.0 notes", "パッチ1.0.0ノート"}, {"Festival of Lanterns", "灯籠祭り"},
     {"Maintenance on Thursday from 06:00 UTC.", "木曜日の午前6時（UTC）からメンテナンスを行います。"},
     {"Maintenance on Thursday", "木曜日のメンテナンス"}}},
   {"th", "ไทย",
    {{"The Ashen Gate opens", "ประตูเถ้าถ่านเปิดแล้ว"}, {"Patch 1.0.0 notes", "บันทึกแพตช์ 1.0.0"}, {"Festival of Lanterns", "เทศกาลโคมไฟ"},
     {"Maintenance on Thursday from 06:00 UTC.",
      "เซิร์ฟเวอร์จะปิดปรับปรุงในวันพฤหัสบดีตั้งแต่เวลาหกโมงเช้าตามเวลาสากลเชิงพิกัดเป็นเวลาประมาณสองชั่วโมงขออภัยในความไม่สะดวกและขอบคุณที่รอคอย"},
     {"Maintenance on Thursday", "ปิดปรับปรุงวันพฤหัสบดี"}}},
};

// Replaces every JSON string equal to from (quotes included, so a longer text is never cut).
std::string ReplaceJsonString(std::string text, const std::string &from, const std::string &to)
{
   const std::string quoted = "\"" + from + "\"";
   for(std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + to.size() + 2))
      text.replace(at, quoted.size(), "\"" + to + "\"");
   return text;
}

TEST_F(LauncherEndToEnd, windowAndLanguageMenuScreenshotsInTheShippedCatalogs)
{
   const std::string englishFeed = ReadAll((fs::path(env["VNH_PEERS_SITE_DIR"]) / "feed" / "en.json").string());
   ASSERT_FALSE(englishFeed.empty());
   for(const ShotLanguage &l : ShotLanguages)
   {
      SCOPED_TRACE(l.code);
      std::string feed = englishFeed;
      for(const auto &[from, to] : l.feedTexts) feed = ReplaceJsonString(feed, from, to);
      const fs::path feedFile = root / (std::string("feed-") + l.code + ".json");
      std::ofstream(feedFile, std::ios::binary) << feed;
      WindowRun run = window({{"VNH_LANG", l.code}, {"VNH_LAUNCHER_FEED", feedFile.string()}, {"VNH_NO_PATCH", "1"},
                              {"VNH_LAUNCHER_UI_TRACE", "1"}});
      ASSERT_NE(run.child, nullptr) << "no X server";
      AwaitFeedPictures(run);
      EXPECT_TRUE(LogHas(run.log(), {(std::string("[i18n] language ") + l.code + " (" + l.name + "), ").c_str()})) << run.log();
      EXPECT_FALSE(LogHas(run.log(), {"[i18n] missing key", "[i18n] duplicate key"})) << run.log();
      run.keepScreen(std::string("launcher-") + l.code + ".png");
      run.clickElement("gear");
      ASSERT_TRUE(run.awaitLog({"[launcher-ui] click on #gear "}, 5000)) << run.log();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      run.keepScreen(std::string("launcher-") + l.code + "-languages.png");
      EXPECT_EQ(run.validationProblems(), "");
   }
}

} // namespace
