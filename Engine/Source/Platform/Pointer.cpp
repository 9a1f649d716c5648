#include "Platform/Pointer.h"

#include <SDL.h>

namespace TG::Platform {
namespace {

// The SDL event type ranges this layer drains; the window layer takes every other type.
constexpr Uint32 PointerRanges[][2] = {
   {0x400, 0x4FF},                                      // mouse
   {0x600, 0x6FF},                                      // joysticks and game controllers
   {0x700, 0x7FF},                                      // fingers and gestures
};

SDL_Window *AsWindow(void *window) { return static_cast<SDL_Window *>(window); }

bool NextQueued(SDL_Event &event)
{
   for(const auto &range : PointerRanges)
      if(SDL_PeepEvents(&event, 1, SDL_GETEVENT, range[0], range[1]) == 1) return true;
   return false;
}

void FromFinger(const SDL_TouchFingerEvent &finger, int type, PointerEvent &out)
{
   out.type = type;
   out.pointerId = (std::uint64_t(finger.touchId) << 32) ^ std::uint64_t(finger.fingerId);
   out.x = finger.x;
   out.y = finger.y;
}

void FromSdl(const SDL_Event &event, PointerEvent &out)
{
   out = PointerEvent();
   switch(event.type)
   {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
         if(event.button.which == SDL_TOUCH_MOUSEID) return;
         out.type = event.type == SDL_MOUSEBUTTONDOWN ? POINTER_BUTTON_DOWN : POINTER_BUTTON_UP;
         out.button = event.button.button;
         return;
      case SDL_MOUSEMOTION:
         if(event.motion.which == SDL_TOUCH_MOUSEID) return;
         out.type = POINTER_MOTION;
         out.dx = event.motion.xrel;
         out.dy = event.motion.yrel;
         return;
      case SDL_MOUSEWHEEL:
      {
         if(event.wheel.which == SDL_TOUCH_MOUSEID) return;
         const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
         out.type = POINTER_WHEEL;
         out.wheelX = event.wheel.preciseX * sign;
         out.wheelY = event.wheel.preciseY * sign;
         return;
      }
      case SDL_FINGERDOWN  : FromFinger(event.tfinger, POINTER_FINGER_DOWN, out); return;
      case SDL_FINGERMOTION: FromFinger(event.tfinger, POINTER_FINGER_MOVE, out); return;
      case SDL_FINGERUP    : FromFinger(event.tfinger, POINTER_FINGER_UP, out); return;
      case SDL_CONTROLLERDEVICEADDED:
         out.type = POINTER_JOYPAD_ADDED;
         out.device = event.cdevice.which;
         out.gameController = true;
         return;
      case SDL_JOYDEVICEADDED:
         if(SDL_IsGameController(event.jdevice.which)) return; // it arrives as a game controller as well
         out.type = POINTER_JOYPAD_ADDED;
         out.device = event.jdevice.which;
         return;
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_JOYDEVICEREMOVED:
         out.type = POINTER_JOYPAD_REMOVED;
         out.device = event.jdevice.which;
         out.gameController = event.type == SDL_CONTROLLERDEVICEREMOVED;
         return;
      default: return;
   }
}

SDL_Cursor *SystemArrow()
{
   static SDL_Cursor *const arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
   return arrow;
}

} // namespace

bool PointerEventNext(PointerEvent &event)
{
   if(!SDL_WasInit(SDL_INIT_EVENTS)) return false;
   SDL_PumpEvents();
   SDL_Event queued;
   if(!NextQueued(queued)) return false;
   FromSdl(queued, event);
   return true;
}

void PointerSetup()
{
   SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
   SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
   SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
}

bool CursorDesktopPos(int &x, int &y)
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return false;
   SDL_GetGlobalMouseState(&x, &y);
   return true;
}

bool WindowDesktopPos(void *window, int &x, int &y)
{
   if(!window) return false;
   SDL_GetWindowPosition(AsWindow(window), &x, &y);
   return true;
}

bool WindowHasMouseFocus(void *window) { return window && SDL_GetMouseFocus() == AsWindow(window); }

void CursorWarp(int desktopX, int desktopY)
{
   if(SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(desktopX, desktopY);
}

void CursorClip(void *window, const int *rect)
{
   if(!window) return;
   if(!rect) { SDL_SetWindowMouseRect(AsWindow(window), nullptr); return; }
   const SDL_Rect r{rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
   SDL_SetWindowMouseRect(AsWindow(window), &r);
}

bool CursorClipRect(void *window, int rect[4])
{
   const SDL_Rect *const r = window ? SDL_GetWindowMouseRect(AsWindow(window)) : nullptr;
   if(!r) return false;
   rect[0] = r->x;
   rect[1] = r->y;
   rect[2] = r->x + r->w;
   rect[3] = r->y + r->h;
   return true;
}

void CursorSetArrow()
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return;
   if(SDL_Cursor *const arrow = SystemArrow()) SDL_SetCursor(arrow);
   SDL_ShowCursor(SDL_ENABLE);
}

void CursorHide()
{
   if(SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_DISABLE);
}

void CursorSet(void *cursor)
{
   if(!cursor || !SDL_WasInit(SDL_INIT_VIDEO)) return;
   SDL_SetCursor(static_cast<SDL_Cursor *>(cursor));
   SDL_ShowCursor(SDL_ENABLE);
}

void CursorFree(void *cursor)
{
   if(cursor) SDL_FreeCursor(static_cast<SDL_Cursor *>(cursor));
}

bool CursorShown() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

} // namespace TG::Platform
