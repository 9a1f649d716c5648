// The launcher as built, in a fresh folder with the build's engine pak, document, fonts and
// catalogs, on an X server of the test's own large enough for its window, with the Vulkan
// validation layer writing to the test's log; the root window is kept as a picture.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "launcher/shell/window_close.h"

#include "GpuTestDevice.h"
#include "installed_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <X11/keysym.h>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace TG::Fixture;
using namespace launcher_window_test;

// The Play button's face: the style sheet's #c5a76a, shown as it is given.
constexpr int PlayFace[3] = {0xC5, 0xA7, 0x6A};

// Gives each test its own X server and points DISPLAY at it, in the test process and in the child.
// A test calls start, drives the window through XTest or close, then judges log lines, pictures
// and the exit code. When SetUp skips, googletest still runs TearDown, which copes with a null
// server and an empty previousDisplay.
class LauncherWindow : public testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();   // the launcher inherits lavapipe and the validation layer writing to the checked log
      server = std::make_unique<PrivateServer>("1920x1080x24");
      ASSERT_NE(server->x, nullptr);
      previousDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
      setenv("DISPLAY", server->name.c_str(), 1);
   }
   void TearDown() override
   {
      if(!previousDisplay.empty()) setenv("DISPLAY", previousDisplay.c_str(), 1);
      // A test's locals are gone before TearDown, so the server outlives the ShellChild that used
      // it.
      server.reset();
   }
   // Runs the copy's launcher in its app folder, with the data home inside the same temporary
   // folder, so that runs share nothing there. Declare the copy before the child, as the tests do,
   // so the folder outlives the process object.
   std::unique_ptr<ShellChild> start(const InstalledCopy &copy, const std::vector<std::string> &args = {}, const Vars &extra = {})
   {
      // The driver's and the layer's one-time allocations outlive their unloading at exit, where the
      // child's leak check can no longer name them (the test programs keep both loaded instead).
      const char *const asan = std::getenv("ASAN_OPTIONS");
      // detect_leaks=0 goes after the inherited options, where the later setting wins; with none
      // inherited the value is ":detect_leaks=0".
      Vars vars{{"DISPLAY", server->name}, {"XDG_DATA_HOME", (copy.folder.path / "data").string()},
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
      // Applied last: a name given in extra replaces the default above.
      for(const auto &[name, value] : extra) vars[name] = value;
      return std::make_unique<ShellChild>(copy.exe, vars, args, copy.app.string());
   }
   // Sends the close request until a window takes it, trying every 50 ms for up to 20 s, since the
   // window may not exist yet just after start. Then waits up to 60 s for exit code 0, and shows
   // the child's standard error if that fails.
   void close(ShellChild &child)
   {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool sent = false;
      while(!sent && std::chrono::steady_clock::now() < deadline)
      {
         sent = SendClose(child.pid);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(sent) << "no window of the launcher found";
      EXPECT_EQ(child.wait(60000), 0) << child.err();
   }

   // The pointer through XTest, each step a few frames apart.
   void moveTo(const int x, const int y)
   {
      XTestFakeMotionEvent(server->x, DefaultScreen(server->x), x, y, CurrentTime);
      // Xlib buffers requests; without the flush the event could stay in this process during the
      // sleep.
      XFlush(server->x);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
   }
   // Presses or releases button 1 where the pointer stands. The pause after each call gives the
   // launcher frames between press and release.
   void button(const bool down)
   {
      XTestFakeButtonEvent(server->x, 1, down, CurrentTime);
      XFlush(server->x);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
   }
   void clickAt(const int x, const int y)
   {
      moveTo(x, y);
      button(true);
      button(false);
   }

   std::unique_ptr<PrivateServer> server;
   std::string                    previousDisplay;
};

// Reads the whole log again every 20 ms and looks for the text anywhere in it. A line already
// written by an earlier step matches at once, so a repeated event needs a text that differs or a
// search from an offset.
bool WaitForLog(const InstalledCopy &copy, const std::string &text, const int ms = 20000)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while(std::chrono::steady_clock::now() < end)
   {
      if(copy.log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   return false;
}

// The window at (320, 160), 1280 x 760, and points of its top bar as the document lays it out at scale 1.
constexpr int Left = 320, Top = 160;
// Screen coordinates: 320 + 640 and 160 + 20 give (960, 180), the cursor the drag test expects in
// the log. The points hold only while the window stands at (Left, Top).
constexpr int BareBar[2] = {Left + 640, Top + 20};
constexpr int AccountChip[2] = {Left + 1075, Top + 26};
constexpr int Gear[2] = {Left + 1164, Top + 26};
constexpr int WinMin[2] = {Left + 1210, Top + 26};
constexpr int WinClose[2] = {Left + 1252, Top + 26};
const Vars Quiet{{"VNH_NO_PATCH", "1"}, {"VNH_LAUNCHER_SCALE", "<unset>"}, {"VNH_LAUNCHER_WINDOW_POS", "<unset>"},
                 {"VNH_LAUNCHER_OS_FRAME", "<unset>"}, {"VNH_LAUNCHER_UI_DEMO", "<unset>"}};

// vars is a copy, so the shared Quiet stays as it is.
Vars With(Vars vars, const std::string &name, const std::string &value)
{
   vars[name] = value;
   return vars;
}

TEST_F(LauncherWindow, showsTheDocumentWithItsSplashAndTextsInEnglish)
{
   InstalledCopy copy;
   const auto child = start(copy);
   Picture shown;
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while(std::chrono::steady_clock::now() < deadline)
   {
      shown = RootPicture(server->x);
      if(shown.count(PlayFace[0], PlayFace[1], PlayFace[2], 3) > 5000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
   }
   // Written before the checks, so a failed run leaves its picture too.
   WritePpm(shown, fs::path(ARTEFACTS) / "launcher-window.ppm");
   // The launcher has exited before its log is read, so the absence checks below cover the whole
   // run.
   close(*child);

   // Counted again because the loop may also have ended at the deadline.
   EXPECT_GT(shown.count(PlayFace[0], PlayFace[1], PlayFace[2], 3), 5000) << "the Play button's face; picture in " << ARTEFACTS;
   // A wider tolerance than for the button: red 0x32 is 50, and 38 to 62 passes.
   EXPECT_GT(shown.count(0x32, 0x31, 0x51, 12), 1000) << "the shipped splash's violet behind the panels";
   const std::string log = copy.log();
   EXPECT_EQ(log.find("UI init failed"), std::string::npos) << log;
   EXPECT_EQ(log.find("[launcher] font"), std::string::npos) << log;
   for(const char *face : {"Loaded font face 'LatoLatin' [regular]", "Loaded font face 'LatoLatin' [bold]", "Loaded font face 'DejaVu Sans'",
                           "Loaded font face 'EB Garamond' [bold]", "Loaded font face 'cjk-fallback-face'"})
      EXPECT_NE(log.find(face), std::string::npos) << face;
   EXPECT_EQ(log.find("[RmlUi warn"), std::string::npos) << log;
   EXPECT_EQ(log.find("[RmlUi error"), std::string::npos) << log;
}

// A failed UI does not end the launcher: close must still find its window and get exit code 0.
TEST_F(LauncherWindow, headlessTheDocumentDoesNotStartAndSaysSo)
{
   InstalledCopy copy;
   const auto child = start(copy, {"--headless"});
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
   while(copy.log().find("UI init failed") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   close(*child);
   const std::string log = copy.log();
   const std::size_t backend = log.find("[launcher] RmlUi init failed"), shell = log.find("[launcher] UI init failed — check Bin/Data/RmlUi assets");
   // Both must be found before the comparison, because npos is the largest size_t and would make
   // the order meaningless.
   ASSERT_NE(backend, std::string::npos) << log;
   ASSERT_NE(shell, std::string::npos) << log;
   EXPECT_LT(backend, shell);
}

// The numbers follow from the screen: (1920 - 1280) / 2 = 320 and (1080 - 760) / 2 = 160, hence
// the far corner (1600, 920). The self-test moves by (37, 21) to (357, 181) and back again.
TEST_F(LauncherWindow, opensCentredShowsAtFrameTenAndPassesItsSelfTest)
{
   InstalledCopy copy;
   const auto child = start(copy, {}, With(Quiet, "VNH_LAUNCHER_WINDOW_SELFTEST", "1"));
   ASSERT_TRUE(WaitForLog(copy, "[window] selftest: after pos() restore pos=")) << copy.log() << child->err();
   const std::string log = copy.log();
   EXPECT_NE(log.find("[window] chrome=borderless (default) size=1280x760 scale=1.000 (work area 1080 rows) backing=1.000"),
             std::string::npos) << log;
   EXPECT_NE(log.find("[window] init: rect="), std::string::npos) << log;
   EXPECT_NE(log.find("[window] shown: rect=(320,160)-(1600,920) 1280x760"), std::string::npos) << log;
   const size_t centred = log.find("[window] centred: ");   // only when the window had to move
   if(centred != std::string::npos)
   {
      EXPECT_NE(log.find("-> 320,160", centred), std::string::npos) << log;
   }
   EXPECT_NE(log.find("[window] selftest: move(+37,+21) from 320,160"), std::string::npos) << log;
   EXPECT_NE(log.find("[window] selftest: after move pos=357,181 delta=37,21"), std::string::npos) << log;
   EXPECT_NE(log.find("[window] selftest: after pos() restore pos=320,160 delta=0,0"), std::string::npos) << log;
   WritePpm(RootPicture(server->x), fs::path(ARTEFACTS) / "launcher-window-selftest.ppm");
   // The position is restored by now, so the button lies where WinClose says; this leaves through
   // the launcher's own button, not through close.
   clickAt(WinClose[0], WinClose[1]);
   EXPECT_EQ(child->wait(30000), 0) << copy.log() << child->err();
   EXPECT_NE(copy.log().find("[launcher] quit: requested"), std::string::npos) << copy.log();
}

// A normal start in a terminal: the log file keeps every line, the terminal gets at most a handful
// (no log lines, no sound library complaints on a machine without a sound card).
TEST_F(LauncherWindow, aNormalStartWritesAtMostAHandfulOfLinesToStandardError)
{
   InstalledCopy copy;
   const auto child = start(copy, {}, With(Quiet, "TG_LOG_STDERR", "<unset>"));
   ASSERT_TRUE(WaitForLog(copy, "[window] shown: rect=")) << copy.log() << child->err();
   std::this_thread::sleep_for(std::chrono::milliseconds(1500));
   close(*child);
   const std::string err = child->err();
   const long lines = std::count(err.begin(), err.end(), '\n');
   EXPECT_LE(lines, 5) << err;
   EXPECT_EQ(err.find("[launcher]"), std::string::npos) << err;
   EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
   EXPECT_NE(copy.log().find("[window] shown: rect="), std::string::npos);
}

// Drags the window away and back, then tries the controls, whose points assume the window at its
// start. Each wait on the log ties the next input to something the launcher has already done.
TEST_F(LauncherWindow, theBareTopBarDragsTheWindowAndTheControlsAnswerClicksAndEscape)
{
   InstalledCopy copy;
   const auto child = start(copy, {}, With(Quiet, "VNH_LAUNCHER_UI_TRACE", "1"));
   ASSERT_TRUE(WaitForLog(copy, "[window] shown: ")) << copy.log() << child->err();

   // The launcher reads the cursor once a frame: each stage waits until a slow frame has seen it.
   moveTo(BareBar[0], BareBar[1]);
   button(true);
   ASSERT_TRUE(WaitForLog(copy, "[window] drag begin: cursor=960,180 pos=320,160")) << copy.log();
   // Five steps of (10, 6) add up to (50, 30), so the window goes from (320, 160) to (370, 190).
   for(int step = 1; step <= 5; ++step) moveTo(BareBar[0] + 10 * step, BareBar[1] + 6 * step);
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   button(false);
   ASSERT_TRUE(WaitForLog(copy, "[window] drag end: ")) << copy.log();
   EXPECT_NE(copy.log().find("[window] drag end: pos=370,190 cursor-moved=50,30"), std::string::npos) << copy.log();

   // Back where it was, by the same drag the other way.
   moveTo(BareBar[0] + 50, BareBar[1] + 30);
   button(true);
   ASSERT_TRUE(WaitForLog(copy, "[window] drag begin: cursor=1010,210 pos=370,190")) << copy.log();
   moveTo(BareBar[0], BareBar[1]);
   std::this_thread::sleep_for(std::chrono::milliseconds(800));
   button(false);
   // The full line, because the first drag has already logged a "drag end: ".
   ASSERT_TRUE(WaitForLog(copy, "[window] drag end: pos=320,160 cursor-moved=-50,-30")) << copy.log();

   clickAt(AccountChip[0], AccountChip[1]);
   ASSERT_TRUE(WaitForLog(copy, "[launcher-ui] click on #account ")) << copy.log();
   EXPECT_NE(copy.log().find("[launcher-ui] drag-strip test: hover=span#account-name."), std::string::npos) << copy.log();
   // A press on the chip at x = 1395 must not have started a drag.
   EXPECT_EQ(copy.log().find("[window] drag begin: cursor=" + std::to_string(AccountChip[0])), std::string::npos) << copy.log();
   server->type({}, XK_Escape);
   ASSERT_TRUE(WaitForLog(copy, "[launcher] Esc: menu closed")) << copy.log();

   clickAt(Gear[0], Gear[1]);
   ASSERT_TRUE(WaitForLog(copy, "[launcher-ui] click on #gear ")) << copy.log();
   // The account menu has already logged the same Esc line, so the search starts at the log's
   // present end; WaitForLog would match the old one.
   const size_t before = copy.log().size();
   server->type({}, XK_Escape);
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   while(copy.log().find("[launcher] Esc: menu closed", before) == std::string::npos && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_NE(copy.log().find("[launcher] Esc: menu closed", before), std::string::npos) << copy.log();

   clickAt(WinMin[0], WinMin[1]);
   ASSERT_TRUE(WaitForLog(copy, "[launcher] menu: minimize")) << copy.log();
   WritePpm(RootPicture(server->x), fs::path(ARTEFACTS) / "launcher-window-controls.ppm");
   clickAt(WinClose[0], WinClose[1]);
   EXPECT_EQ(child->wait(30000), 0) << copy.log() << child->err();
   EXPECT_NE(copy.log().find("[launcher] quit: requested"), std::string::npos) << copy.log();
}

} // namespace
