// The launcher in its window against the local test peers when something a player meets goes
// wrong: the identity provider is down while the browser sign-in waits, the disk fills during the
// first install, and the first install's folder has too little room. Each run keeps a screenshot
// for a person to read as a player would. Run by the peers' checks with VNH_PEERS_ENV naming the
// run's environment file, skipped without it.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "Engine/Net/NetPeers.h"
#include "PeersEnv.h"
#include "launcher/small_disk.h"
#include "window_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TG::Fixture;
using WindowShots::LogHas;
using WindowShots::WindowRun;
namespace fs = std::filesystem;

const char ManifestPath[] = "manifests/v2/latest-windows.json";

int RunTool(const std::vector<std::string> &command)
{
   std::string line;
   for(const std::string &part : command) line += "'" + part + "' ";
   return std::system((line + ">/dev/null 2>&1").c_str());
}

// Bytes that no compressor shrinks, so a file of them takes its full size on the wire and on disk.
std::string Noise(const std::size_t size)
{
   std::string bytes(size, '\0');
   std::uint64_t x = 0x9E3779B97F4A7C15ull;
   for(char &b : bytes)
   {
      x ^= x << 13; x ^= x >> 7; x ^= x << 17;
      b = char(x >> 56);
   }
   return bytes;
}

// The port of the redirect address in an authorisation address ("...127.0.0.1%3A<port>%2Fcallback...").
int RedirectPort(const std::string &url)
{
   const std::string mark = "127.0.0.1%3A";
   const std::size_t at = url.find(mark);
   return at == std::string::npos ? 0 : std::atoi(url.c_str() + at + mark.size());
}

std::string QueryValue(const std::string &url, const std::string &name)
{
   const std::size_t at = url.find("&" + name + "=");
   if(at == std::string::npos) return "";
   const std::size_t from = at + name.size() + 2;
   return url.substr(from, url.find('&', from) - from);
}

bool Connects(const int port)
{
   const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(std::uint16_t(port));
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   const bool connected = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
   ::close(s);
   return connected;
}

struct LauncherWindowFaults : testing::Test {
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
      WindowShots::CopyLauncher(app, exe);
      // A browser that only notes what it was asked to open: with the provider down it would show an error page.
      fs::create_directories(browser);
      const std::string opener = (browser / "xdg-open").string();
      std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (browser / "opened").string() << "'\n";
      fs::permissions(opener, fs::perms::owner_all);
      savedManifest  = ReadAll((origin / ManifestPath).string());
      savedSignature = ReadAll((origin / ManifestPath).string() + ".sig");
   }
   void TearDown() override
   {
      if(savedManifest.empty()) return;
      std::ofstream(origin / (std::string(ManifestPath) + ".sig"), std::ios::binary | std::ios::trunc) << savedSignature;
      std::ofstream(origin / ManifestPath, std::ios::binary | std::ios::trunc) << savedManifest;
   }

   // The origin serves the folder source as build id "faults" of release 2.3.4.
   void serveBuild(const std::map<std::string, std::string> &files)
   {
      const fs::path source = root / "build";
      fs::remove_all(source);
      for(const auto &[path, content] : files)
      {
         fs::create_directories((source / path).parent_path());
         std::ofstream(source / path, std::ios::binary) << content;
      }
      ASSERT_EQ(RunTool({NetPeers::SourceRoot() + "/tools/peers/make-build", source.string(), origin.string(), "--key", env["VNH_PEERS_TEST_KEY"],
                         "--build-id", "faults", "--client-version", "2.3.4"}), 0);
   }

   WindowRun window(const Vars &extra)
   {
      const char *path = std::getenv("PATH");
      Vars vars = {{"PATH", browser.string() + ":" + (path ? path : "/usr/bin:/bin")},
                   {"XDG_DATA_HOME", (root / "data").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", "<unset>"},
                   {"VNH_LAUNCHER_AUTOPLAY", "<unset>"},
                   {"VNH_LAUNCHER_NO_BROWSER", "<unset>"},
                   {"VNH_INSTALL_DIR", "<unset>"},
                   {"VNH_CLIENT_EXE", "<unset>"},
                   {"VNH_PATCH_FREE_BYTES", "<unset>"},
                   {"VNH_CRASH_REPORTER", "0"},
                   {"TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"]},
                   {"VNH_PATCH_ORIGIN", env["VNH_PATCH_ORIGIN"]},
                   {"VNH_PATCH_PUBKEY_FILE", env["VNH_PATCH_PUBKEY_FILE"]},
                   {"VNH_LAUNCHER_IDP_BASE", env["VNH_LAUNCHER_IDP_BASE"]},
                   {"VNH_LAUNCHER_LOGIN_BASE", env["VNH_LAUNCHER_LOGIN_BASE"]},
                   {"VNH_LAUNCHER_FEED", env["VNH_LAUNCHER_FEED"]},
                   {"VNH_LAUNCHER_ALLOW_HOST", env["VNH_LAUNCHER_ALLOW_HOST"]}};
      for(const auto &[name, value] : extra) vars[name] = value;
      return WindowRun(exe, app, root, vars);
   }

   std::vector<std::string> opened()const { return Lines(ReadAll((browser / "opened").string())); }
};

// The feed's pictures are in and the splash has crossfaded, so the screenshot shows the window as a player sees it.
void AwaitWindowSettled(const WindowRun &run)
{
   ASSERT_TRUE(run.awaitLog({"[feed] banner image applied"})) << run.log();
   ASSERT_TRUE(run.awaitLog({"[feed] splash applied"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(1800));
}

TEST_F(LauncherWindowFaults, aSignInWithTheProviderDownRestartsOnPlayAndRefusesTheOldFlowsCallback)
{
   fs::copy_file(CLIENT_FIXTURE, app / "client");
   // Nothing listens on port 1: the provider is down.
   WindowRun run = window({{"VNH_NO_PATCH", "1"}, {"VNH_CLIENT_EXE", (app / "client").string()},
                           {"VNH_LAUNCHER_IDP_BASE", "https://localhost:1"}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   AwaitWindowSettled(run);
   run.clickElement("btn-play");
   ASSERT_TRUE(run.awaitLog({"[launcher] opening browser: "})) << run.log();
   for(int i = 0; i < 100 && opened().size() < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
   ASSERT_EQ(opened().size(), 1u) << run.log();
   const std::string first = opened()[0];
   const int firstPort = RedirectPort(first);
   ASSERT_GT(firstPort, 0) << first;
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   run.keepScreen("launcher-signin-waiting.png");

   // A second press while the browser is awaited starts the flow again.
   run.clickElement("btn-play");
   ASSERT_TRUE(run.awaitLog({"[launcher] sign-in: Play pressed while waiting for the browser - starting the sign-in again"})) << run.log();
   for(int i = 0; i < 100 && opened().size() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
   ASSERT_EQ(opened().size(), 2u) << run.log();
   const std::string second = opened()[1];
   EXPECT_NE(QueryValue(second, "state"), QueryValue(first, "state"));
   EXPECT_NE(QueryValue(second, "nonce"), QueryValue(first, "nonce"));
   EXPECT_NE(QueryValue(second, "code_challenge"), QueryValue(first, "code_challenge"));
   const int secondPort = RedirectPort(second);
   ASSERT_GT(secondPort, 0);
   // The old flow's listener is closed: a late callback of it finds nobody to answer.
   if(secondPort != firstPort) { EXPECT_FALSE(Connects(firstPort)); }
   EXPECT_TRUE(Connects(secondPort));
   EXPECT_FALSE(LogHas(run.log(), {"[launcher] sign-in: no answer from the browser"}));
   EXPECT_EQ(run.validationProblems(), "");
}

TEST_F(LauncherWindowFaults, aDiskThatFillsDuringTheFirstInstallSaysItIsFullWithTheFreeAndNeededSpace)
{
   const LauncherTest::SmallDisk disk(root / "small-disk", 4u << 20);
   if(!disk.mounted) GTEST_SKIP() << "no right to mount a small file system here";
   serveBuild({{"client", ReadAll(CLIENT_FIXTURE)}, {"Bin/Data/world.pak", Noise(6u << 20)}});
   // The space check is told there is room, as when another program fills the disk after it.
   WindowRun run = window({{"VNH_INSTALL_DIR", disk.path.string()}, {"VNH_PATCH_FREE_BYTES", "100000000000"}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   AwaitWindowSettled(run);
   ASSERT_TRUE(run.awaitLog({"to fetch (v", "[launcher] update pre-check failed"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   run.clickElement("btn-play");
   ASSERT_TRUE(run.awaitLog({"[launcher] The disk is full: the update still needs "}, 90000)) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   run.keepScreen("launcher-disk-full.png");
   const std::string log = run.log();
   EXPECT_TRUE(LogHas(log, {"[patcher] launcher.patch.disk_full"})) << log;
   EXPECT_FALSE(LogHas(log, {"A game file could not be written."})) << log;
   EXPECT_FALSE(LogHas(log, {"Up to date"})) << log;
   for(const auto &entry : fs::recursive_directory_iterator(disk.path))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
   EXPECT_EQ(run.validationProblems(), "");
}

TEST_F(LauncherWindowFaults, theFirstInstallPanelRefusesAFolderWithTooLittleRoomAndNamesTheReserve)
{
   serveBuild({{"client", ReadAll(CLIENT_FIXTURE)}, {"Bin/tex/high/t.pak", Noise(3u << 20)}, {"Bin/tex/low/t.pak", Noise(1u << 20)}});
   WindowRun run = window({{"VNH_INSTALL_DIR", (root / "install").string()}, {"VNH_PATCH_FREE_BYTES", "16777216"}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   AwaitWindowSettled(run);
   ASSERT_TRUE(run.awaitLog({"[launcher] update pre-check: no download chosen yet - opening the Downloads panel"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(1000));
   run.keepScreen("launcher-no-room.png");
   EXPECT_FALSE(fs::exists(root / "install" / "client"));
   EXPECT_EQ(run.validationProblems(), "");
}

// A new account's home (no ".local", no XDG_DATA_HOME) and an install whose version file was removed.
TEST_F(LauncherWindowFaults, anEmptyHomeCachesTheFeedPicturesAndAnUnknownInstalledReleaseShowsOnlyTheTarget)
{
   serveBuild({{"client", ReadAll(CLIENT_FIXTURE)}, {"Bin/Data/a.txt", "alpha, second edition"}});
   const fs::path install = root / "install", home = root / "home";
   fs::create_directories(install / "Bin" / "Data");
   fs::create_directories(home);
   fs::copy_file(CLIENT_FIXTURE, install / "client");
   std::ofstream(install / "Bin" / "Data" / "a.txt") << "alpha";
   WindowRun run = window({{"VNH_INSTALL_DIR", install.string()}, {"HOME", home.string()}, {"XDG_DATA_HOME", "<unset>"}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   AwaitWindowSettled(run);
   ASSERT_TRUE(run.awaitLog({"to fetch (v", "[launcher] update pre-check failed"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   run.keepScreen("launcher-update-unknown-from.png");
   const std::string log = run.log();
   EXPECT_FALSE(LogHas(log, {"could not write the cache file"})) << log;
   EXPECT_TRUE(LogHas(log, {"to fetch (v? -> v2.3.4)"})) << log;
   const fs::path cache = home / ".local" / "share" / "vnh" / "launcher" / "cache";
   ASSERT_TRUE(fs::is_directory(cache)) << log;
   EXPECT_FALSE(fs::is_empty(cache));
   EXPECT_EQ(run.validationProblems(), "");
}

} // namespace
