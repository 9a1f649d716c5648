#pragma once
// The engine state record whose callbacks the frame step runs.
#include "Misc/Base.h"

namespace TG {

struct State {
   void (*draw  )();                       // called by the frame's drawing
   Bool (*update)();                       // false ends the main loop
   Bool (*init  )();                       // may be null; false ends the main loop
   void (*shut  )();                       // may be null
};

extern State  StateMain;                   // the application's record: every application defines it, as it defines InitPre, Init and Shut
extern State *StateActive;                 // the running one, null before the first frame and after shut-down

} // namespace TG

namespace TG {

extern SByte PendingActivation;            // -1 none, else the activity the window asked for
extern Bool  NonClientClick;               // a press on the window frame since the last pump
extern Bool  InUpdate;                     // a frame is running: the modal-loop timer runs none inside it

} // namespace TG
