#pragma once
// The state bits every device's buttons share, and the frame's list of discrete input events.
#include "Memory/Memc.h"

namespace TG {

enum BUTTON_STATE : Byte {                // one state byte per key or button
   BS_ON       =   1,                     // held
   BS_PUSHED   =   2,                     // went down this frame
   BS_RELEASED =   4,                     // went up this frame
   BS_DOUBLE   =   8,                     // this frame's push is a double press
   BS_TAPPED   =  16,                     // this frame's release counts as a tap (mouse)
   BS_REPEATED =  64,                     // an auto-repeat push of a held key (keyboard)
   BS_RESERVED = 128,                     // survives the end-of-frame clear; nothing sets it
};

enum INPUT_DEVICE : Byte {
   INPUT_KEYBOARD    = 1,
   INPUT_MOUSE       = 2,
   INPUT_JOYPAD      = 3,
   INPUT_JOYPAD_AXIS = 5,
};

struct InputEvent {                       // 12 bytes, appended in arrival order
   Byte kind;                             // the state bits that changed: 2, 10, 64, 4, 20; 0 for an axis change
   Byte device;                           // INPUT_DEVICE
   Byte button;                           // key code, mouse button 0-7, joypad button 0-20, axis for device 5
   Byte deviceIndex;                      // joypad index; 0 for keyboard and mouse
   Flt  oldValue, newValue;               // device 5 only, zero otherwise
};
static_assert(sizeof(InputEvent) == 12);

extern Memc<InputEvent> InputEventList;   // main thread only; emptied at the end of every frame

void AddInputEvent(Byte kind, Byte device, Byte button, Byte deviceIndex = 0, Flt oldValue = 0, Flt newValue = 0);

} // namespace TG
