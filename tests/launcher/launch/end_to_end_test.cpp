// The launcher as a person starts it, headless, against the local test peers: an empty folder
// holding only the launcher updates itself to a signed build holding the stand-in client, passes
// the realm check, signs in through a stand-in browser and starts the client. Run by the peers'
// checks with VNH_PEERS_ENV naming the run's environment file, skipped without it.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "Engine/Net/NetPeers.h"
#include "PeersEnv.h"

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
      const fs::path built = fs::path(LAUNCHER_EXE).parent_path();
      fs::create_directories(app / "Bin");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(built / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
      fs::copy(built / "i18n", app / "i18n", fs::copy_options::recursive);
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

   int runLauncher(std::string &log)
   {
      const char *path = std::getenv("PATH");
      ShellChild child(exe, {{"PATH", browser.string() + ":" + (path ? path : "/usr/bin:/bin")},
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
                             {"VNH_LAUNCHER_ALLOW_HOST", env["VNH_LAUNCHER_ALLOW_HOST"]}},
                       {"--headless"}, root.string());
      const int code = child.wait(90000);
      log = ReadAll((app / "log_launcher.txt").string()) + child.err();
      return code;
   }

   Record awaitClient()
   {
      const fs::path file = app / "client_record.txt";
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

} // namespace
