/*
 * Keeps the monitor records filled from the desktop and moves the window's monitor into and out of
 * the display's fullscreen mode. Desktop queries go through the replaceable MonitorSystem table.
 * MonitorOf makes and fills a record when a display is first asked for, and curMonitor passes on
 * only filled ones. MonitorModeChanged remembers that setMonitorMode switched, so that it leaves
 * fullscreen only after having entered it.
 */
#include "Graphics/Display/Monitor.h"

#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Platform/Window.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

MonitorArea AreaOf(const Platform::ScreenRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// Entries are matched to members by position, and some have the same signature, so two swapped
// entries could still compile. The window handle is read at each call, not stored.
const MonitorSystemCalls Desktop = {
   [] { return Int(Platform::DisplayCount()); },
   [](Int display, MonitorArea &full, MonitorArea &work) {
      Platform::ScreenRect f, w;
      if(!Platform::DisplayArea(display, f, w)) return false;
      full = AreaOf(f);
      work = AreaOf(w);
      return true;
   },
   [](Int display) { return Platform::DisplayName(display); },
   [](Int display) { return Int(Platform::DisplayModeCount(display)); },
   [](Int display, Int mode, Int &width, Int &height) { return Platform::DisplayMode(display, mode, width, height); },
   [](Int display, Int &width, Int &height) { return Platform::DisplayCurrentMode(display, width, height); },
   [] { return Int(Platform::WindowDisplay(App.window.handle)); },
   [](Int width, Int height) { return Platform::WindowFullscreenMode(App.window.handle, width, height); },
   [] { return Platform::WindowLeaveFullscreen(App.window.handle); },
   [](Int display) { return Int(Platform::DisplayRefreshRate(display)); },
};

// Height first, then width.
Int CompareModes(const MonitorMode &a, const MonitorMode &b)
{
   if(a.height != b.height) return a.height < b.height ? -1 : 1;
   if(a.width != b.width) return a.width < b.width ? -1 : 1;
   return 0;
}

// The record of the display, made on first sight and filled once the desktop describes it.
Monitor *MonitorOf(Int display)
{
   if(display < 0) return nullptr;
   // Asking for display 2 first makes three records; 0 and 1 stay unfilled until they are asked
   // for.
   if(display >= D.monitors.elms()) D.monitors.setNum(display + 1);
   Monitor &m = D.monitors[display];
   m.index = display;
   if(m.filled()) return &m;
   // An unfilled record is returned as it is, and the next call tries the desktop again. Once
   // filled, it is not queried again here.
   if(!MonitorSystem.area(display, m.full, m.work)) return &m;
   m.primary = display == 0;
   CChar8 *const name = MonitorSystem.name(display);
   std::strncpy(m.name, name ? name : "", sizeof(m.name) - 1);
   m.modes.del();
   const Int count = MonitorSystem.modeCount(display);
   for(Int i = 0; i < count; i++)
   {
      MonitorMode mode;
      if(MonitorSystem.mode(display, i, mode.width, mode.height)) InsertMode(m.modes, mode);
   }
   return &m;
}

} // namespace

const MonitorSystemCalls DesktopMonitors = Desktop;
MonitorSystemCalls MonitorSystem = Desktop;

Monitor &Monitor::operator=(const Monitor &src)
{
   full = src.full;
   work = src.work;
   primary = src.primary;
   std::memcpy(name, src.name, sizeof(name));
   modes = src.modes;
   index = src.index;
   return *this;
}

// A refused query gives 0 by 0, which matches no real mode, so EnterDisplayMode goes on to request
// the switch.
void Monitor::currentMode(Int &width, Int &height)const
{
   if(!MonitorSystem.currentMode(index, width, height)) width = height = 0;
}

// The only entry that may be null in a replaced table; the others are called unchecked.
Int Monitor::refreshRate()const { return MonitorSystem.refreshRate ? MonitorSystem.refreshRate(index) : 0; }

// The list must already be in CompareModes order, as the binary search relies on it. 1280x720 goes
// before 1920x1080, 2560x1080 after it, and a mode already present is dropped.
void InsertMode(Mems<MonitorMode> &modes, const MonitorMode &mode)
{
   const MonitorMode *const begin = modes.data(), *const end = begin + modes.elms();
   const MonitorMode *const at = std::lower_bound(begin, end, mode, [](const MonitorMode &a, const MonitorMode &b) { return CompareModes(a, b) < 0; });
   if(at != end && CompareModes(*at, mode) == 0) return;
   modes.NewAt(Int(at - begin)) = mode;
}

Bool EnumMonitorsCallback(Int display)
{
   MonitorOf(display);
   return true;
}

Monitor *Display::curMonitor()
{
   Monitor *const m = MonitorOf(MonitorSystem.windowDisplay());
   return m && m->filled() ? m : nullptr;
}

// The display-mode list: every monitor's modes in one ordered list.
void CollectDisplayModes()
{
   // Built aside and swapped in whole; modes shared by several monitors appear once.
   Mems<MonitorMode> all;
   for(Int i = 0; i < D.monitors.elms(); i++)
      for(Int j = 0; j < D.monitors[i].modes.elms(); j++) InsertMode(all, D.monitors[i].modes[j]);
   D.modes.swap(all);
}

namespace {

// The window's monitor into the display's mode: false when the desktop refuses; changed tells
// whether it had to switch.
Bool EnterDisplayMode(Bool &changed)
{
   changed = false;
   if(Monitor *const m = D.curMonitor())
   {
      Int w, h;
      m->currentMode(w, h);
      if(w == D.width && h == D.height) return true;
   }
   // Also reached when no filled monitor is known, since the desktop may still accept the mode.
   changed = MonitorSystem.enterFullscreen(D.width, D.height);
   return changed;
}

} // namespace

// Returns whether a switch happened, not whether the mode is right, and leaves MonitorModeChanged
// as it was.
Bool Display::switchMonitorMode()
{
   Bool changed = false;
   if(full && (App.active || App.keepForeground)) EnterDisplayMode(changed);
   return changed;
}

Bool Display::setMonitorMode()
{
   if(full && (App.active || App.keepForeground))
   {
      Bool changed;
      const Bool ok = EnterDisplayMode(changed);
      // Only ever set here: finding the mode already in place must not erase the memory of an
      // earlier switch.
      if(changed) MonitorModeChanged = true;
      return ok;
   }
   if(!MonitorModeChanged) return true;
   // On refusal the flag stays set, so the next call tries to leave again.
   if(!MonitorSystem.leaveFullscreen()) return false;
   MonitorModeChanged = false;
   return true;
}

} // namespace TG
