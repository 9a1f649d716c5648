#include "Platform/Window.h"
#include "Platform/Platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace TG::Platform {
namespace {

constexpr Uint32 VideoParts = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

bool DesktopReachable()
{
   const char *x11 = GetEnv("DISPLAY");
   const char *wayland = GetEnv("WAYLAND_DISPLAY");
   return (x11 && *x11) || (wayland && *wayland);
}

SDL_Window *AsWindow(void *window) { return static_cast<SDL_Window *>(window); }

// Other programs' windows are reached over a connection of our own, so SDL's stays untouched.
Display *OtherWindowsConnection()
{
   static Display *const connection = DesktopReachable() ? XOpenDisplay(nullptr) : nullptr;
   return connection;
}

// A window may vanish between being found and being used: its errors are ignored, not fatal.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

struct XErrorsIgnored {
   explicit XErrorsIgnored(Display *x) : _x(x), _previous(XSetErrorHandler(IgnoreXError)) {}
  ~XErrorsIgnored() { XSync(_x, False); XSetErrorHandler(_previous); }
   XErrorsIgnored(const XErrorsIgnored &) = delete;
   XErrorsIgnored &operator=(const XErrorsIgnored &) = delete;
private:
   Display *_x;
   int    (*_previous)(Display *, XErrorEvent *);
};

bool CardinalProperty(Display *x, Window w, const char *name, unsigned long &value)
{
   Atom type = None;
   int format = 0;
   unsigned long count = 0, after = 0;
   unsigned char *data = nullptr;
   const Atom property = XInternAtom(x, name, False);
   const bool found = XGetWindowProperty(x, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
                   && data && count == 1 && format == 32;
   if(found) value = *reinterpret_cast<unsigned long *>(data);
   if(data) XFree(data);
   return found;
}

bool Iconic(Display *x, Window w)
{
   unsigned long state = 0;
   return CardinalProperty(x, w, "WM_STATE", state) && state == IconicState;
}

bool Viewable(Display *x, Window w)
{
   XWindowAttributes attributes;
   return XGetWindowAttributes(x, w, &attributes) && attributes.map_state == IsViewable;
}

// The window manager's list of client windows; without a manager, the root's children.
struct TopLevelWindows {
   explicit TopLevelWindows(Display *x)
   {
      Atom type = None;
      int format = 0;
      unsigned long after = 0;
      unsigned char *data = nullptr;
      const Atom clients = XInternAtom(x, "_NET_CLIENT_LIST", False);
      if(XGetWindowProperty(x, DefaultRootWindow(x), clients, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
      && data && format == 32 && count)
      {
         list = reinterpret_cast<Window *>(data);
         return;
      }
      if(data) XFree(data);
      count = 0;
      Window root = 0, parent = 0;
      unsigned int children = 0;
      if(XQueryTree(x, DefaultRootWindow(x), &root, &parent, &list, &children)) count = children;
   }
  ~TopLevelWindows() { if(list) XFree(list); }
   TopLevelWindows(const TopLevelWindows &) = delete;
   TopLevelWindows &operator=(const TopLevelWindows &) = delete;

   Window       *list  = nullptr;
   unsigned long count = 0;
};

} // namespace

bool VideoStart()
{
   if(!DesktopReachable()) return false;
   // Termination signals keep their default meaning, and the screen saver is the shell's to hold off.
   SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
   SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
   return SDL_InitSubSystem(VideoParts) == 0;
}

void VideoStop()
{
   if(SDL_WasInit(VideoParts)) SDL_QuitSubSystem(VideoParts);
}

int DisplayCount()
{
   const int count = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
   return count > 0 ? count : 0;
}

bool DisplayArea(int index, ScreenRect &full, ScreenRect &work)
{
   if(index < 0 || index >= DisplayCount()) return false;
   SDL_Rect bounds, usable;
   if(SDL_GetDisplayBounds(index, &bounds) != 0) return false;
   if(SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
   full = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
   work = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
   return true;
}

const char *DisplayName(int index)
{
   const char *name = index >= 0 && index < DisplayCount() ? SDL_GetDisplayName(index) : nullptr;
   return name ? name : "";
}

void *WindowCreate(const char *titleUtf8, int x, int y, int width, int height, bool borderless, bool resizable, bool hidden)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
   Uint32 flags = hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
   if(borderless) flags |= SDL_WINDOW_BORDERLESS;
   if(resizable) flags |= SDL_WINDOW_RESIZABLE;
   return SDL_CreateWindow(titleUtf8 ? titleUtf8 : "", x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
}

void WindowDestroy(void *window)
{
   if(window) SDL_DestroyWindow(AsWindow(window));
}

void WindowSetTitle(void *window, const char *titleUtf8)
{
   if(window) SDL_SetWindowTitle(AsWindow(window), titleUtf8 ? titleUtf8 : "");
}

void WindowShow(void *window, bool activate)
{
   if(!window) return;
   SDL_ShowWindow(AsWindow(window));
   if(activate) WindowActivate(window);
}

void WindowHide(void *window)
{
   if(window) SDL_HideWindow(AsWindow(window));
}

void WindowMinimize(void *window)
{
   if(window) SDL_MinimizeWindow(AsWindow(window));
}

bool WindowVisible(void *window)
{
   return window && (SDL_GetWindowFlags(AsWindow(window)) & SDL_WINDOW_SHOWN);
}

bool WindowMinimized(void *window)
{
   return window && (SDL_GetWindowFlags(AsWindow(window)) & SDL_WINDOW_MINIMIZED);
}

// The focus request reaches a window manager and, without one, the server itself.
void WindowActivate(void *window)
{
   if(!window) return;
   SDL_Window *const w = AsWindow(window);
   if(WindowMinimized(window)) SDL_RestoreWindow(w);
   SDL_RaiseWindow(w);
   if(WindowVisible(window)) SDL_SetWindowInputFocus(w);
}

float WindowOpacity(void *window)
{
   float opacity = 1;
   if(!window || SDL_GetWindowOpacity(AsWindow(window), &opacity) != 0) return 1;
   return opacity;
}

void WindowSetOpacity(void *window, float opacity)
{
   if(window) SDL_SetWindowOpacity(AsWindow(window), opacity);
}

std::uint64_t WindowSystemId(void *window)
{
   if(!window) return 0;
   SDL_SysWMinfo info;
   SDL_VERSION(&info.version);
   if(!SDL_GetWindowWMInfo(AsWindow(window), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
   return info.info.x11.window;
}

int WindowEventNext()
{
   if(!SDL_WasInit(SDL_INIT_EVENTS)) return -1;
   // Mouse, joystick and finger events (0x400-0x4FF, 0x600-0x7FF) stay queued for the pointer layer.
   static constexpr Uint32 Ranges[][2] = {{SDL_FIRSTEVENT, 0x3FF}, {0x500, 0x5FF}, {0x800, SDL_LASTEVENT}};
   SDL_PumpEvents();
   SDL_Event event;
   bool got = false;
   for(const auto &range : Ranges)
      if(SDL_PeepEvents(&event, 1, SDL_GETEVENT, range[0], range[1]) == 1) { got = true; break; }
   if(!got) return -1;
   if(event.type != SDL_WINDOWEVENT) return WINDOW_EVENT_NONE;
   switch(event.window.event)
   {
      case SDL_WINDOWEVENT_CLOSE       : return WINDOW_EVENT_CLOSE;
      case SDL_WINDOWEVENT_FOCUS_GAINED: return WINDOW_EVENT_ACTIVATE;
      case SDL_WINDOWEVENT_FOCUS_LOST  : return WINDOW_EVENT_DEACTIVATE;
      default                          : return WINDOW_EVENT_NONE;
   }
}

bool WindowEventWait(int ms)
{
   if(!SDL_WasInit(SDL_INIT_EVENTS))
   {
      // Nothing can arrive: a wait without limit is served in slices so that the caller's loop goes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 100 : ms));
      return false;
   }
   return ms < 0 ? SDL_WaitEvent(nullptr) == 1 : SDL_WaitEventTimeout(nullptr, ms) == 1;
}

void KeepDisplayOn(bool on)
{
   if(on) SDL_DisableScreenSaver();
   else   SDL_EnableScreenSaver();
}

std::uint64_t ProcessWindow(std::uint32_t processId)
{
   Display *const x = OtherWindowsConnection();
   if(!x) return 0;
   const XErrorsIgnored guard(x);
   const TopLevelWindows windows(x);
   Window first = 0;
   for(unsigned long i = 0; i < windows.count; i++)
   {
      unsigned long pid = 0;
      if(!CardinalProperty(x, windows.list[i], "_NET_WM_PID", pid) || pid != processId) continue;
      if(Viewable(x, windows.list[i]) || Iconic(x, windows.list[i])) return windows.list[i];
      if(!first) first = windows.list[i];
   }
   return first;
}

bool ActivateSystemWindow(std::uint64_t windowId)
{
   Display *const x = OtherWindowsConnection();
   if(!x || !windowId) return false;
   const XErrorsIgnored guard(x);
   const Window w = Window(windowId);
   if(Iconic(x, w)) XMapRaised(x, w);
   XEvent request{};
   request.xclient.type = ClientMessage;
   request.xclient.window = w;
   request.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
   request.xclient.format = 32;
   request.xclient.data.l[0] = 1; // from an application
   request.xclient.data.l[1] = CurrentTime;
   XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
   XRaiseWindow(x, w);
   if(Viewable(x, w)) XSetInputFocus(x, w, RevertToParent, CurrentTime);
   return true;
}

} // namespace TG::Platform
