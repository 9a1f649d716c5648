#include "Misc/Process.h"

#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Process.h"

#include <algorithm>

namespace TG {

Memc<TimedCallback> TimedCallbacks;
Flt                 TimedCallbackCheck = 0;

void GetProcesses(MemPtr<UInt> ids)
{
   Memc<UInt> found;
   const auto add = [](std::uint32_t id, void *user) { static_cast<Memc<UInt> *>(user)->add(id); };
   if(!Platform::EnumProcessIds(add, &found))
   {
      ids.clear();
      return;
   }
   ids.setNum(found.elms());
   for(Int i = 0; i < found.elms(); i++) *ids[i] = found[i];
}

Str GetProcessPath(UInt processId)
{
   if(!processId) return Str();
   return FromUTF8(Platform::ProcessExePath(processId).c_str());
}

// The first visible or minimised top-level window of the process wins; failing that, its first window.
Bool FindProcessWindow(const Platform::TopWindow &window, ProcessWindowSearch &search)
{
   if(!window.hasProcessId || window.processId != search.processId) return true;
   if(window.viewable || window.iconic)
   {
      search.window = window.id;
      return false;
   }
   if(!search.window) search.window = window.id;
   return true;
}

Bool EnumProcessWindows(ProcessWindowSearch &search)
{
   const auto visit = [](const Platform::TopWindow &window, void *user) { return bool(FindProcessWindow(window, *static_cast<ProcessWindowSearch *>(user))); };
   return Platform::EnumTopWindows(visit, &search);
}

void AddTimedCallback(Int &owner, TimedCallbackFunc callback, Flt time)
{
   TimedCallbacks.add({&owner, callback, time});
}

Flt NextCallbackTime()
{
   Flt next = -1;
   for(Int i = 0; i < TimedCallbacks.elms(); i++)
      if(next < 0 || TimedCallbacks[i].time < next) next = TimedCallbacks[i].time;
   return next;
}

void ProcessDueCallbacks()
{
   const Flt now = Flt(Time.curTime());
   TimedCallbackCheck = now; // every later frame checks again
   for(Int i = TimedCallbacks.elms(); i-- > 0; )
   {
      const TimedCallback record = TimedCallbacks[i];
      if(!(record.time <= now)) continue;
      TimedCallbacks.remove(i, false);
      *record.owner = 0;
      record.callback(record.owner);
      i = std::min(i, TimedCallbacks.elms()); // the callback may have added or removed records
   }
}

} // namespace TG
