// The launcher itself on an X server of the test's own (1920 x 1080, no window manager) on
// lavapipe with validation on: its window's size and place, the drag of the top bar, the window
// buttons and a menu, driven by the pointer and keys through XTest.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace TG::Fixture;
namespace fs = std::filesystem;

namespace {

// The executable with what it reads at run time beside it, in a folder of its own.
struct LauncherRun {
   LauncherRun()
   {
      const fs::path built = fs::path(LAUNCHER_EXE).parent_path();
      fs::create_directories(app / "Bin" / "Data");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(built / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
      for(const fs::path &part : {fs::path("Bin") / "Data" / "RmlUi", fs::path("fonts"), fs::path("i18n")})
         if(fs::exists(built / part)) fs::copy(built / part, app / part, fs::copy_options::recursive);
   }
   std::string log()const { return ReadAll((app / "log_launcher.txt").string()); }
   bool logged(const std::string &text)const { return log().find(text) != std::string::npos; }
   bool waitForLog(const std::string &text, int ms = 20000)const
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while(std::chrono::steady_clock::now() < end)
      {
         if(logged(text)) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
   }

   TempFolder  folder;
   fs::path    app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
};

void pause(int ms = 120) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The root window as a binary PPM beside the test program, for a look after the run.
void keepRootDump(::Display *x, const char *name)
{
   const int w = DisplayWidth(x, DefaultScreen(x)), h = DisplayHeight(x, DefaultScreen(x));
   XImage *const image = XGetImage(x, DefaultRootWindow(x), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
   ASSERT_NE(image, nullptr);
   std::ofstream out(name, std::ios::binary);
   out << "P6\n" << w << " " << h << "\n255\n";
   for(int y = 0; y < h; ++y)
      for(int px = 0; px < w; ++px)
      {
         const unsigned long p = XGetPixel(image, px, y);
         const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
         out.write(rgb, 3);
      }
   XDestroyImage(image);
}

class LauncherWindow : public testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();   // the launcher inherits lavapipe and the validation log, checked after each test
      server = std::make_unique<PrivateServer>("1920x1080x24");
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
   }

   std::unique_ptr<ShellChild> start(const Vars &extra)
   {
      Vars vars{{"DISPLAY", server->name}, {"VNH_LAUNCHER_SYNC_LOG", "1"}, {"XDG_DATA_HOME", (run.folder.path / "data").string()},
                {"VNH_NO_PATCH", "1"}, {"VNH_LAUNCHER_SCALE", "<unset>"}, {"VNH_LAUNCHER_WINDOW_POS", "<unset>"},
                {"VNH_LAUNCHER_OS_FRAME", "<unset>"}, {"VNH_LAUNCHER_UI_DEMO", "<unset>"},
                // The Vulkan driver's modules are unloaded before a leak report, so what they keep
                // cannot be suppressed by name; the launcher's own memory is the other tests' concern.
                {"ASAN_OPTIONS", "detect_leaks=0"}};
      for(const auto &[name, value] : extra) vars[name] = value;
      return std::make_unique<ShellChild>(run.exe, vars, std::vector<std::string>{}, run.folder.path.string());
   }

   void moveTo(int x, int y)
   {
      XTestFakeMotionEvent(server->x, DefaultScreen(server->x), x, y, CurrentTime);
      XFlush(server->x);
      pause();
   }
   void button(bool down)
   {
      XTestFakeButtonEvent(server->x, 1, down, CurrentTime);
      XFlush(server->x);
      pause();
   }
   void clickAt(int x, int y)
   {
      moveTo(x, y);
      button(true);
      button(false);
   }

   LauncherRun                    run;
   std::unique_ptr<PrivateServer> server;
};

// Window at (320, 160), 1280 x 760; points of the top bar as the document lays it out at scale 1.
constexpr int Left = 320, Top = 160;
constexpr int BareBar[2] = {Left + 640, Top + 20};
constexpr int AccountChip[2] = {Left + 1075, Top + 26};
constexpr int Gear[2] = {Left + 1164, Top + 26};
constexpr int WinMin[2] = {Left + 1210, Top + 26};
constexpr int WinClose[2] = {Left + 1252, Top + 26};

TEST_F(LauncherWindow, opensCentredShowsAtFrameTenAndPassesItsSelfTest)
{
   const auto child = start({{"VNH_LAUNCHER_WINDOW_SELFTEST", "1"}});
   ASSERT_TRUE(run.waitForLog("[window] selftest: after pos() restore pos=")) << run.log() << child->err();
   const std::string log = run.log();
   EXPECT_NE(log.find("[window] chrome=borderless (default) size=1280x760 scale=1.000 (work area 1080 rows) backing=1.000"),
             std::string::npos) << log;
   EXPECT_NE(log.find("[window] init: rect="), std::string::npos) << log;
   const size_t shown = log.find("[window] shown: rect=(320,160)-(1600,920) 1280x760");
   EXPECT_NE(shown, std::string::npos) << log;
   const size_t centred = log.find("[window] centred: ");
   if(centred != std::string::npos)
   {
      EXPECT_NE(log.find("-> 320,160", centred), std::string::npos) << log;
   }
   EXPECT_NE(log.find("[window] selftest: move(+37,+21) from 320,160"), std::string::npos) << log;
   EXPECT_NE(log.find("[window] selftest: after move pos=357,181 delta=37,21"), std::string::npos) << log;
   EXPECT_NE(log.find("[window] selftest: after pos() restore pos=320,160 delta=0,0"), std::string::npos) << log;
   keepRootDump(server->x, "launcher_window_selftest.ppm");
   clickAt(WinClose[0], WinClose[1]);
   EXPECT_EQ(child->wait(30000), 0) << run.log() << child->err();
   EXPECT_NE(run.log().find("[launcher] quit: requested"), std::string::npos) << run.log();
}

TEST_F(LauncherWindow, theBareTopBarDragsTheWindowAndTheControlsAnswerClicksAndEscape)
{
   const auto child = start({{"VNH_LAUNCHER_UI_TRACE", "1"}});
   ASSERT_TRUE(run.waitForLog("[window] shown: ")) << run.log() << child->err();

   moveTo(BareBar[0], BareBar[1]);
   button(true);
   for(int step = 1; step <= 5; ++step) moveTo(BareBar[0] + 10 * step, BareBar[1] + 6 * step);
   button(false);
   ASSERT_TRUE(run.waitForLog("[window] drag end: ")) << run.log();
   EXPECT_NE(run.log().find("[window] drag begin: cursor=960,180 pos=320,160"), std::string::npos) << run.log();
   EXPECT_NE(run.log().find("[window] drag end: pos=370,190 cursor-moved=50,30"), std::string::npos) << run.log();

   // Back where it was, by the same drag the other way.
   moveTo(BareBar[0] + 50, BareBar[1] + 30);
   button(true);
   moveTo(BareBar[0], BareBar[1]);
   button(false);
   ASSERT_TRUE(run.waitForLog("[window] drag end: pos=320,160 cursor-moved=-50,-30")) << run.log();

   clickAt(AccountChip[0], AccountChip[1]);
   ASSERT_TRUE(run.waitForLog("[launcher-ui] click on #account ")) << run.log();
   EXPECT_NE(run.log().find("[launcher-ui] drag-strip test: hover=span#account-name."), std::string::npos) << run.log();
   EXPECT_EQ(run.log().find("[window] drag begin: cursor=" + std::to_string(AccountChip[0])), std::string::npos) << run.log();
   server->type({}, XK_Escape);
   ASSERT_TRUE(run.waitForLog("[launcher] Esc: menu closed")) << run.log();

   clickAt(Gear[0], Gear[1]);
   ASSERT_TRUE(run.waitForLog("[launcher-ui] click on #gear ")) << run.log();
   const size_t before = run.log().size();
   server->type({}, XK_Escape);
   ASSERT_TRUE(run.waitForLog("[launcher] Esc: menu closed")) << run.log();
   EXPECT_NE(run.log().find("[launcher] Esc: menu closed", before), std::string::npos) << run.log();

   clickAt(WinMin[0], WinMin[1]);
   ASSERT_TRUE(run.waitForLog("[launcher] menu: minimize")) << run.log();
   keepRootDump(server->x, "launcher_window_controls.ppm");
   clickAt(WinClose[0], WinClose[1]);
   EXPECT_EQ(child->wait(30000), 0) << run.log() << child->err();
   EXPECT_NE(run.log().find("[launcher] quit: requested"), std::string::npos) << run.log();
   std::ofstream("launcher_window_controls.log", std::ios::binary) << run.log();
}

} // namespace
