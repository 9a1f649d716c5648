#pragma once
// The launcher window's rules: frame mode, scale, size, first placement and the drag of the
// borderless window, as pure functions over what the window code reads; the entry points over
// the real window are in ui/launcher_ui.h. Main thread only.
#include "Application/Application.h"

#include <optional>
#include <string>

struct WindowFrameMode {
   bool        borderless = true;              // the launcher draws its own frame
   std::string reason;                         // why, for the "[window] chrome=" line
};

struct LauncherScale {
   float       scale = 1.0f;                   // launcher pixels per dp
   std::string source;                         // "VNH_LAUNCHER_SCALE", "harness", "work area N rows", "no desktop size"
};

struct WindowSize { int width = 0, height = 0; };
struct DesktopPos { int x = 0, y = 0; bool operator==(const DesktopPos &)const = default; };

struct WindowPlacement {                        // where the first frame moves the window, and its log line
   DesktopPos  to;
   std::string line;
};

WindowFrameMode windowFrameMode (const char *osFrameSetting);   // VNH_LAUNCHER_OS_FRAME, null when unset
LauncherScale   launcherScaleFor(const char *scaleSetting, bool harness, int workAreaRows, int desktopRows);
WindowSize      launcherWindowSize(float scale);                  // the client area, 1280 x 760 dp
int             dragStripRows   (float scale);                    // height of the top strip that drags, in pixels
std::string     windowChromeLine(const WindowFrameMode &mode, const WindowSize &size, const LauncherScale &scale);
std::string     windowStateLine (const char *name, const TG::WindowRect &window, const TG::WindowRect &client,
                                 const TG::WindowRect &workArea, int displayWidth, int displayHeight);
// Null when the window stays: a centred window, or an empty work area or window rectangle.
std::optional<WindowPlacement> firstPlacement(const char *posSetting, const TG::WindowRect &workArea,
                                              const TG::WindowRect &window, DesktopPos current);

// A drag of the borderless window: the window follows the cursor's desktop movement since the press.
class WindowDrag {
public:
   bool        active()const { return dragging; }
   std::string begin (DesktopPos cursor, DesktopPos window);     // the "drag begin" line
   std::optional<DesktopPos> follow(DesktopPos cursor);          // a new top-left, null while it is where it was last put
   std::string end   (DesktopPos cursor, DesktopPos window);     // the "drag end" line

private:
   bool       dragging = false;
   DesktopPos startCursor, startWindow, lastWindow;
};
