/*
 * Defines the process-wide App and its handling of window activity, other running copies,
 * linked-in paks and the leak report at exit. setActive takes an activity change through in a
 * fixed order: display mode, input devices, hooks, then the display's stay-awake request. The main
 * loop's pumpMessages feeds it from PendingActivation. RequestLeakCheck only arms the leak check;
 * the work happens in the exit routine that the constructor registers.
 */
#include "Application/Application.h"

#include "Application/Error.h"
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Input/InputDevices.h"
#include "Memory/Mem.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Instance.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace TG {

State *StateActive = nullptr;
// -1 when nothing waits, 1 to activate, 0 to deactivate; pumpMessages consumes it after
// dispatching events, so the last value set before that wins.
SByte  PendingActivation = -1;
Bool   NonClientClick = false;
Bool   InUpdate = false;
Bool   MonitorModeChanged = false;

namespace {

Bool LeakCheckWanted = false;                  // set by the shut-down when APP_MEM_LEAKS asks for the check

// Registered by the constructor, before any later global's destructor: so it runs after all of
// them, when every block the program still holds is a leak.
void LeakCheckAtExit()
{
   if(!LeakCheckWanted) return;
   const Int leaks = LiveAllocationsNow();
   if(!leaks) return;
   NumberText digits;
   // The suffix takes 15 characters and the terminator one, so the 20 extra elements hold both.
   Char text[sizeof digits + 20];
   Int n = 0;
   // Widened before abs, as the lowest Int has no positive counterpart.
   for(CChar8 *d = IntToText(std::abs(Long(leaks)), digits); *d; d++) text[n++] = Char(*d);
   for(CChar8 *t = " Memory Leak(s)"; *t; t++) text[n++] = Char(*t);
   text[n] = 0;
   App.showError(text);
   Platform::FlushStandardStreams();
   Platform::AbortProcess(-1);
}

// Adapts the process enumeration's callback to a list: user must point to the Memc<UInt> being
// filled.
struct ProcessIds {
   static void Add(void *user, UInt id) { static_cast<Memc<UInt> *>(user)->add(id); }
};

} // namespace

// Constructed before every other engine global (the allocation counter is left as it is).
[[gnu::init_priority(101)]] Application App;

Application::Application() : mainThreadId(Platform::CurrentThreadId())
{
   backgroundText = "Running in background";
   std::atexit(LeakCheckAtExit);
}

Application::~Application() = default;

void Application::title(const Str &text)
{
   _title = text;
   const Str8 utf8 = ToUTF8(text);
   Platform::WindowSetTitle(window.handle, utf8.data());
}

Bool Application::hidden()const { return !Platform::WindowVisible(window.handle); }

void Application::show(Bool activate) { Platform::WindowShow(window.handle, activate); }

void Application::hide() { Platform::WindowHide(window.handle); }

void Application::setActive(Bool on)
{
   if(Bool(active) == on) return;
   // Taken before active changes, so that applyForeground can tell whether the foreground state
   // really moved.
   const Bool was = foreground();
   active = on;
   applyForeground(was);
   // max keeps a larger skip that is already pending.
   Time.skip = std::max<Byte>(Time.skip, 1);
   InputDevices.acquire(on);
   if(initialised)
   {
      if(!on)
      {
         if(deactivateHook) deactivateHook();
      }
      else
      {
         if(activateHook) activateHook();
         D.setupHdr();
         D.updateColorLUT();
      }
   }
   applyStayAwake();
   // Set last, so the first real change runs no hooks; a call that changes nothing returns earlier
   // and leaves it unset.
   initialised = true;
}

// Only a full-screen display leaves the desktop when the application goes to the background;
// a windowed one stays as it is.
void Application::applyForeground(Bool was)
{
   const Bool now = foreground();
   // With keepForeground set, active going from 1 to 0 leaves both values true, and the display
   // stays untouched.
   if(now == was) return;
   if(!D.full)
   {
      // A mode switched while full screen may still be in force after a change to windowed; it is
      // undone here once.
      if(!MonitorModeChanged) return;
      D.setMonitorMode();
      MonitorModeChanged = false;
      return;
   }
   if(!now)
   {
      Platform::WindowMinimize(window.handle);
      D.setMonitorMode();
      MonitorModeChanged = false;
      return;
   }
   if(D.switchMonitorMode()) MonitorModeChanged = true;
   window.activate();
}

void Application::applyStayAwake()
{
   if(stayAwake != 2) return;
   Platform::KeepDisplayOn(active || (flags & APP_WORK_IN_BACKGROUND));
}

Bool Application::otherInstanceCheck()
{
   if(flags & APP_DONT_START) return false;
   if(!(flags & (APP_EXIT_IF_OTHER_COPY | APP_WAIT_FOR_OTHER_COPY))) return true;
   Memc<UInt> ids;
   ProcessIdsSeam(ProcessIds::Add, &ids);
   for(Int i = ids.elms() - 1; i >= 0; i--)
   {
      const UInt id = ids[i];
      if(id == processId) continue;
      if(!Equal(ProcessPathSeam(id), exe)) continue;
      // With both flags set, waiting wins: each matching copy is waited for in turn before the
      // start goes ahead.
      if(!(flags & APP_WAIT_FOR_OTHER_COPY))
      {
         const SysWindow other{nullptr, ProcessWindowSeam(id)};
         if(other.is()) other.activate();
         return false;
      }
      Platform::WaitProcessEnd(id);
   }
   return true;
}

void Application::loadPaksFromResources(const Cipher *cipher)
{
   for(Int i = 0; i < PakResourceCount; i++)
   {
      const PakResource &resource = PakResources[i];
      if(!resource.data) FatalExit(EnglishOrPolish(u"Can't load resource data from exe", u"Nie można wczytać danych z pliku exe"));
      if(PakSetAddResourceSeam(resource.data, resource.size, cipher) != 5) FatalExit("Can't load Pak from memory");
   }
   PakSetRebuildSeam();
}

void RequestLeakCheck() { LeakCheckWanted = true; }

// A running executable's file can be unlinked; the program keeps running from the open image.
void Application::deleteSelf()
{
   std::error_code ignored;
   // The error_code overload turns a failed removal into an ignored result instead of an
   // exception.
   std::filesystem::remove(SystemPath(exe).data(), ignored);
}

void SysWindow::activate()const
{
   // otherInstanceCheck passes a null handle, so another program's window is reached by id.
   if(handle) Platform::WindowActivate(handle);
   else       Platform::ActivateSystemWindow(id);
}

Bool SysWindow::minimized()const { return Platform::WindowMinimized(handle); }

} // namespace TG
