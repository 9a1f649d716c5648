#pragma once
#include "Misc/Base.h"

namespace TG {

enum APP_FLAG : UInt {                   // bits of Application::flags
   APP_BREAK_ON_FATAL = 0x40000,         // a fatal exit breaks into an attached debugger first
   APP_CALL_STACK     = 0x80000,         // fatal errors carry the call stack
   APP_NO_ERROR_BOX   = 0x8000000,       // fatal errors show no error box
};

// The process-wide object standing for the running program. An aggregate, constant-initialised:
// no constructor runs for it, which keeps LiveAllocations' promise below.
struct Application {
   UInt  flags = 0;                              // APP_FLAG bits
   void (*errorHook)(CChar *text) = nullptr;     // sees a fatal error's full text before the error box
   Byte  language = 0;                           // user-interface language id; 21 is Polish
   Bool  active = false;                         // the window has the user's focus
   ULong mainThreadId = 0;                       // the kernel's id of the thread that runs the main loop
   // Number of live heap blocks. Changed only by atomic adds in the allocator; lives in
   // zero-initialised storage and no constructor may touch it, so blocks taken by earlier
   // static initialisers stay counted.
   Int   LiveAllocations;

   void showError(CChar *text)const;             // the error box with the language's caption; returns
};

extern Application App;

} // namespace TG
