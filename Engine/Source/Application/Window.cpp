/*
 * Creates the main window, switches it between windowed, maximised and full screen, and turns
 * window events into changes of App, D and Keyboard. The placement rules work with rectangles that
 * include the frame, while Platform is given the client's corner and size, so the borders are
 * taken off on the way out and added again on the way back. App.windowPos holds the framed corner
 * of the normal window, or INT_MAX_ while it is unknown. WindowProc is the entry for events; some
 * it only notes for later, such as activation and a new size.
 */
#include "Application/Application.h"

#include "Application/Error.h"
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Application/WindowPlacement.h"
#include "Graphics/Display/Display.h"
#include "Gui/GUI.h"
#include "Input/InputDevices.h"
#include "Input/Keyboard.h"
#include "Misc/DateTime.h"
#include "Misc/Log.h"
#include "Misc/Random.h"
#include "Misc/Text.h"
#include "Misc/Vec.h"
#include "Platform/Window.h"

namespace TG {
namespace {

Str       ClassName;                  // shown to no other program: the window system has no classes
Mems<Str> Dropped;                    // names of the drop in progress
// True from the drop's begin event until DropEnd; file names that arrive outside that span are
// ignored.
Bool      Dropping = false;

WindowRect RectOf(const Platform::ScreenRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// The display's monitor; without one, the desktop and the work area read at start-up.
void ReadArea(WindowRect &monitor, WindowRect &work)
{
   Platform::ScreenRect full, usable;
   if(Platform::DisplayArea(0, full, usable))
   {
      monitor = RectOf(full);
      work = RectOf(usable);
      return;
   }
   monitor = {0, 0, App.screen[0], App.screen[1]};
   work = App.workArea;
}

WindowArea AreaNow()
{
   // The borders are copied as they stand, so computeBorders must have run before.
   WindowArea a{App.flags, App.x, App.y, {}, {}, App.borderNormal, App.borderMaximized};
   ReadArea(a.monitor, a.work);
   return a;
}

Platform::WindowStyle StyleOf(UInt style, Bool topmost)
{
   // WS_CAPTION is made of two bits and counts only when both are set. The close button also goes
   // with APP_NO_CLOSE, since StylesOf keeps WS_SYSMENU for a window that has a minimise or
   // maximise box.
   return {(style & WS_CAPTION) != WS_CAPTION, (style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
           (style & WS_SYSMENU) != 0 && !(App.flags & APP_NO_CLOSE), (style & WS_THICKFRAME) != 0, topmost};
}

void BuildClassName(const Str &title)
{
   DateTime now;
   now.getLocal();
   // Instance, local time and a random number are joined to the title, so that two runs with the
   // same title still get different names.
   ClassName = Str("Merok|") + title + "|";
   ClassName += CPtr(App.instance);
   ClassName = ClassName + "|" + now.asText() + "|";
   ClassName += Rnd.next(0xFFFFFFFFu);
}

void MovedTo(Int clientX, Int clientY)
{
   // In these states the corner is not that of the normal window; the old windowPos is kept so
   // that a return to windowed mode finds it.
   if(App.minimized || App.maximized || D.full) return;
   // Left and top borders are negative: a client at 100 with a left border of -8 gives a framed
   // corner at 92.
   App.windowPos[0] = clientX + App.borderNormal.left;
   App.windowPos[1] = clientY + App.borderNormal.top;
}

// The window system reports no move that the program made itself: where it went is read back.
void MovedByUs(Ptr window)
{
   Platform::ScreenRect client;
   if(window == App.window.handle && Platform::WindowClientRect(window, client)) MovedTo(client.left, client.top);
}

void Place(const WindowRect &window, const WindowRect &border)
{
   // Turns the framed rectangle into the client's: with borders of -8 and 8, a window from 92 to
   // 908 becomes a client at 100 that is 816 - 16 = 800 wide.
   Platform::WindowPlace(App.window.handle, window.left - border.left, window.top - border.top,
                         window.right - window.left - (border.right - border.left),
                         window.bottom - window.top - (border.bottom - border.top));
   MovedByUs(App.window.handle);
}

void Close()
{
   if(App.flags & APP_NO_CLOSE) return;
   // A hook takes the place of the exit: when one is set, ending the program is left to it.
   if(App.closeHook) App.closeHook();
   else              App.exitRequest = true;
}

void Sized(const Platform::WindowEvent &e)
{
   if(!App.minimized) { D.clientWidth = e.width; D.clientHeight = e.height; } // the pointer's "inside" test reads it before a device exists
   // Without a created display there is nothing to resize, and a minimised window keeps its last
   // size. Otherwise the new size is only noted here as pending.
   if(App.minimized || !D.created()) return;
   App.pendingResize[0] = e.width;
   App.pendingResize[1] = e.height;
   // An inactive application that does no background work draws at once, so the resized window
   // shows a picture.
   if(!App.active && !(App.flags & APP_WORK_IN_BACKGROUND)) DrawFrame();
}

void Text(const Platform::WindowEvent &e)
{
   for(Int i = 0; i < e.length; i++) Keyboard.queueChar(e.text[i], e.scan);
}

void Composition(const Platform::WindowEvent &e)
{
   // The text is replaced, not extended, so an event of length 0 empties it. The clause marks
   // below go back to -1, for none.
   Keyboard.composition.clear();
   for(Int i = 0; i < e.length; i++) Keyboard.composition += Char(e.text[i]);
   Keyboard.imeCursor = e.cursor;
   Keyboard.imeClauseStart = Keyboard.imeClauseEnd = -1;
}

// The monitor may have changed under the window: its frames, work area and colours are read again.
void DisplayChanged()
{
   App.computeBorders();
   Platform::ScreenRect full, work;
   // When the display cannot be read, the last known work area stays.
   if(Platform::DisplayArea(0, full, work)) App.workArea = RectOf(work);
   D.setupHdr();
   D.updateColorLUT();
   if(D.width > 0 && D.height > 0) GUI.dpiChanged();
}

// An inactive application does not see the keys; the modifiers held for the drop are pushed for the hook's time.
void DropEnd()
{
   Dropping = false;
   if(!App.dropHook) { Dropped.del(); return; }
   Byte pushedKeys[8];
   // Only keys pushed here are released after the hook; an active application pushes none and its
   // held keys are left alone.
   const Int pushedCount = App.active ? 0 : Keyboard.pushHeldModifiers(pushedKeys);
   if(pushedCount) Keyboard.updateModifiers();
   Int x = 0, y = 0;
   Platform::WindowMouse(x, y);
   const Vec2 point{Flt(x), Flt(y)};
   App.dropHook(Dropped, GUI.test(point), point);
   if(!D.full && !(App.flags & APP_WORK_IN_BACKGROUND)) DrawFrame();
   // Released after both the hook and the drawing, so that no pushed modifier stays down in an
   // inactive application.
   for(Int i = 0; i < pushedCount; i++) Keyboard.release(pushedKeys[i]);
   Dropped.del();
}

void DropFile(const Platform::WindowEvent &e)
{
   if(!App.dropHook || !Dropping) return;
   Dropped.New() = FromUTF8(e.fileUtf8);
}

} // namespace

const Str &WindowClassName() { return ClassName; }

void Application::computeBorders()
{
   Platform::ScreenRect frame{0, 0, 0, 0};
   // The frame is asked for only when the normal style has a full caption; without one, or when
   // the question fails, both borders become zero.
   const Bool framed = (styleNormal & WS_CAPTION) == WS_CAPTION && Platform::WindowFrame(window.handle, frame);
   borderNormal = borderMaximized = framed ? RectOf(frame) : WindowRect{};
}

void Application::windowCreate()
{
   TraceStartStep("Application.windowCreate");
   const WindowStyles styles = StylesOf(flags);
   styleNormal = styles.normal;
   styleMaximized = styles.maximized;
   styleFullscreen = styles.fullscreen;
   // The order counts: computeBorders reads styleNormal, and AreaNow below copies the borders into
   // the plan's input.
   computeBorders();
   BuildClassName(_title);
   const NewWindow plan = PlaceNewWindow(AreaNow(), D.width, D.height, D.full);
   windowedSize[0] = plan.windowedWidth;
   windowedSize[1] = plan.windowedHeight;
   // The plan may choose full screen without being asked to, when the requested size covers the
   // monitor.
   D.full = plan.mode == WINDOW_FULL;
   D.width = plan.clientWidth;
   D.height = plan.clientHeight;
   D.clientWidth = plan.clientWidth;
   D.clientHeight = plan.clientHeight;
   const WindowRect border = plan.mode == WINDOW_FULL ? WindowRect{} : plan.mode == WINDOW_MAXIMIZED ? borderMaximized : borderNormal;
   // Only a normal window has a corner worth keeping. INT_MAX_ marks both coordinates as unknown,
   // and PlaceWindowed fills them in when the window first leaves full screen or the maximised
   // state.
   if(plan.mode == WINDOW_NORMAL) { windowPos[0] = plan.window.left; windowPos[1] = plan.window.top; }
   else                             windowPos[0] = windowPos[1] = INT_MAX_;
   const UInt style = plan.mode == WINDOW_FULL ? styleFullscreen : plan.mode == WINDOW_MAXIMIZED ? styleMaximized : styleNormal;
   const Str8 utf8 = ToUTF8(_title);
   // The position is moved from the framed corner to the client's, while the size in the plan is
   // already the client's. A full-screen window is topmost unless keepForeground is set.
   window.handle = Platform::WindowCreate(utf8.data(), plan.window.left - border.left, plan.window.top - border.top,
                                          plan.clientWidth, plan.clientHeight, StyleOf(style, plan.mode == WINDOW_FULL && !keepForeground),
                                          flags & APP_HIDDEN, plan.mode == WINDOW_MAXIMIZED);
   if(!window.handle)
   {
      if(flags & APP_NO_DISPLAY) // headless without a desktop: the program runs on without a window
      {
         LogLine(Str("[app] running without a window: ") + Platform::VideoFailure());
         return;
      }
      FatalExit(EnglishOrPolish(u"Can't create window", u"Nie można utworzyć okienka"));
   }
   window.id = Platform::WindowSystemId(window.handle);
   maximized = plan.mode == WINDOW_MAXIMIZED;
   // The text input stays as the desktop starts it, on: typed characters reach the keyboard before
   // any field has attached the input method, as they do where the input method is a separate
   // context. The first field to take the focus attaches it (the keyboard starts detached).
}

void Application::applyWindowMode()
{
   WindowArea area = AreaNow();
   if(D.full)
   {
      Platform::WindowApplyStyle(window.handle, StyleOf(styleFullscreen, !keepForeground), true);
      Platform::WindowPlace(window.handle, area.monitor.left, area.monitor.top, D.width, D.height);
      return;
   }
   const Int maxWidth  = area.work.right  - area.work.left + borderMaximized.left + borderMaximized.right;
   const Int maxHeight = area.work.bottom - area.work.top  + borderMaximized.top  + borderMaximized.bottom;
   // Both sides must reach the limit; a window that is wide enough but too low stays a normal one.
   if(D.width >= maxWidth && D.height >= maxHeight)
   {
      Platform::WindowApplyStyle(window.handle, StyleOf(styleMaximized, false), false);
      const Int x = area.work.left + borderMaximized.left, y = area.work.top - borderMaximized.bottom;
      Place({x, y, x + D.width + borderMaximized.right, y + D.height - borderMaximized.top}, borderMaximized);
      return;
   }
   Platform::WindowApplyStyle(window.handle, StyleOf(styleNormal, false), false);
   // windowPos goes in and out: unknown coordinates are filled by PlaceWindowed, then Place reads
   // back where the window really went and MovedTo stores that.
   Place(PlaceWindowed(area, D.width, D.height, windowPos), borderNormal);
}

// Takes each window event to its handler. The minimised and maximised flags set here decide what
// later move and size events do in MovedTo and Sized.
void WindowProc(const Platform::WindowEvent &e)
{
   switch(e.kind)
   {
      case Platform::WINDOW_EVENT_CLOSE      : Close(); return;
      case Platform::WINDOW_EVENT_ACTIVATE   : PendingActivation = 1; return;
      case Platform::WINDOW_EVENT_DEACTIVATE : PendingActivation = 0; return;
      case Platform::WINDOW_EVENT_MOVED      : MovedTo(e.x, e.y); return;
      // The redraw is asked for first because Sized may draw a frame itself.
      case Platform::WINDOW_EVENT_SIZED      : D.redraw(); Sized(e); return;
      case Platform::WINDOW_EVENT_MINIMIZED  : App.minimized = 1; App.maximized = 0; return;
      case Platform::WINDOW_EVENT_MAXIMIZED  : App.minimized = 0; App.maximized = 1; D.redraw(); return;
      case Platform::WINDOW_EVENT_RESTORED   : App.minimized = 0; App.maximized = 0; D.redraw(); return;
      case Platform::WINDOW_EVENT_EXPOSED    : D.redraw(); if(!App.active && !(App.flags & APP_WORK_IN_BACKGROUND)) DrawFrame(); return;
      case Platform::WINDOW_EVENT_KEY        : Keyboard.raw({e.key.makeCode, e.up, e.key.extended, e.key.virtualKey}); return;
      case Platform::WINDOW_EVENT_TEXT       : Text(e); return;
      case Platform::WINDOW_EVENT_COMPOSITION: Composition(e); return;
      case Platform::WINDOW_EVENT_KEYMAP     : KeyLayoutMapFill(); return;
      case Platform::WINDOW_EVENT_DISPLAY    : DisplayChanged(); return;
      // Names left from an earlier drop are cleared, so the hook sees only the files of this one.
      case Platform::WINDOW_EVENT_DROP_BEGIN : Dropping = true; Dropped.del(); return;
      case Platform::WINDOW_EVENT_DROP_FILE  : DropFile(e); return;
      case Platform::WINDOW_EVENT_DROP_END   : DropEnd(); return;
      default: return;
   }
}

void SysWindow::minimize(const Bool now)const
{
   // A request that is not immediate goes the way of the user's: refused without a minimise box.
   if(now || (App.flags & APP_MINIMIZABLE)) Platform::WindowMinimize(handle);
}

void SysWindow::moveBy(const Int dx, const Int dy)const
{
   if(!dx && !dy) return;
   // pos and move both mean the framed corner, so the difference can be added without regard to
   // borders.
   const Vec2i p = pos();
   move(p.x + dx, p.y + dy);
}

Vec2i SysWindow::pos()const
{
   const WindowRect r = rect(false);
   return {r.left, r.top};
}

void SysWindow::move(const Int x, const Int y)const
{
   Platform::ScreenRect client;
   if(!Platform::WindowClientRect(handle, client)) return;
   Platform::ScreenRect frame{0, 0, 0, 0};
   Platform::WindowFrame(handle, frame);
   // The given point is the framed corner: x = 100 with a left frame of -8 puts the client at 108.
   // The client size is passed on unchanged.
   Platform::WindowPlace(handle, x - frame.left, y - frame.top, client.right - client.left, client.bottom - client.top);
   MovedByUs(handle);
}

WindowRect SysWindow::rect(const Bool client)const
{
   Platform::ScreenRect r;
   // A window that cannot be asked gives an empty rectangle, and pos then returns 0, 0.
   if(!Platform::WindowClientRect(handle, r)) return {};
   Platform::ScreenRect frame{0, 0, 0, 0};
   if(!client && Platform::WindowFrame(handle, frame)) r = {r.left + frame.left, r.top + frame.top, r.right + frame.right, r.bottom + frame.bottom};
   return RectOf(r);
}

} // namespace TG
