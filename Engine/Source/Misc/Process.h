#pragma once
// Other processes: their ids, executables and main windows; and the timed-callback list that
// the frame step services. All of it belongs to the main thread.
#include "Memory/MemPtr.h"
#include "Misc/Str.h"

namespace TG {

namespace Platform { struct TopWindow; }

void GetProcesses (MemPtr<UInt> ids);                // every process id; emptied when the system cannot list them
Str  GetProcessPath(UInt processId);                 // the full executable path; empty for 0 and when it cannot be read

struct ProcessWindowSearch {
   UInt  processId = 0;                              // the process whose window is wanted
   ULong window    = 0;                              // the window found so far, 0 for none
};
Bool FindProcessWindow (const Platform::TopWindow &window, ProcessWindowSearch &search); // one step of the walk; false stops it
Bool EnumProcessWindows(ProcessWindowSearch &search); // FindProcessWindow over every top-level window; false when there is no display

using TimedCallbackFunc = void (*)(Int *owner);
struct TimedCallback {
   Int              *owner;                          // set to 0 just before the callback runs
   TimedCallbackFunc callback;
   Flt               time;                           // due at or after this time of the engine clock
};
extern Memc<TimedCallback> TimedCallbacks;
extern Flt                 TimedCallbackCheck;      // the frame step calls ProcessDueCallbacks once the clock reaches it

void AddTimedCallback   (Int &owner, TimedCallbackFunc callback, Flt time);
void ProcessDueCallbacks();                          // runs and removes every due record; callbacks may change the list
Flt  NextCallbackTime   ();                          // the earliest record's time; negative when there is none

} // namespace TG
