/*
 * Puts windows, displays, input events and the Vulkan loader behind plain functions, with SDL for
 * the program's own windows and Xlib for window manager hints and other programs' windows.
 * VideoStart comes first; before it, many calls only give an empty answer. WindowEventsPump fills
 * SDL's queue, WindowEventNext takes one event out and has Translate turn it into a WindowEvent,
 * and WindowEventWait sleeps until something is queued or WindowEventWake ends the sleep. The last
 * key press, a recent focus gain and a dropped file's name are remembered between events in plain
 * variables without a lock.
 */
#include "Platform/Window.h"
#include "Platform/Platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace TG::Platform {
namespace {

// SDL_WasInit gives back the subset of these parts that runs, so a plain truth test on it passes
// when either one does.
constexpr Uint32 VideoParts = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

// An empty variable counts as unset.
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
   // Opened at the first call and kept for the process, a null result included: a DISPLAY set
   // later changes nothing here.
   static Display *const connection = DesktopReachable() ? XOpenDisplay(nullptr) : nullptr;
   return connection;
}

// A window may vanish between being found and being used: its errors are ignored, not fatal.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// Xlib has one error handler per process, and errors arrive some time after the request that
// caused them. The destructor therefore syncs first, so that errors from inside the scope come
// back while IgnoreXError is still installed. Restoring first would hand them to the previous
// handler, and Xlib's default one ends the process.
struct XErrorsIgnored {
   explicit XErrorsIgnored(Display *x) : _x(x), _previous(XSetErrorHandler(IgnoreXError)) {}
  ~XErrorsIgnored() { XSync(_x, False); XSetErrorHandler(_previous); }
   XErrorsIgnored(const XErrorsIgnored &) = delete;
   XErrorsIgnored &operator=(const XErrorsIgnored &) = delete;
private:
   Display *_x;
   int    (*_previous)(Display *, XErrorEvent *);
};

// Reads the first item of a property of whatever type. value is written only on success, so a
// caller's starting value survives a missing property.
bool CardinalProperty(Display *x, Window w, const char *name, unsigned long &value)
{
   Atom type = None;
   int format = 0;
   unsigned long count = 0, after = 0;
   unsigned char *data = nullptr;
   const Atom property = XInternAtom(x, name, False);
   const bool found = XGetWindowProperty(x, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
                   && data && count == 1 && format == 32;
   // Xlib hands format 32 items over as longs, which take 8 bytes each on 64-bit Linux, so the
   // read goes through unsigned long and not through a 32-bit type.
   if(found) value = *reinterpret_cast<unsigned long *>(data);
   if(data) XFree(data);
   return found;
}

// A window without the WM_STATE property counts as not iconic.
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
      // The length is in 32-bit units, so up to 65536 window ids come back in one read.
      if(XGetWindowProperty(x, DefaultRootWindow(x), clients, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
      && data && format == 32 && count)
      {
         // list takes the memory over. XGetWindowProperty and XQueryTree both give memory that
         // XFree releases, so the destructor need not know which of them filled it.
         list = reinterpret_cast<Window *>(data);
         return;
      }
      // An empty list or one of another format can still come with memory.
      if(data) XFree(data);
      // The property read may have left a number in count, and the tree query below can fail too;
      // without the reset, a loop over the list would run on a null pointer.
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

struct X11Window { Display *display; Window window; };

// The display is null when there is no window or SDL runs on something other than X11, such as
// Wayland. Callers test it before they make an Xlib call.
X11Window X11Of(SDL_Window *w)
{
   SDL_SysWMinfo info;
   // SDL reads the version to learn which layout of the structure the caller was built with, so it
   // is filled before the query.
   SDL_VERSION(&info.version);
   if(!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {nullptr, 0};
   return {info.info.x11.display, info.info.x11.window};
}

// The Motif hints that window managers read: which frame parts to draw and which operations to offer.
struct MotifHints { unsigned long flags, functions, decorations; long inputMode; unsigned long status; };
enum : unsigned long {
   MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2,
   MWM_FUNC_RESIZE = 2, MWM_FUNC_MOVE = 4, MWM_FUNC_MINIMIZE = 8, MWM_FUNC_MAXIMIZE = 16, MWM_FUNC_CLOSE = 32,
   MWM_DECOR_BORDER = 2, MWM_DECOR_RESIZEH = 4, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16, MWM_DECOR_MINIMIZE = 32, MWM_DECOR_MAXIMIZE = 64,
};

// Moving is offered whatever the style. A resizable window with a close box and no others gets
// functions 4 | 2 | 32 = 38 and decorations 2 | 8 | 16 | 4 = 30. For a borderless or full-screen
// window decorations stays 0 while its flag stays set: that asks for no frame, where a cleared
// flag would leave the choice to the window manager.
MotifHints HintsOf(const WindowStyle &style, bool full)
{
   MotifHints h{MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, MWM_FUNC_MOVE, 0, 0, 0};
   if(style.resizable  ) h.functions |= MWM_FUNC_RESIZE;
   if(style.minimizeBox) h.functions |= MWM_FUNC_MINIMIZE;
   if(style.maximizeBox) h.functions |= MWM_FUNC_MAXIMIZE;
   if(style.closeBox   ) h.functions |= MWM_FUNC_CLOSE;
   if(style.borderless || full) return h;
   h.decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU;
   if(style.resizable  ) h.decorations |= MWM_DECOR_RESIZEH;
   if(style.minimizeBox) h.decorations |= MWM_DECOR_MINIMIZE;
   if(style.maximizeBox) h.decorations |= MWM_DECOR_MAXIMIZE;
   return h;
}

// The last key press taken: a text event directly after it belongs to it.
int  LastKeyPressMake = -1;
bool AfterFocusGain = false;           // modifier presses right after a focus gain only restate held keys

bool Modifier(int virtualKey) { return virtualKey == 0x10 || virtualKey == 0x11 || virtualKey == 0x12 || virtualKey == 0x5B || virtualKey == 0x5C; }

// Decodes UTF-8 to UTF-16 until the string ends or the buffer is full. The bytes E2 82 AC show the
// steps: E2 announces two more bytes and keeps its low four bits, 2; then (2 << 6) | 2 = 0x82, and
// (0x82 << 6) | 0x2C = 0x20AC, written as one unit.
void TakeText(const char *utf8, WindowEvent &e)
{
   e.length = 0;
   // One slot is held back, so a surrogate pair that starts in the last slot allowed here still
   // fits in the array.
   for(const unsigned char *c = reinterpret_cast<const unsigned char *>(utf8); *c && e.length < int(sizeof e.text / sizeof e.text[0]) - 1;)
   {
      char32_t u = *c++;
      int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
      if(more) u &= 0x3F >> more;
      // A byte that does not continue the sequence stays unread and starts the next round. The
      // closing zero is such a byte, so a cut sequence at the end does not run past the string.
      for(; more && (*c & 0xC0) == 0x80; more--) u = (u << 6) | (*c++ & 0x3F);
      if(more) continue;                                   // a cut sequence gives nothing
      // Above the basic plane two units are needed. For U+1F600 the rest is 0xF600: its upper part
      // 0x3D gives 0xD83D and its low ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00, written by the
      // common line below.
      if(u >= 0x10000)
      {
         e.text[e.length++] = char16_t(0xD800 + ((u - 0x10000) >> 10));
         u = 0xDC00 + ((u - 0x10000) & 0x3FF);
      }
      e.text[e.length++] = char16_t(u);
   }
}

// The name that came with the last drop event. SDL allocates it and leaves freeing it to the
// receiver; fileUtf8 points into it, so that pointer holds only until the next WindowEventNext
// call.
char *DropName = nullptr;

// Window events not listed here leave e as it was, and WindowEventNext still returns true for
// them, so they do not end a caller's loop early.
void TranslateWindow(const SDL_WindowEvent &w, WindowEvent &e)
{
   switch(w.event)
   {
      case SDL_WINDOWEVENT_CLOSE       : e.kind = WINDOW_EVENT_CLOSE; return;
      case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = WINDOW_EVENT_ACTIVATE; AfterFocusGain = true; return;
      case SDL_WINDOWEVENT_FOCUS_LOST  : e.kind = WINDOW_EVENT_DEACTIVATE; return;
      case SDL_WINDOWEVENT_MOVED       : e.kind = WINDOW_EVENT_MOVED; e.x = w.data1; e.y = w.data2; return;
      // SDL sends SIZE_CHANGED for sizes set by the program as well, which RESIZED leaves out.
      case SDL_WINDOWEVENT_SIZE_CHANGED: e.kind = WINDOW_EVENT_SIZED; e.width = w.data1; e.height = w.data2; return;
      case SDL_WINDOWEVENT_MINIMIZED   : e.kind = WINDOW_EVENT_MINIMIZED; return;
      case SDL_WINDOWEVENT_MAXIMIZED   : e.kind = WINDOW_EVENT_MAXIMIZED; return;
      case SDL_WINDOWEVENT_RESTORED    : e.kind = WINDOW_EVENT_RESTORED; return;
      case SDL_WINDOWEVENT_EXPOSED     : e.kind = WINDOW_EVENT_EXPOSED; return;
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: e.kind = WINDOW_EVENT_DISPLAY; return;
      default: return;
   }
}

void Translate(const SDL_Event &event, WindowEvent &e)
{
   const bool keyPress = event.type == SDL_KEYDOWN;
   // After focus gain, Shift down, Control down, A down, the first two presses are dropped as
   // restated; A clears the flag and is delivered, and a Shift press after it counts again. Window
   // events do not clear the flag, since others may follow the focus gain before the keys do.
   const bool restated = keyPress && AfterFocusGain && Modifier(KeyOfScancode(event.key.keysym.scancode).virtualKey);
   if(event.type != SDL_WINDOWEVENT && !restated) AfterFocusGain = false;
   const int lastPress = LastKeyPressMake;
   // Cleared for each event and set again only by a delivered press, so the make code reaches just
   // the text event directly behind that press. Text that comes otherwise, or a second text event
   // in a row, gets -1 in scan.
   LastKeyPressMake = -1;
   switch(event.type)
   {
      case SDL_WINDOWEVENT: TranslateWindow(event.window, e); return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
         if(restated) return;
         e.key = KeyOfScancode(event.key.keysym.scancode);
         // A key without a virtual key gives no key event, and text behind it finds no press to
         // belong to.
         if(!e.key.virtualKey) return;
         e.kind = WINDOW_EVENT_KEY;
         e.up = !keyPress;
         if(keyPress) LastKeyPressMake = e.key.makeCode;
         return;
      case SDL_TEXTINPUT:
         e.kind = WINDOW_EVENT_TEXT;
         e.scan = lastPress;
         TakeText(event.text.text, e);
         return;
      case SDL_TEXTEDITING:
         e.kind = WINDOW_EVENT_COMPOSITION;
         e.cursor = event.edit.start;
         TakeText(event.edit.text, e);
         return;
      case SDL_KEYMAPCHANGED  : e.kind = WINDOW_EVENT_KEYMAP; return;
      case SDL_DISPLAYEVENT   : e.kind = WINDOW_EVENT_DISPLAY; return;
      case SDL_DROPBEGIN      : e.kind = WINDOW_EVENT_DROP_BEGIN; return;
      case SDL_DROPCOMPLETE   : e.kind = WINDOW_EVENT_DROP_END; return;
      case SDL_DROPFILE:
         DropName = event.drop.file;
         e.kind = WINDOW_EVENT_DROP_FILE;
         e.fileUtf8 = DropName ? DropName : "";
         return;
      default: return;
   }
}

// The queue's ranges that are the window's and the keyboard's; the pointer, controller and
// touch ranges in between are drained by the pointer code.
constexpr struct { Uint32 first, last; } OwnRanges[] = {{SDL_FIRSTEVENT, 0x3FF}, {0x500, 0x5FF}, {0x800, SDL_LASTEVENT}};

std::string VideoError; // SDL's reason when the desktop could not be opened or the last window not made

// Two holders share SDL's one switch: the shell's stay-awake setting and start-up work such as the
// shader compile. The desktop may sleep or blank only when neither holds it.
bool DisplayHeld = false, WorkHeld = false;

void ApplyScreenSaver()
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return;   // applied again once video starts
   if(DisplayHeld || WorkHeld) SDL_DisableScreenSaver();
   else                        SDL_EnableScreenSaver();
}

} // namespace

bool VideoStart()
{
   // Tested before anything starts, so without a desktop neither SDL nor the drivers' thread is
   // set going.
   if(!DesktopReachable()) return false;
   // Termination signals keep their default meaning, and the screen saver is the shell's to hold off.
   SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
   SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
   // SDL's first start connects to the session bus, which forks a launcher when no bus is named:
   // that fork comes before the drivers' thread exists (a child forked beside a thread that holds
   // the allocator's or the dynamic linker's locks can hang before it execs). Only then do the
   // drivers start opening, beside the rest of the desktop's start.
   SDL_InitSubSystem(0);
   VulkanDriversWarm();
   if(SDL_InitSubSystem(VideoParts) == 0)
   {
      // A hold asked for before this point only set its flag; here it takes effect.
      ApplyScreenSaver();
      return true;
   }
   // Copied into a string, because SDL reuses its error buffer at the next failure.
   VideoError = SDL_GetError();
   return false;
}

// Looks for the cause in order: no desktop named, then the reason SDL last gave, then whether
// video runs at all. The text may lie inside VideoError, so it holds only until the next failure
// is stored there.
const char *VideoFailure()
{
   if(!DesktopReachable()) return "no desktop (DISPLAY and WAYLAND_DISPLAY are unset)";
   if(!VideoError.empty()) return VideoError.c_str();
   return SDL_WasInit(VideoParts) ? "" : "the desktop's video was not started";
}

void VideoStop()
{
   // This only waits for the thread. The instance it made stays until VulkanDriversTakeInstance
   // hands it over or VulkanDriversWarmEnd destroys it.
   VulkanDriversWarmJoin();
   if(SDL_WasInit(VideoParts)) SDL_QuitSubSystem(VideoParts);
}

// Gives 0 both before video starts and for SDL's negative error code, so a test of index <
// DisplayCount() in the functions below refuses both cases at once.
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
   // When the usable part is not known, the work area is the whole display.
   if(SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
   // SDL gives a corner and a size, ScreenRect holds edges. A 1920 wide display to the right of a
   // 2560 wide one has left 2560 and right 4480, the first column beyond it.
   full = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
   work = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
   return true;
}

const char *DisplayName(int index)
{
   const char *name = index >= 0 && index < DisplayCount() ? SDL_GetDisplayName(index) : nullptr;
   return name ? name : "";
}

// Returns null on failure. SDL's reason is then kept for VideoFailure, except before video starts,
// when there is none. The caller ends the window with WindowDestroy.
void *WindowCreate(const char *titleUtf8, int x, int y, int width, int height, const WindowStyle &style, bool hidden, bool maximized)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
   // Hidden at first even when the caller wants it shown: the style and background are set below,
   // and only then is it shown.
   Uint32 flags = SDL_WINDOW_HIDDEN;
   if(style.borderless) flags |= SDL_WINDOW_BORDERLESS;
   if(style.resizable) flags |= SDL_WINDOW_RESIZABLE;
   if(style.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
   // SDL refuses a Vulkan window without a loader; a missing one is the display's to report.
   if(VulkanLoaderLoad()) flags |= SDL_WINDOW_VULKAN;
   // X11 has no empty windows, so a width or height of zero or less becomes 1.
   SDL_Window *const w = SDL_CreateWindow(titleUtf8 ? titleUtf8 : "", x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
   if(!w) { VideoError = SDL_GetError(); return nullptr; }
   // The hints and the background must be there before the window is first mapped.
   WindowApplyStyle(w, style, false);
   if(X11Window x11 = X11Of(w); x11.display)
   {
      // The server paints newly exposed parts in this colour until the program draws there.
      XSetWindowBackground(x11.display, x11.window, BlackPixel(x11.display, DefaultScreen(x11.display)));
      XFlush(x11.display);
   }
   if(!hidden) SDL_ShowWindow(w);
   if(maximized) SDL_MaximizeWindow(w);
   return w;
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
   // Raising changes only the stacking order, so a minimized window has to be brought back first.
   if(WindowMinimized(window)) SDL_RestoreWindow(w);
   SDL_RaiseWindow(w);
   // X11 answers a focus request for an unmapped window with an error, so only a shown window
   // asks.
   if(WindowVisible(window)) SDL_SetWindowInputFocus(w);
}

// On anything but X11 this returns at once, leaving the topmost and resizable settings alone too.
// With full set, the frame goes and the allowed operations stay.
void WindowApplyStyle(void *window, const WindowStyle &style, bool full)
{
   const X11Window x11 = X11Of(AsWindow(window));
   if(!x11.display) return;
   const MotifHints hints = HintsOf(style, full);
   const Atom property = XInternAtom(x11.display, "_MOTIF_WM_HINTS", False);
   // Format 32 makes Xlib read an array of longs, which is why MotifHints consists of five
   // long-sized fields. A field of another size would shift the ones behind it.
   XChangeProperty(x11.display, x11.window, property, property, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&hints), 5);
   SDL_SetWindowAlwaysOnTop(AsWindow(window), style.topmost ? SDL_TRUE : SDL_FALSE);
   SDL_SetWindowResizable(AsWindow(window), style.resizable ? SDL_TRUE : SDL_FALSE);
   // Xlib buffers requests; the flush sends them now and not at some later call.
   XFlush(x11.display);
}

void WindowPlace(void *window, int x, int y, int width, int height)
{
   if(!window) return;
   SDL_Window *const w = AsWindow(window);
   // While a window is maximized the window manager decides its size and place, so it leaves that
   // state before new ones are asked for.
   if(SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(w);
   SDL_SetWindowSize(w, width > 0 ? width : 1, height > 0 ? height : 1);
   SDL_SetWindowPosition(w, x, y);
}

// The area inside the frame, in desktop coordinates: a window at 100,50 of 800 by 600 gives the
// edges 100, 50, 900, 650.
bool WindowClientRect(void *window, ScreenRect &client)
{
   if(!window) return false;
   int x = 0, y = 0, w = 0, h = 0;
   SDL_GetWindowPosition(AsWindow(window), &x, &y);
   SDL_GetWindowSize(AsWindow(window), &w, &h);
   client = {x, y, x + w, y + h};
   return true;
}

// How far the frame reaches beyond the client area, signed so that adding it to the client's edges
// gives the outer ones. A title bar of 30 and borders of 2 give -2, -30, 2, 2. When the sizes are
// not known the result is false and border is unchanged.
bool WindowFrame(void *window, ScreenRect &border)
{
   int top = 0, left = 0, bottom = 0, right = 0;
   if(!window || SDL_GetWindowBordersSize(AsWindow(window), &top, &left, &bottom, &right) != 0) return false;
   border = {-left, -top, right, bottom};
   return true;
}

// SDL has one text input switch for the whole program, so the window is not used. While it is off,
// no text or composition events arrive.
void WindowTextInput(void *, bool on)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return;
   if(on) SDL_StartTextInput();
   else   SDL_StopTextInput();
}

// Tells the input method where the text line is, so that its candidate list can open beside it.
void WindowTextInputRect(void *, int x, int y, int lineHeight)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return;
   SDL_Rect line{x, y, 0, lineHeight};
   SDL_SetTextInputRect(&line);
}

// Desktop coordinates, which also hold while the pointer is outside the program's windows.
bool WindowMouse(int &x, int &y)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return false;
   SDL_GetGlobalMouseState(&x, &y);
   return true;
}

// A null window or a failed query reads as 1, fully opaque.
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

// The X11 id, which means the same in other processes and is the kind ActivateSystemWindow takes.
// 0 stands for no window or a desktop connection other than X11.
std::uint64_t WindowSystemId(void *window)
{
   if(!window) return 0;
   SDL_SysWMinfo info;
   SDL_VERSION(&info.version);
   if(!SDL_GetWindowWMInfo(AsWindow(window), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
   return info.info.x11.window;
}

namespace {
std::atomic<Uint32> WakeEventType{0};   // the event type of a wake, registered at the first one; 0 before that
}

// SDL restates the held modifiers in the same pump that brings the focus gain.
void WindowEventsPump()
{
   // A focus gain from an earlier round must not swallow a real modifier press in this one. The
   // gain and its restated keys are therefore to be read with WindowEventNext before the next
   // pump.
   AfterFocusGain = false;
   if(!SDL_WasInit(SDL_INIT_EVENTS)) return;
   SDL_PumpEvents();
   if(const Uint32 wake = WakeEventType.load()) SDL_FlushEvent(wake);   // it has done its work: the wait returned
}

// May be called from another thread, as SDL locks its queue. The event carries nothing; its
// arrival alone ends WindowEventWait. One that no pump has flushed lies in the last of OwnRanges,
// and WindowEventNext then returns it untranslated.
void WindowEventWake()
{
   if(!SDL_WasInit(SDL_INIT_EVENTS)) return;
   static const Uint32 registered = SDL_RegisterEvents(1);   // thread-safe once; (Uint32)-1 when SDL has none left
   if(registered == Uint32(-1)) return;
   // Stored before the push, so that a pump which follows the wake already knows the type to
   // flush.
   WakeEventType = registered;
   SDL_Event event{};
   event.type = registered;
   SDL_PushEvent(&event);
}

bool WindowEventNext(WindowEvent &e)
{
   // Frees the name given out with the previous drop event, so a caller that needs it longer
   // copies it first.
   if(DropName) { SDL_free(DropName); DropName = nullptr; }
   if(!SDL_WasInit(SDL_INIT_EVENTS)) return false;
   SDL_Event event;
   // SDL_PeepEvents does not pump, so events come only from what is already queued. The ranges are
   // tried in turn: order holds within a range but not between them, and a key press comes out
   // before a file dropped earlier.
   for(const auto &range : OwnRanges)
   {
      if(SDL_PeepEvents(&event, 1, SDL_GETEVENT, range.first, range.last) != 1) continue;
      // Translate sets only the fields its kind of event uses, so the others are reset here.
      e = WindowEvent{};
      Translate(event, e);
      return true;
   }
   return false;
}

bool WindowEventWait(int ms)
{
   if(!SDL_WasInit(SDL_INIT_EVENTS))
   {
      // Nothing can arrive: a wait without limit is served in slices so that the caller's loop goes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 100 : ms));
      return false;
   }
   // With a null event SDL leaves what it found in the queue, so this only tells that something is
   // there and WindowEventNext can still take it. Pointer and controller events end the wait as
   // well.
   return ms < 0 ? SDL_WaitEvent(nullptr) == 1 : SDL_WaitEventTimeout(nullptr, ms) == 1;
}

void KeepDisplayOn(bool on)
{
   DisplayHeld = on;
   ApplyScreenSaver();
}

void KeepSystemAwake(bool on)
{
   WorkHeld = on;
   ApplyScreenSaver();
}

// Asks SDL and not the two flags, so a hold requested before video starts reads as false until it
// is in force.
bool ScreenSaverHeldOff() { return SDL_WasInit(SDL_INIT_VIDEO) && !SDL_IsScreenSaverEnabled(); }

// Takes the first of the process's windows that is viewable or iconic. Programs may also keep
// windows they never show, so such a one is only remembered and returned when the scan finds
// nothing better; 0 means no window names this process.
std::uint64_t ProcessWindow(std::uint32_t processId)
{
   Display *const x = OtherWindowsConnection();
   if(!x) return 0;
   // Made before the list is read, since a window can vanish at any point of the scan. Being
   // declared first, it also ends last, after the list is freed.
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

// True means that the requests were sent, not that the window came to the front: a window manager
// may refuse.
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
   // The message goes to the root window, where a window manager listens through these two masks.
   // The raise and focus calls below act on the server directly and so also work without a
   // manager.
   XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
   XRaiseWindow(x, w);
   // Focus on a window that is not viewable is an error in X11. The window may still vanish after
   // the test, which the guard covers.
   if(Viewable(x, w)) XSetInputFocus(x, w, RevertToParent, CurrentTime);
   return true;
}

} // namespace TG::Platform

namespace TG::Platform {

// 0 also stands for a bad index or an SDL error, so the range test in DisplayMode needs no
// separate check of the display.
int DisplayModeCount(int index)
{
   const int count = index >= 0 && index < DisplayCount() ? SDL_GetNumDisplayModes(index) : 0;
   return count > 0 ? count : 0;
}

bool DisplayMode(int index, int mode, int &width, int &height)
{
   SDL_DisplayMode m;
   if(mode < 0 || mode >= DisplayModeCount(index) || SDL_GetDisplayMode(index, mode, &m) != 0) return false;
   width = m.w;
   height = m.h;
   return true;
}

bool DisplayCurrentMode(int index, int &width, int &height)
{
   SDL_DisplayMode m;
   if(index < 0 || index >= DisplayCount() || SDL_GetCurrentDisplayMode(index, &m) != 0) return false;
   width = m.w;
   height = m.h;
   return true;
}

// 0 means unknown: a bad index, a failed query or a desktop that does not tell its rate.
int DisplayRefreshRate(int index)
{
   SDL_DisplayMode m;
   if(index < 0 || index >= DisplayCount() || SDL_GetCurrentDisplayMode(index, &m) != 0) return 0;
   return m.refresh_rate;
}

// Negative when there is no window or SDL cannot tell; the display functions above refuse such an
// index.
int WindowDisplay(void *window)
{
   return window ? SDL_GetWindowDisplayIndex(AsWindow(window)) : -1;
}

// Switches only to a mode of exactly the size asked. SDL's closest mode may be larger: 1900 by
// 1000 on a display that offers 1920 by 1080 finds that one, the comparison fails, and nothing has
// changed yet.
bool WindowFullscreenMode(void *window, int width, int height)
{
   if(!window) return false;
   SDL_Window *const w = AsWindow(window);
   // The pixel format and refresh rate stay 0, which leaves both to SDL.
   SDL_DisplayMode wanted{}, closest;
   wanted.w = width;
   wanted.h = height;
   const int display = SDL_GetWindowDisplayIndex(w);
   if(display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &closest) || closest.w != width || closest.h != height) return false;
   // The mode is stored in the window first, because entering full screen switches the display to
   // the stored mode.
   if(SDL_SetWindowDisplayMode(w, &closest) != 0) return false;
   return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

bool WindowLeaveFullscreen(void *window)
{
   return window && SDL_SetWindowFullscreen(AsWindow(window), 0) == 0;
}

// An empty result means no window, no profile or a failed query alike.
std::vector<std::uint8_t> WindowICCProfile(void *window)
{
   if(!window) return {};
   size_t size = 0;
   void *const data = SDL_GetWindowICCProfile(AsWindow(window), &size); // on X11 the root window's _ICC_PROFILE
   std::vector<std::uint8_t> bytes;
   if(data && size) bytes.assign(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size);
   // SDL allocates the profile, so it is released once its bytes are copied; SDL_free accepts
   // null, so a failed query needs no branch.
   SDL_free(data);
   return bytes;
}

bool WindowGammaRamp(void *window, std::uint16_t red[256], std::uint16_t green[256], std::uint16_t blue[256])
{
   return window && SDL_GetWindowGammaRamp(AsWindow(window), red, green, blue) == 0;
}

bool WindowSetGammaRamp(void *window, const std::uint16_t red[256], const std::uint16_t green[256], const std::uint16_t blue[256])
{
   return window && SDL_SetWindowGammaRamp(AsWindow(window), red, green, blue) == 0;
}

namespace {
int VulkanLoaderState = 0; // 0 not tried, 1 loaded, -1 missing
} // namespace

// The first answer is kept, a failure included, so the first call belongs after VideoStart: before
// it, the loader would be noted as missing for the rest of the process.
bool VulkanLoaderLoad()
{
   if(VulkanLoaderState) return VulkanLoaderState > 0;
   VulkanDriversWarmJoin();   // the loader's first listing would only wait for the same drivers
   VulkanLoaderState = SDL_WasInit(SDL_INIT_VIDEO) && SDL_Vulkan_LoadLibrary(nullptr) == 0 ? 1 : -1;
   return VulkanLoaderState > 0;
}

bool VulkanLoaderLoaded() { return VulkanLoaderState > 0; }

// Null until VulkanLoaderLoad has succeeded; VulkanCreateDisplayInstance accepts that null and
// returns false.
void *VulkanGetInstanceProcAddr()
{
   return VulkanLoaderLoaded() ? SDL_Vulkan_GetVkGetInstanceProcAddr() : nullptr;
}

// With names null SDL writes only the count, so a caller can size its array and call again.
bool VulkanInstanceExtensions(void *window, unsigned &count, const char **names)
{
   return window && SDL_Vulkan_GetInstanceExtensions(AsWindow(window), &count, names) == SDL_TRUE;
}

// The instance needs the extensions that VulkanInstanceExtensions lists for this window, or SDL
// fails here. surface is written only on success and holds the handle as a plain number.
bool VulkanCreateSurface(void *window, void *instance, std::uint64_t &surface)
{
   VkSurfaceKHR made = 0;
   if(!window || SDL_Vulkan_CreateSurface(AsWindow(window), static_cast<VkInstance>(instance), &made) != SDL_TRUE) return false;
   surface = reinterpret_cast<std::uint64_t>(made);
   return true;
}

} // namespace TG::Platform
