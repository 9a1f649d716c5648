#include "Input/InputDevices.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Input/InputEvent.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Platform/WindowKeys.h"

namespace TG {

InputDevicesClass InputDevices;

// The window system delivers keys to the window that has the focus: the keyboard needs no
// registration of its own. The second line names the step the trace has always shown.
void InputDevicesClass::create()
{
   TraceStartStep("InputDevicesClass.create");
   TraceStartStep("DirectInput8Create");
   detect();
   TraceStartStep("Keyboard.create");
   TraceStartStep("Mouse.create");
   MouseCreate();
   InitJoypads();
   if(App.active) acquire(true);
}

// The X server always has its core keyboard and core pointer while the session runs.
void InputDevicesClass::detect()
{
   Keyboard.present = Platform::KeyboardPresent();
   Ms.present = Keyboard.present;
   if(Ms.present) Ms.used = true;
}

// Keys pressed or released while inactive never reach the keyboard: going away releases every
// held key, coming back pushes the modifiers held at that moment.
void InputDevicesClass::acquire(const Bool on)
{
   if(on)
   {
      Byte pushed[8];
      Keyboard.pushHeldModifiers(pushed);
      Ms.rawDelta = {0, 0};
   }
   else Keyboard.releaseAll();
   MouseAcquire(on);
   JoypadsAcquire(on);
}

void InputDevicesClass::clear()
{
   InputEventList.clear();
   Keyboard.clear();
   MouseClear();
   if(App.active) JoypadsClear();
   TouchClear();
}

} // namespace TG
