// The first start against the local test peers' demo build, in the window: an empty install folder
// has no tier chosen yet, so the Downloads overlay opens, which is kept as a PNG file for a
// person to look at (its rows' gaps, the Download button's face). Run by the peers' checks with
// VNH_PEERS_ENV naming the run's environment file, skipped without it.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "PeersEnv.h"
#include "window_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

using TG::Fixture::TempFolder;
using WindowShots::WindowRun;
namespace fs = std::filesystem;

TEST(LauncherFirstStart, anEmptyInstallOpensTheDownloadsOverlay)
{
   std::map<std::string, std::string> env = ReadPeersEnv();
   if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
   if(!TG::Fixture::TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   TempFolder folder;
   const fs::path root = fs::canonical(folder.path), app = root / "app";
   const std::string exe = (app / "VarnhollowLauncher").string();
   WindowShots::CopyLauncher(app, exe);
   WindowRun run(exe, app, root, {{"XDG_DATA_HOME", (root / "data").string()}, {"DBUS_SESSION_BUS_ADDRESS", "<unset>"},
                                  {"VNH_CRASH_REPORTER", "0"}, {"VNH_LAUNCHER_NO_BROWSER", "1"}, {"VNH_CLIENT_EXE", "<unset>"},
                                  {"VNH_INSTALL_DIR", (root / "install").string()}, {"TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"]},
                                  {"VNH_PATCH_ORIGIN", env["VNH_PATCH_ORIGIN"]}, {"VNH_PATCH_PUBKEY_FILE", env["VNH_PATCH_PUBKEY_FILE"]},
                                  {"VNH_LAUNCHER_IDP_BASE", env["VNH_LAUNCHER_IDP_BASE"]},
                                  {"VNH_LAUNCHER_LOGIN_BASE", env["VNH_LAUNCHER_LOGIN_BASE"]},
                                  {"VNH_LAUNCHER_FEED", env["VNH_LAUNCHER_FEED"]},
                                  {"VNH_LAUNCHER_ALLOW_HOST", env["VNH_LAUNCHER_ALLOW_HOST"]}});
   ASSERT_NE(run.child, nullptr) << "no X server";
   // The pre-check finds no download chosen and opens the overlay itself; else Play does.
   ASSERT_TRUE(run.awaitLog({"[launcher] Downloads panel: tier", "[launcher] update pre-check: up to date", "to fetch (v",
                             "[launcher] update pre-check failed"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   if(!WindowShots::LogHas(run.log(), {"[launcher] Downloads panel: tier"})) run.clickElement("btn-play");
   ASSERT_TRUE(run.awaitLog({"[launcher] Downloads panel: tier"})) << run.log();
   EXPECT_TRUE(WindowShots::LogHas(run.log(), {"(first choice)"})) << run.log();
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   run.keepScreen("downloads-first-start.png");
   EXPECT_EQ(run.validationProblems(), "");
}

} // namespace
