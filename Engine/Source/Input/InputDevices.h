#pragma once
// The input-device manager: device set-up after the window exists, device counting, the
// devices brought in line with a focus change, and the frame's last step.
#include "Misc/Base.h"

namespace TG {

struct InputDevicesClass {
   void create ();                        // once, after the window and the display
   void detect ();                        // which devices are present
   void acquire(Bool on);                 // on: the application became active
   void clear  ();                        // the frame's last step: one-frame bits and the event list
};

extern InputDevicesClass InputDevices;

} // namespace TG
