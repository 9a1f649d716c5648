// The launcher window: no operating-system frame unless asked for, a size that follows the work
// area's height, centred on the first frame, dragged by the document's top bar.
#include "ui/launcher_window.h"

#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_internal.h"

#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Graphics/Display/Display.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Platform/Platform.h"
#include "RmlUi/RmlUiBackend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Chooses the launcher window's frame, scale and size, then places the window, logs its state and
// lets the user drag it. launcherWindowPreInit stores the choices in the shared WindowState,
// launcherWindowInit and launcherDpRatio read them, and launcherWindowFrame runs the timed steps
// and the drag once per call. So PreInit has to come first. The decisions are in functions that
// take settings and rectangles as arguments and return a result with its log text, while the
// helpers around them read the environment and move the real window.
constexpr float BackingScale = 1.0f;   // multiplies every size alongside the launcher scale
constexpr int   BaseWidth = 1280, BaseHeight = 760, BaseDragStrip = 44;   // dp

// The initial values hold until launcherWindowPreInit replaces frame and scale; a scale of 1 keeps
// launcherDpRatio usable before that.
struct WindowState {
   WindowFrameMode frame{true, "unset"};
   LauncherScale   scale{1.0f, ""};
   // Counts calls of launcherWindowFrame, including those made while no window is shown.
   int             frameCounter = 0;
   bool            lastMinimized = false;
   WindowDrag      drag;
   // Where the self-test found the window, so that it can put it back.
   DesktopPos      selfTestOrigin;
};

WindowState &window()
{
   static WindowState state;
   return state;
}

// Rounds to the nearest pixel by adding a half before the floor.
int scaled(const int dp, const float scale) { return int(std::floor(dp * scale * BackingScale + 0.5f)); }

std::string threeDecimals(const float value)
{
   char text[32];
   std::snprintf(text, sizeof text, "%.3f", value);
   return text;
}

std::string pair(const int a, const int b) { return std::to_string(a) + "," + std::to_string(b); }
std::string pair(const DesktopPos p) { return pair(p.x, p.y); }

std::string rectText(const TG::WindowRect &r)
{
   std::string text = "(";   // appended piece by piece: g++ 12 misreads a chain of temporaries here
   text += pair(r.left, r.top);
   text += ")-(";
   text += pair(r.right, r.bottom);
   text += ") ";
   text += std::to_string(r.right - r.left);
   text += "x";
   text += std::to_string(r.bottom - r.top);
   return text;
}

// False for an empty or inverted rectangle, such as one that was never filled in.
bool hasArea(const TG::WindowRect &r) { return r.right > r.left && r.bottom > r.top; }

// Half of an integer sum, halves rounded away from zero.
int middle(const int a, const int b)
{
   // The sum is made in 64 bits, since two large coordinates could overflow an int. Edges 0 and 3
   // give 2, and 0 and -3 give -2.
   const long long sum = (long long)a + b;
   return int(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
}

// Reads a leading number and ignores what follows, so "1.5x" gives 1.5. A value outside 0.5 to 3
// is dropped, not clamped, and the caller goes on to its next source.
std::optional<float> parseScale(const char *text)
{
   if(!text) return std::nullopt;
   char *end = nullptr;
   const double value = std::strtod(text, &end);
   // end == text means that no number was read. The range test is negated as a whole so that NaN,
   // which fails every comparison, is rejected too.
   if(end == text || !(value >= 0.5 && value <= 3.0)) return std::nullopt;
   return float(value);
}

DesktopPos toPos(const TG::Vec2i &v) { return {v.x, v.y}; }
DesktopPos windowPos() { return toPos(TG::App.window.pos()); }
// Desktop coordinates, because the window moves under the cursor during a drag and window
// coordinates would shift with it.
DesktopPos cursorOnDesktop() { return {TG::Ms.screenPixel[0], TG::Ms.screenPixel[1]}; }

void logState(const char *name)
{
   launcherLog(windowStateLine(name, TG::App.window.rect(false), TG::App.window.rect(true), TG::App.workArea, TG::D.width,
                               TG::D.height));
}

// Headless runs have a window but no display: nothing to show, place or drag.
bool windowShown() { return TG::App.window.is() && !(TG::App.flags & TG::APP_NO_DISPLAY); }

void placeOnFirstFrame()
{
   const TG::WindowRect rect = TG::App.window.rect(false);
   const std::optional<WindowPlacement> place =
      firstPlacement(TG::Platform::GetEnv("VNH_LAUNCHER_WINDOW_POS"), TG::App.workArea, rect, windowPos());
   if(!place) return;
   TG::App.window.move(place->to.x, place->to.y);
   launcherLog(place->line);
}

// Logs changes, not states. It is called every tenth frame, so a minimize undone between two
// checks leaves no line.
void checkMinimized()
{
   const bool minimized = TG::App.window.minimized();
   if(minimized == window().lastMinimized) return;
   window().lastMinimized = minimized;
   launcherLog(std::string("[window] minimized=") + (minimized ? "1" : "0"));
}

void selfTestStep(const int n)
{
   // Read once per process; any value that starts with 1 turns the test on.
   static const bool on = getEnvUtf8("VNH_LAUNCHER_WINDOW_SELFTEST").rfind("1", 0) == 0;
   if(!on) return;
   DesktopPos &origin = window().selfTestOrigin;
   // Move, check and restore are 15 frames apart, so each position is read well after the move it
   // reports on. A move that took full effect logs delta=37,21 at frame 45, and a full restore
   // logs delta=0,0 at frame 60.
   if(n == 30)
   {
      origin = windowPos();
      TG::App.window.moveBy(37, 21);
      launcherLog("[window] selftest: move(+37,+21) from " + pair(origin));
   }
   else if(n == 45)
   {
      const DesktopPos now = windowPos();
      launcherLog("[window] selftest: after move pos=" + pair(now) + " delta=" + pair(now.x - origin.x, now.y - origin.y));
      TG::App.window.move(origin.x, origin.y);
   }
   else if(n == 60)
   {
      const DesktopPos now = windowPos();
      launcherLog("[window] selftest: after pos() restore pos=" + pair(now) + " delta=" + pair(now.x - origin.x, now.y - origin.y));
   }
}

bool pressOnDragStrip()
{
   const int cx = TG::Ms.windowPixel[0], cy = TG::Ms.windowPixel[1];
   // The press must be in the strip's rows and also pass isOverDragStrip. At scale 1.5 the strip
   // has 66 rows, 0 to 65.
   return cx >= 0 && cy >= 0 && cy < dragStripRows(window().scale.scale) && cx < TG::D.width && isOverDragStrip();
}

// One step of the drag: a press on the strip starts it, holding the button moves the window, and
// release ends it. The strip is tested at the press alone, so the cursor may leave it during a
// drag.
void dragStep()
{
   WindowDrag &drag = window().drag;
   const TG::Byte left = TG::Ms.button[0];
   if(!drag.active())
   {
      if((left & TG::BS_PUSHED) && pressOnDragStrip()) launcherLog(drag.begin(cursorOnDesktop(), windowPos()));
      return;
   }
   if(left & TG::BS_ON)
   {
      if(const std::optional<DesktopPos> to = drag.follow(cursorOnDesktop())) TG::App.window.move(to->x, to->y);
      return;
   }
   launcherLog(drag.end(cursorOnDesktop(), windowPos()));
}

} // namespace

WindowFrameMode windowFrameMode(const char *const osFrameSetting)
{
   // A null setting becomes the terminator and falls through to the default. Just the first
   // character counts, so "10" acts like "1".
   const char first = osFrameSetting ? osFrameSetting[0] : '\0';
   if(first == '1') return {false, "VNH_LAUNCHER_OS_FRAME=1"};
   if(first == '0') return {true, "VNH_LAUNCHER_OS_FRAME=0 (forced, bypasses the known-bad list)"};
   return {true, "default"};
}

// The first source that applies wins: a valid setting, then the harness, then the desktop's
// height. The source is returned with the scale for the log.
LauncherScale launcherScaleFor(const char *const scaleSetting, const bool harness, const int workAreaRows, const int desktopRows)
{
   if(const std::optional<float> chosen = parseScale(scaleSetting)) return {*chosen, "VNH_LAUNCHER_SCALE"};
   if(harness) return {1.0f, "harness"};
   // The whole desktop's height stands in when the work area is not known.
   const int rows = workAreaRows > 0 ? workAreaRows : desktopRows;
   if(rows <= 0) return {1.0f, "no desktop size"};
   // Rounds to the nearest quarter, with 1440 rows as scale 1: 1800 rows give 1.25 and 2160 give
   // 1.5. The clamp below lifts the 0.75 of 1080 rows to 1 and cuts the 3 of 4320 rows to 2.
   const double quarters = std::floor(rows / 1440.0 * 4 + 0.5) / 4;
   return {float(std::clamp(quarters, 1.0, 2.0)), "work area " + std::to_string(rows) + " rows"};
}

// At scale 1.25 this gives 1600 by 950.
WindowSize launcherWindowSize(const float scale) { return {scaled(BaseWidth, scale), scaled(BaseHeight, scale)}; }

int dragStripRows(const float scale) { return int(std::floor(BaseDragStrip * scale + 0.5f)); }

std::string windowChromeLine(const WindowFrameMode &mode, const WindowSize &size, const LauncherScale &scale)
{
   return std::string("[window] chrome=") + (mode.borderless ? "borderless" : "os-frame") + " (" + mode.reason + ") size=" +
          std::to_string(size.width) + "x" + std::to_string(size.height) + " scale=" + threeDecimals(scale.scale) + " (" +
          scale.source + ") backing=" + threeDecimals(BackingScale);
}

std::string windowStateLine(const char *const name, const TG::WindowRect &windowRect, const TG::WindowRect &client,
                            const TG::WindowRect &workArea, const int displayWidth, const int displayHeight)
{
   return std::string("[window] ") + name + ": rect=" + rectText(windowRect) + " client=" + rectText(client) + " desktop=" +
          rectText(workArea) + " res=" + std::to_string(displayWidth) + "x" + std::to_string(displayHeight);
}

// Returns where the window should go, or nothing when it should stay. A setting that reads as two
// integers wins and is used as it stands, even if the window is already there.
std::optional<WindowPlacement> firstPlacement(const char *const posSetting, const TG::WindowRect &workArea,
                                              const TG::WindowRect &windowRect, const DesktopPos current)
{
   int x = 0, y = 0;
   if(posSetting && std::sscanf(posSetting, "%d,%d", &x, &y) == 2)
      return WindowPlacement{{x, y}, "[window] placed by VNH_LAUNCHER_WINDOW_POS: " + pair(current) + " -> " + pair(x, y)};
   // Without both rectangles there is no centre to work out.
   if(!hasArea(workArea) || !hasArea(windowRect)) return std::nullopt;
   // Uses the middle of the work area's edges, so an area that does not start at 0 works too. For
   // 1920 by 1040 at the origin and a 1280 by 760 window, the result is 960 - 640 = 320 and 520 -
   // 380 = 140.
   const DesktopPos to{middle(workArea.left, workArea.right) - (windowRect.right - windowRect.left) / 2,
                       middle(workArea.top, workArea.bottom) - (windowRect.bottom - windowRect.top) / 2};
   if(to == current) return std::nullopt;
   return WindowPlacement{to, "[window] centred: " + pair(current) + " -> " + pair(to)};
}

std::string WindowDrag::begin(const DesktopPos cursor, const DesktopPos windowAt)
{
   dragging = true;
   startCursor = cursor;
   // lastWindow starts at the same place, so follow asks for no move until the cursor has moved.
   startWindow = lastWindow = windowAt;
   return "[window] drag begin: cursor=" + pair(cursor) + " pos=" + pair(windowAt);
}

std::optional<DesktopPos> WindowDrag::follow(const DesktopPos cursor)
{
   // Worked out from the start of the drag, not from the last step, so errors cannot add up. With
   // the window at 100,50 and the cursor going from 500,60 to 510,55, the result is 110,45.
   const DesktopPos to{startWindow.x + cursor.x - startCursor.x, startWindow.y + cursor.y - startCursor.y};
   if(to == lastWindow) return std::nullopt;
   // Remembers the position asked for, which spares a move call in frames where the cursor rests.
   lastWindow = to;
   return to;
}

std::string WindowDrag::end(const DesktopPos cursor, const DesktopPos windowAt)
{
   dragging = false;
   return "[window] drag end: pos=" + pair(windowAt) + " cursor-moved=" + pair(cursor.x - startCursor.x, cursor.y - startCursor.y);
}

float launcherDpRatio() { return BackingScale * window().scale.scale; }

void launcherWindowPreInit()
{
   WindowState &state = window();
   state.frame = windowFrameMode(TG::Platform::GetEnv("VNH_LAUNCHER_OS_FRAME"));
   // Flags are added to those already set; the no-frame flag joins them just for a borderless
   // window.
   TG::App.flags |= TG::APP_MINIMIZABLE | (state.frame.borderless ? TG::UInt(TG::APP_NO_FRAME) : 0u);
   TG::App.x = TG::App.y = 0;   // centred on the screen
   // Demonstration and auto-quit runs get scale 1 whatever the desktop, unless VNH_LAUNCHER_SCALE
   // holds a valid value.
   const bool harness = envIsSet("VNH_LAUNCHER_UI_DEMO") || envIsSet("TG_AUTO_QUIT");
   state.scale = launcherScaleFor(TG::Platform::GetEnv("VNH_LAUNCHER_SCALE"), harness, TG::App.workArea.bottom - TG::App.workArea.top,
                                  TG::App.screen[1]);
   const WindowSize size = launcherWindowSize(state.scale.scale);
   TG::D.mode(size.width, size.height, false);
   TG::D.firstFrameWarmUp = TG::RmlUiBackend::WarmUpFirstFrame;   // the document's first draws, prepared by the driver meanwhile
   launcherLog(windowChromeLine(state.frame, size, state.scale));
}

void launcherWindowInit()
{
   // A borderless window has no system buttons, so the document shows its own.
   showWindowButtons(window().frame.borderless);
   if(windowShown()) logState("init");
}

void launcherWindowFrame()
{
   WindowState &state = window();
   // Counted before the check below, so the numbered steps that fall in frames without a shown
   // window are skipped, not delayed.
   const int n = state.frameCounter++;
   if(!windowShown()) return;
   if(n == 0) placeOnFirstFrame();
   if(n == 10) logState("shown");
   if(n % 10 == 0) checkMinimized();
   selfTestStep(n);
   // With a system frame, the title bar does the dragging.
   if(state.frame.borderless) dragStep();
}
