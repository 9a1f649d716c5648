#pragma once
// The desktop: displays, the application's one window, its events, and other programs' windows.
// Over SDL's video subsystem and X11. Plain C types only.
#include "Platform/WindowKeys.h"

#include <cstdint>
#include <vector>

namespace TG::Platform {

struct ScreenRect { int left, top, right, bottom; };   // right and bottom exclusive

enum WINDOW_EVENT : int {
   WINDOW_EVENT_NONE,                                   // anything the shell does not handle
   WINDOW_EVENT_CLOSE,                                  // the user asked to close the window
   WINDOW_EVENT_ACTIVATE,                               // keyboard focus came to the window
   WINDOW_EVENT_DEACTIVATE,                             // it left
   WINDOW_EVENT_MOVED,                                  // x, y: the client area's new top-left
   WINDOW_EVENT_SIZED,                                  // width, height: the client area's new size
   WINDOW_EVENT_MINIMIZED,
   WINDOW_EVENT_MAXIMIZED,
   WINDOW_EVENT_RESTORED,
   WINDOW_EVENT_EXPOSED,                                // its content must be drawn again
   WINDOW_EVENT_KEY,                                    // key, up
   WINDOW_EVENT_TEXT,                                   // text, length, scan
   WINDOW_EVENT_COMPOSITION,                            // text, length, cursor: the input method's text being composed
   WINDOW_EVENT_KEYMAP,                                 // the keyboard layout changed
   WINDOW_EVENT_DISPLAY,                                // the window's display or the displays' arrangement changed
   WINDOW_EVENT_DROP_BEGIN,
   WINDOW_EVENT_DROP_FILE,                              // fileUtf8
   WINDOW_EVENT_DROP_END,
};

struct WindowEvent {
   int  kind = WINDOW_EVENT_NONE;
   int  x = 0, y = 0, width = 0, height = 0;
   KeyCode key{0, false, 0};
   bool up = false;                                     // a key release
   int  scan = -1;                                      // text: make code of the key press it directly follows, else -1
   int  cursor = 0;
   int  length = 0;                                     // UTF-16 units in text
   char16_t text[32] = {};
   const char *fileUtf8 = nullptr;                      // valid until the next event is taken
};

struct WindowStyle {                                    // what the window manager is asked for
   bool borderless, minimizeBox, maximizeBox, closeBox, resizable;
   bool topmost;                                        // above every other window
};

constexpr int CaptionButtonWidth = 36;                  // the width of a title-bar button of the window manager

bool  VideoStart         ();                            // the desktop session; false without one
void  VideoStop          ();
const char *VideoFailure ();                            // why no window can be made: empty while the desktop is open
int   DisplayCount       ();
bool  DisplayArea        (int index, ScreenRect &full, ScreenRect &work); // false for an index past the last
const char *DisplayName  (int index);                   // "" when unknown
int   DisplayModeCount   (int index);                   // the display's modes, refresh rates and depths included
bool  DisplayMode        (int index, int mode, int &width, int &height);
bool  DisplayCurrentMode (int index, int &width, int &height);
int   DisplayRefreshRate (int index);                   // of the current mode in hertz; 0 when unknown
int   WindowDisplay      (void *window);                // the display that holds the window; -1 when none
bool  WindowFullscreenMode(void *window, int width, int height); // exclusive full screen at that size; false when refused
bool  WindowLeaveFullscreen(void *window);              // the desktop's mode back
std::vector<std::uint8_t> WindowICCProfile(void *window); // the ICC profile of the window's screen; empty when it has none
bool  WindowGammaRamp    (void *window, std::uint16_t red[256], std::uint16_t green[256], std::uint16_t blue[256]); // false when the ramp cannot be read
bool  WindowSetGammaRamp (void *window, const std::uint16_t red[256], const std::uint16_t green[256], const std::uint16_t blue[256]); // false when the screen refuses it

// The display's Vulkan instance as made: its handle (a VkInstance), the loader's
// vkGetInstanceProcAddr that made it, and the extensions it enabled.
struct VulkanInstanceMade {
   void *instance = nullptr;
   void *getInstanceProcAddr = nullptr;
   std::vector<const char *> extensions;               // static names, or the caller's required ones
   int   result = 0;                                   // the VkResult of its creation
};

// The display's instance: its application and API version, the required extensions, and those of
// the window systems (windowSystems) and VK_EXT_swapchain_colorspace that the loader offers.
// False when it cannot be made (made.result says why).
bool  VulkanCreateDisplayInstance(void *getInstanceProcAddr, const char *const *required, unsigned requiredCount, bool windowSystems, VulkanInstanceMade &made);
bool  VulkanInstanceEnabled(const VulkanInstanceMade &made, const char *extension);

// The Vulkan loader and the window's surface. The loader is loaded when the first window is made;
// its drivers are opened earlier, from VideoStart, on a thread of their own that makes the
// display's instance with the surface extensions of every window system the loader offers.
void  VulkanDriversWarm  ();                            // starts opening the drivers; a no-op while they are warm
void  VulkanDriversWarmJoin();                          // waits until they are open
// Waits for the thread; its instance becomes the caller's, who destroys it, when that loader made
// it with every required extension. False leaves it for VulkanDriversWarmEnd.
bool  VulkanDriversTakeInstance(void *getInstanceProcAddr, const char *const *required, unsigned requiredCount, VulkanInstanceMade &made);
void  VulkanDriversWarmEnd();                           // lets go of them once the display's own instance holds them
bool  VulkanDriversWarming();                           // started and not yet let go of
void *VulkanDriversWarmInstance();                      // waits for the thread; its instance, null when none is left to take
void  VulkanDriversWarmWindowSystems(bool on);          // tests: off, instances the thread makes next enable no surface extension
bool  VulkanLoaderLoad   ();                            // once; true when the loader is there
bool  VulkanLoaderLoaded ();
void *VulkanGetInstanceProcAddr();                      // the loader's vkGetInstanceProcAddr, null without a loader
bool  VulkanInstanceExtensions(void *window, unsigned &count, const char **names); // names null: the count only
bool  VulkanCreateSurface(void *window, void *instance, std::uint64_t &surface);

void *WindowCreate       (const char *titleUtf8, int x, int y, int width, int height, const WindowStyle &style, bool hidden, bool maximized); // client area; null when it cannot be made
void  WindowDestroy      (void *window);
void  WindowSetTitle     (void *window, const char *titleUtf8);
void  WindowShow         (void *window, bool activate);
void  WindowHide         (void *window);
void  WindowMinimize     (void *window);
bool  WindowVisible      (void *window);
bool  WindowMinimized    (void *window);
void  WindowActivate     (void *window);                // restores a minimised window, raises it and gives it the focus
void  WindowApplyStyle   (void *window, const WindowStyle &style, bool full); // full: no frame at all
void  WindowPlace        (void *window, int x, int y, int width, int height); // the client area
bool  WindowClientRect   (void *window, ScreenRect &client);
bool  WindowFrame        (void *window, ScreenRect &border); // the frame around the client: left and top negative; false without a window manager's frame
void  WindowTextInput    (void *window, bool on);       // characters and the input method's composition delivered
void  WindowTextInputRect(void *window, int x, int y, int lineHeight); // client pixels of the caret's line: composition there, candidates below
bool  WindowMouse        (int &x, int &y);              // the pointer's position on the desktop
float WindowOpacity      (void *window);                // 1 when the window system has no opacity
void  WindowSetOpacity   (void *window, float opacity);
std::uint64_t WindowSystemId(void *window);             // the window system's id of it, 0 when unknown

void  WindowEventsPump    ();                           // the window system's news into the queue; once before taking the events
bool  WindowEventNext    (WindowEvent &event);          // the next queued event of the window and keyboard; false when none is left
bool  WindowEventWait    (int ms);                      // until an event is queued; negative waits without limit; false on time-out
void  WindowEventWake    ();                            // from any thread: a WindowEventWait in progress or next returns; the pump drops the wake
void  KeepDisplayOn      (bool on);                     // screen saver and display blanking held off while on
void  KeepSystemAwake    (bool on);                     // the same, for work that must not be slept through; independent of KeepDisplayOn
bool  ScreenSaverHeldOff ();                            // the desktop is asked not to blank or sleep now

std::uint64_t ProcessWindow(std::uint32_t processId);   // its first visible or minimised top-level window, else its first one; 0 for none
bool  ActivateSystemWindow(std::uint64_t windowId);     // another program's window: shown when minimised, raised, focused

} // namespace TG::Platform
