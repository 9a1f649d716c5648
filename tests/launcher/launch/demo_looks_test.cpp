// The demonstration mode's fixed looks in the real window, each kept as a screenshot for a person
// to look at: no network, no installation, no server.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "window_run.h"

#include <gtest/gtest.h>

namespace {

using TG::Fixture::TempFolder;
using WindowShots::WindowRun;
namespace fs = std::filesystem;

TEST(LauncherDemoLooks, eachLookInTheWindow)
{
   TempFolder folder;
   const fs::path root = fs::canonical(folder.path), app = root / "app";
   const std::string exe = (app / "VarnhollowLauncher").string();
   WindowShots::CopyLauncher(app, exe);
   for(const char *state : {"downloading", "ready", "update", "error", "offline", "closed"})
   {
      SCOPED_TRACE(state);
      WindowRun run(exe, app, root, {{"XDG_DATA_HOME", (root / "data").string()}, {"VNH_CRASH_REPORTER", "0"},
                                     {"VNH_LAUNCHER_UI_DEMO", "0.5"}, {"VNH_LAUNCHER_UI_DEMO_STATE", state},
                                     {"VNH_LAUNCHER_UI_DEMO_SPLASH", (app / "Bin" / "Data" / "RmlUi" / "splash.png").string()},
                                     {"VNH_LAUNCHER_UI_DEMO_CLICK_FRAME", "2"}});
      ASSERT_NE(run.child, nullptr) << "no X server";
      // The splash crossfade starts at frame 2 and takes two 0.5 s stages.
      ASSERT_TRUE(run.awaitLog({"[feed] disabled: VNH_LAUNCHER_UI_DEMO without VNH_LAUNCHER_FEED"})) << run.log();
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      run.keepScreen(std::string("demo-") + state + ".png");
      // The document is drawn: Play is not the window's clear colour.
      const long play = run.colourAt("btn-play");
      EXPECT_NE(play, 0x0B0D12L);
      EXPECT_NE(play, 0L);
      EXPECT_EQ(run.validationProblems(), "");
   }
}

} // namespace
