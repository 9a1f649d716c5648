// The main window's mouse, finger and controller-device events.
#include "Input/Mouse.h"

#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Input/Joypad.h"
#include "Input/Touch.h"
#include "Platform/Pointer.h"

#include <cmath>

namespace TG {
namespace {

// SDL's buttons 1-5 (left, middle, right, the two extras) as the engine's; -1 for others.
Int EngineButton(Int sdlButton)
{
   // Indexed by SDL button minus one: SDL's middle button 2 becomes 2 and its right button 3
   // becomes 1, since the engine puts right before middle.
   static constexpr Int Buttons[] = {0, 2, 1, 3, 4};
   return sdlButton >= 1 && sdlButton <= 5 ? Buttons[sdlButton - 1] : -1;
}

TouchPointerRecord FingerRecord(const Platform::PointerEvent &e, TOUCH_POINTER kind)
{
   // Finger positions arrive as fractions of the window, so x = 0.5 in a client area 1920 wide
   // becomes pixel 960.
   const Int x = Int(std::lround(e.x * D.clientWidth)), y = Int(std::lround(e.y * D.clientHeight));
   Int originX = 0, originY = 0;
   Platform::WindowDesktopPos(App.window.handle, originX, originY);
   // The record carries the point twice: in screen coordinates, and in desktop pixels with the
   // window origin added.
   return {kind, e.pointerId, PixelToScreen(x, y), {x + originX, y + originY}, false};
}

} // namespace

void PointerProc(const Platform::PointerEvent &e)
{
   switch(e.type)
   {
      case Platform::POINTER_BUTTON_DOWN:
      {
         const Int b = EngineButton(e.button);
         if(b == 0) App.setActive(true);
         Ms.push(b);
         return;
      }
      case Platform::POINTER_BUTTON_UP   : Ms.release(EngineButton(e.button)); return;
      // Several motions can arrive in one frame, so they add up until clear(). Vertical counts are
      // subtracted because SDL's y grows downwards and rawDelta's upwards.
      case Platform::POINTER_MOTION      : Ms.rawDelta.x += Flt(e.dx); Ms.rawDelta.y -= Flt(e.dy); return;
      // Fractions of a notch are kept here; wheelStep() turns the sum into whole steps.
      case Platform::POINTER_WHEEL       : Ms.wheel.x += e.wheelX; Ms.wheel.y += e.wheelY; return;
      case Platform::POINTER_FINGER_DOWN : TouchPointer(FingerRecord(e, TOUCH_DOWN)); return;
      case Platform::POINTER_FINGER_MOVE : TouchPointer(FingerRecord(e, TOUCH_MOVE)); return;
      case Platform::POINTER_FINGER_UP   : TouchPointer(FingerRecord(e, TOUCH_UP)); return;
      case Platform::POINTER_JOYPAD_ADDED: JoypadDeviceEvent(true, e.device, e.gameController); return;
      case Platform::POINTER_JOYPAD_REMOVED: JoypadDeviceEvent(false, e.device, e.gameController); return;
      default: return;
   }
}

} // namespace TG
