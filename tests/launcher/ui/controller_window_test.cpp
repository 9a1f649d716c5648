// The launcher in its window with a game controller: the launcher's own program with a virtual
// controller attached in its process (SDL's virtual joysticks exist nowhere else), driven through
// the script file the test appends to, on a 1920 x 1080 X server of the test's own, on lavapipe
// with the validation layer writing to the checked log. Each step waits for the child's answer
// line, never for a fixed time, since a loaded machine runs the frames slowly.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "launcher/shell/window_close.h"

#include "GpuTestDevice.h"
#include "installed_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace TG::Fixture;
using namespace launcher_window_test;

// The window centred on the screen, 1280 x 760, at scale 1: window pixels are context pixels.
constexpr int Left = 320, Top = 160, WindowHeight = 760;

// A document beside the launcher's own: a text field and a list that overflows its box, 20 rows of
// 40 px in 200 px, so it scrolls 600 px at most, 3 lines of 20 px (60 px) a wheel unit.
const char TestDocument[] = R"(<rml><head><style>
body { position: absolute; left: 40px; top: 200px; width: 300px; height: 320px; font-family: LatoLatin; font-size: 16px; color: #ffffff; background-color: #101018; }
input { display: block; width: 260px; height: 32px; background-color: #303040; }
#list { display: block; margin-top: 16px; height: 200px; overflow: auto; line-height: 20px; }
#list div { display: block; height: 40px; }
</style></head><body>
<input id="name" type="text"/>
<div id="list">)"
   R"(<div>0</div><div>1</div><div>2</div><div>3</div><div>4</div><div>5</div><div>6</div><div>7</div><div>8</div><div>9</div>)"
   R"(<div>10</div><div>11</div><div>12</div><div>13</div><div>14</div><div>15</div><div>16</div><div>17</div><div>18</div><div>19</div>)"
   R"(</div></body></rml>)";

struct Box { int x = 0, y = 0, w = 0, h = 0; };

class ControllerWindow : public testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();
      validationFrom = GpuTestEnv::logSize();
      server = std::make_unique<PrivateServer>("1920x1080x24");
      ASSERT_NE(server->x, nullptr);
      previousDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
      setenv("DISPLAY", server->name.c_str(), 1);
      copy = std::make_unique<InstalledCopy>(LAUNCHER_PAD_CHILD);
      script = (copy->folder.path / "pad.script").string();
      std::ofstream{script};
      std::ofstream(copy->app / "pad_test.rml") << TestDocument;
      const char *const asan = std::getenv("ASAN_OPTIONS");
      const Vars vars{{"DISPLAY", server->name}, {"XDG_DATA_HOME", (copy->folder.path / "data").string()},
                      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}, {"VNH_NO_PATCH", "1"},
                      {"VNH_LAUNCHER_SYNC_LOG", "1"}, {"VNH_TEST_PAD_SCRIPT", script}, {"VNH_LAUNCHER_SCALE", "<unset>"},
                      {"VNH_LAUNCHER_WINDOW_POS", "<unset>"}, {"VNH_LAUNCHER_OS_FRAME", "<unset>"}, {"VNH_LAUNCHER_UI_DEMO", "<unset>"}};
      child = std::make_unique<ShellChild>(copy->exe, vars, std::vector<std::string>{}, copy->app.string());
      ASSERT_TRUE(awaitLog("[window] shown: rect=(320,160)-(1600,920)")) << log();
      ASSERT_TRUE(awaitLog("[pad] attached: yes")) << log();
   }
   void TearDown() override
   {
      if(child)
      {
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         bool sent = false;
         while(!sent && std::chrono::steady_clock::now() < deadline)
         {
            sent = SendClose(child->pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         EXPECT_TRUE(sent) << "no window of the launcher found";
         EXPECT_EQ(child->wait(60000), 0) << child->err();
         EXPECT_EQ(GpuTestEnv::logSince(validationFrom), "") << "the validation layer's log";
      }
      child.reset();
      if(!previousDisplay.empty()) setenv("DISPLAY", previousDisplay.c_str(), 1);
      server.reset();
   }

   std::string log()const { return copy->log(); }

   bool awaitLog(const std::string &text, const int ms = 60000)const
   {
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); std::chrono::steady_clock::now() < end;)
      {
         if(log().find(text) != std::string::npos) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
   }

   // Runs the lines and gives the answer of the last one ("" when none came in time).
   std::string send(const std::initializer_list<std::string> lines)
   {
      const std::size_t from = log().size();
      std::string text;
      for(const std::string &line : lines) text += line + "\n";
      std::ofstream(script, std::ios::app) << text;
      const std::string mark = "[pad] " + *(lines.end() - 1) + ": ";
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < end;)
      {
         const std::string now = log();
         const std::size_t at = now.find(mark, from);
         if(at != std::string::npos && now.find('\n', at) != std::string::npos)
            return now.substr(at + mark.size(), now.find('\n', at) - at - mark.size());
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ADD_FAILURE() << "no answer to " << mark << "\n" << log();
      return "";
   }

   // A press and release, each seen for one frame at least.
   std::string press(const std::string &button)
   {
      return send({"button " + button + " down", "wait 1", "button " + button + " up", "wait 2"});
   }

   Box box(const std::string &id)
   {
      Box b;
      std::istringstream(send({"box " + id})) >> b.x >> b.y >> b.w >> b.h;
      EXPECT_GT(b.w, 0) << id;
      return b;
   }

   // The real mouse through XTest to window pixels; done once the launcher's frames saw it.
   void mouseTo(const int x, const int y)
   {
      XTestFakeMotionEvent(server->x, DefaultScreen(server->x), Left + x, Top + y, CurrentTime);
      XFlush(server->x);
      send({"wait 3"});
   }

   // The mouse over the element, then the controller takes over there: a push of the d-pad's left
   // (which drives nothing) is controller activity, so the next A is a click where the mouse was.
   void controllerAt(const std::string &id)
   {
      const Box b = box(id);
      mouseTo(b.x + b.w / 2, b.y + b.h / 2);
      press("dpleft");
      EXPECT_EQ(send({"mode"}), "controller");
   }

   void pointer(int &x, int &y)
   {
      ::Window root, inner;
      int wx, wy;
      unsigned mask;
      XQueryPointer(server->x, DefaultRootWindow(server->x), &root, &inner, &x, &y, &wx, &wy, &mask);
   }

   // The frame time a wait's frames moved by, each frame's at most 0.05 s, from its answer.
   static double movedTime(const std::string &answer)
   {
      const std::size_t at = answer.find("capped=");
      return at == std::string::npos ? -1 : std::atof(answer.c_str() + at + 7);
   }

   std::unique_ptr<PrivateServer> server;
   std::string                    previousDisplay;
   std::unique_ptr<InstalledCopy> copy;
   std::string                    script;
   std::unique_ptr<ShellChild>    child;
   std::uintmax_t                 validationFrom = 0;
};

TEST_F(ControllerWindow, leftStickMovesTheSystemPointerAClicksBGoesBackAndTheMouseTakesOver)
{
   // Start left of Play, and move right for a second at a deflection whose speed ends the move
   // over the button's centre: speed = 900 px/s × ((value − 0.18) / 0.82)².
   const Box play = box("btn-play");
   const int startX = play.x - 20, y = play.y + play.h / 2;
   mouseTo(startX, y);
   EXPECT_EQ(send({"hover"}).find("btn-play"), std::string::npos);
   const double wanted = (20.0 + play.w / 2.0) / 900.0;
   const int value = static_cast<int>(std::lround((0.18 + 0.82 * std::sqrt(wanted)) * 32767));
   const double response = std::pow((value / 32767.0 - 0.18) / 0.82, 2);
   int x0 = 0, y0 = 0;
   pointer(x0, y0);
   EXPECT_EQ(x0, Left + startX);
   const double moved = movedTime(send({"axis leftx " + std::to_string(value), "waittime 1.0"}));
   send({"axis leftx 0", "wait 3"});
   int x1 = 0, y1 = 0;
   pointer(x1, y1);
   // The frame the stick is first seen and the one it is let go may each add or miss one frame
   // (a frame moves for at most 0.05 s).
   EXPECT_NEAR(x1 - x0, 900 * response * moved, 2 * 900 * response * 0.05 + 2) << "moved for " << moved << " s";
   EXPECT_NEAR(y1, y0, 1);
   EXPECT_NE(send({"hover"}).find("btn-play"), std::string::npos) << "Play's hover look follows the pointer";

   // A over the gear chip opens its menu; B closes it through the back action.
   controllerAt("gear");
   press("a");
   EXPECT_EQ(send({"visible gear-menu"}), "yes");
   press("b");
   EXPECT_EQ(send({"visible gear-menu"}), "no");

   // A real mouse move ends controller mode; the mouse alone places the pointer, the idle stick
   // moves it no more.
   const Box gear = box("gear");
   mouseTo(gear.x - 200, gear.y + 60);
   EXPECT_EQ(send({"mode"}), "mouse");
   send({"wait 10"});
   int x2 = 0, y2 = 0;
   pointer(x2, y2);
   EXPECT_EQ(x2, Left + gear.x - 200);
   EXPECT_EQ(y2, Top + gear.y + 60);

   // A over the minimise button works it as a click would.
   controllerAt("win-min");
   press("a");
   EXPECT_TRUE(awaitLog("[launcher] menu: minimize")) << log();
   WritePpm(RootPicture(server->x), fs::path(ARTEFACTS) / "launcher-controller.ppm");
}

// The keys of the on-screen keyboard, ten to a row, five rows; moves wrap round.
std::vector<std::string> MovesTo(const int from, const int to)
{
   std::vector<std::string> moves;
   const int down = ((to / 10 - from / 10) % 5 + 5) % 5, right = ((to % 10 - from % 10) % 10 + 10) % 10;
   for(int i = 0; i < (down <= 2 ? down : 0); i++) moves.push_back("dpdown");
   for(int i = 0; i < (down > 2 ? 5 - down : 0); i++) moves.push_back("dpup");
   for(int i = 0; i < (right <= 5 ? right : 0); i++) moves.push_back("dpright");
   for(int i = 0; i < (right > 5 ? 10 - right : 0); i++) moves.push_back("dpleft");
   return moves;
}

int Selected(const std::string &answer)
{
   const std::size_t at = answer.find("selected=");
   return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 9);
}

TEST_F(ControllerWindow, aOnAFieldOpensTheKeyboardThatTypesHiAtAndMenuClosesIt)
{
   ASSERT_EQ(send({"document " + (copy->app / "pad_test.rml").string()}), "shown");
   controllerAt("name");
   press("a");
   EXPECT_NE(send({"focus"}).find("name"), std::string::npos);
   std::string keyboard = send({"keyboard"});
   ASSERT_EQ(keyboard.rfind("shown", 0), 0u) << keyboard;
   Box last;
   std::istringstream(keyboard.substr(keyboard.find("last-key=") + 9)) >> last.x >> last.y >> last.w >> last.h;
   EXPECT_GT(last.y + last.h, WindowHeight - 40) << "the keyboard sits at the bottom of the window: " << keyboard;
   EXPECT_LE(last.y + last.h, WindowHeight) << keyboard;

   // Shift (40), h (25), shift again (40), i (17) and "@" (45).
   int at = Selected(keyboard);
   for(const int key : {40, 25, 40, 17, 45})
   {
      for(const std::string &move : MovesTo(at, key)) press(move);
      ASSERT_EQ(Selected(send({"keyboard"})), key);
      press("a");
      at = key;
   }
   EXPECT_EQ(send({"value name"}), "\"Hi@\"");
   EXPECT_NE(send({"focus"}).find("name"), std::string::npos) << "the field keeps the focus while the keyboard types";
   WritePpm(RootPicture(server->x), fs::path(ARTEFACTS) / "launcher-controller-keyboard.ppm");

   press("start");
   keyboard = send({"keyboard"});
   EXPECT_EQ(keyboard.rfind("hidden", 0), 0u) << keyboard;
   EXPECT_EQ(send({"focus"}).find("name"), std::string::npos) << "Menu finishes the field";
   EXPECT_EQ(send({"value name"}), "\"Hi@\"");
}

TEST_F(ControllerWindow, rightStickAndDpadScrollTheListUpToItsEnd)
{
   ASSERT_EQ(send({"document " + (copy->app / "pad_test.rml").string()}), "shown");
   controllerAt("list");
   const std::string scroll = "scroll list";
   EXPECT_EQ(send({scroll}), "0 of 600");
   // The d-pad: one wheel unit, 60 px, a push.
   press("dpdown");
   EXPECT_EQ(send({scroll}), "60 of 600");
   press("dpdown");
   press("dpdown");
   EXPECT_EQ(send({scroll}), "180 of 600");
   press("dpup");
   EXPECT_EQ(send({scroll}), "120 of 600");
   // The right stick down at full deflection: 18 units (1080 px) a second.
   const double moved = movedTime(send({"axis righty 32767", "waittime 0.25"}));
   send({"axis righty 0", "wait 3"});
   const int after = std::atoi(send({scroll}).c_str());
   EXPECT_NEAR(after - 120, 1080 * moved, 2 * 1080 * 0.05 + 60) << "scrolled for " << moved << " s";
   // Held on, it stops at the list's end; the d-pad then moves it no further.
   send({"axis righty 32767", "waittime 1.0"});
   send({"axis righty 0", "wait 3"});
   EXPECT_EQ(send({scroll}), "600 of 600");
   press("dpdown");
   EXPECT_EQ(send({scroll}), "600 of 600");
}

} // namespace
