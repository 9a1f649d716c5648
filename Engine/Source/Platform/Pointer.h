#pragma once
// Mouse, fingers and the cursor over SDL's mouse and touch subsystems. Plain C types only.
#include <cstdint>

namespace TG::Platform {

enum POINTER_EVENT : int {
   POINTER_NONE,                                        // a queued event of these ranges the shell does not handle
   POINTER_BUTTON_DOWN,                                 // button: SDL's 1 left, 2 middle, 3 right, 4 and 5 the extras
   POINTER_BUTTON_UP,
   POINTER_MOTION,                                      // dx, dy: relative device counts, y down
   POINTER_WHEEL,                                       // wheelX, wheelY: notches, y away from the user
   POINTER_FINGER_DOWN,                                 // pointerId; x, y: window-normalised 0..1, y down
   POINTER_FINGER_MOVE,
   POINTER_FINGER_UP,
   POINTER_JOYPAD_ADDED,                                // device: SDL's device index; gameController: SDL knows its mapping
   POINTER_JOYPAD_REMOVED,                              // device: SDL's instance id
};

struct PointerEvent {
   int           type = POINTER_NONE;
   int           button = 0;
   int           dx = 0, dy = 0;
   float         wheelX = 0, wheelY = 0;
   std::uint64_t pointerId = 0;                         // touch device id × 2^32 xor finger id
   float         x = 0, y = 0;
   int           device = -1;
   bool          gameController = false;
};

bool PointerEventNext    (PointerEvent &event);         // the next queued mouse, joystick or finger event; false when none
void PointerSetup        ();                            // no touch-to-mouse or mouse-to-touch emulation; capture while a button is held
bool CursorDesktopPos    (int &x, int &y);              // the system cursor in desktop pixels; false when unknown
bool WindowDesktopPos    (void *window, int &x, int &y);// the client origin in desktop pixels
bool WindowHasMouseFocus (void *window);                // the cursor is over it, as the window system reports
void CursorWarp          (int desktopX, int desktopY);
void CursorClip          (void *window, const int *rect);// left, top, right, bottom (exclusive) in window pixels; null releases
bool CursorClipRect      (void *window, int rect[4]);   // the applied clip; false when none
void CursorSetArrow      ();                            // the system arrow, shown
void CursorHide          ();
void CursorSet           (void *cursor);                // a platform cursor made elsewhere, shown
void CursorFree          (void *cursor);                // null is ignored
bool CursorShown         ();

} // namespace TG::Platform
