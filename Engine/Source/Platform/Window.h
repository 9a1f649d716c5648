#pragma once
// The desktop: displays, the application's one window, its events, and other programs' windows.
// Over SDL's video subsystem and X11. Plain C types only.
#include <cstdint>

namespace TG::Platform {

struct ScreenRect { int left, top, right, bottom; };   // right and bottom exclusive

enum WINDOW_EVENT : int {
   WINDOW_EVENT_NONE,                                   // anything the shell does not handle
   WINDOW_EVENT_CLOSE,                                  // the user asked to close the window
   WINDOW_EVENT_ACTIVATE,                               // keyboard focus came to the window
   WINDOW_EVENT_DEACTIVATE,                             // it left
};

bool  VideoStart         ();                            // the desktop session; false without one
void  VideoStop          ();
int   DisplayCount       ();
bool  DisplayArea        (int index, ScreenRect &full, ScreenRect &work); // false for an index past the last
const char *DisplayName  (int index);                   // "" when unknown

void *WindowCreate       (const char *titleUtf8, int x, int y, int width, int height, bool borderless, bool resizable, bool hidden); // null when it cannot be made
void  WindowDestroy      (void *window);
void  WindowSetTitle     (void *window, const char *titleUtf8);
void  WindowShow         (void *window, bool activate);
void  WindowHide         (void *window);
void  WindowMinimize     (void *window);
bool  WindowVisible      (void *window);
bool  WindowMinimized    (void *window);
void  WindowActivate     (void *window);                // restores a minimised window, raises it and gives it the focus
float WindowOpacity      (void *window);                // 1 when the window system has no opacity
void  WindowSetOpacity   (void *window, float opacity);
std::uint64_t WindowSystemId(void *window);             // the window system's id of it, 0 when unknown

int   WindowEventNext    ();                            // WINDOW_EVENT of the next queued event, -1 when none is queued
bool  WindowEventWait    (int ms);                      // until an event is queued; negative waits without limit; false on time-out
void  KeepDisplayOn      (bool on);                     // screen saver and display blanking held off while on

std::uint64_t ProcessWindow(std::uint32_t processId);   // its first visible or minimised top-level window, else its first one; 0 for none
bool  ActivateSystemWindow(std::uint64_t windowId);     // another program's window: shown when minimised, raised, focused

} // namespace TG::Platform
