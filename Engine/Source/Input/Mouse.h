#pragma once
// The mouse: button states with push, release, double-click and tap detection, the cursor in
// screen coordinates and window pixels, movement and wheel per frame, dragging, clipping and
// the system cursor over the window.
#include "Input/InputEvent.h"
#include "Memory/Memc.h"
#include "Misc/Smooth.h"
#include "Misc/Vec.h"

namespace TG {

namespace Platform { struct PointerEvent; }

struct MouseCursor {
   Ptr systemHandle = nullptr;            // a platform cursor
   Ptr picture      = nullptr;            // an image the engine draws itself
   Ptr pictureRef   = nullptr;
   Int hotSpot[2]   = {0, 0};
};

struct MousePending {                     // a button change deferred to a later frame
   Byte push;                             // 1 push, 0 release
   Byte button;
};
extern Memc<MousePending> MousePendingList;

struct Mouse {
   Byte  button[8] = {};                  // BUTTON_STATE bits: 0 left, 1 right, 2 middle, 3 and 4 the extras
   Bool  movedSincePush   = false;        // the last pushed button, while held, left its push position
   Bool  dragging         = false;
   Bool  doubleClickArmed = false;        // the next push of the last pushed button may be a double click
   Bool  present          = false;
   Bool  used             = false;        // sticky
   Bool  cursorInside     = false;        // over the window's client area
   Bool  cursorVisible    = true;
   Bool  clipToRect       = false;
   Bool  clipToWindow     = false;
   Bool  freezeWanted     = false;        // set anew every frame the cursor is to stay frozen
   Bool  frozen           = false;
   Bool  activeThisFrame  = false;
   Bool  swappedButtons   = false;
   Int   lastPushed       = -1;
   Flt   speed            = 0.005f;       // multiplier of raw device counts
   Dbl   lastPushTime     = 0, lastWheelTime = 0; // application time
   Vec2  pos{0, 0};                       // screen coordinates
   Vec2  smoothedRawDelta{0, 0};
   Vec2  posDelta{0, 0};                  // this frame
   Vec2  rawDelta{0, 0};                  // device counts since the last frame, y up; scaled by speed in update
   Vec2  velocity{0, 0};                  // smoothed, screen coordinates per second
   Vec2  pushPos{0, 0};
   Vec2  wheel{0, 0};                     // notches this frame: x horizontal, y vertical
   Vec2  wheelRemainder{0, 0};            // notches not turned into steps yet
   Int   windowPixel[2] = {0, 0};
   Int   screenPixel[2] = {0, 0};         // desktop pixels
   Int   pixelDelta[2]  = {0, 0};         // desktop pixels moved this frame
   Int   wheelSteps[2]  = {0, 0};
   Flt   clipRect[4]    = {0, 0, 0, 0};   // screen coordinates: min x, min y, max x, max y
   SmoothValue2     deltaSmoother{3};
   SmoothValueTime2 velocitySmoother{1.0f / 120};
   CChar8 *buttonNames[8] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5", "Mouse6", "Mouse7", "Mouse8"};
   MouseCursor  defaultCursor;
   MouseCursor *cursor = nullptr;

   void push          (Int b);            // deferred while older changes wait or b was released this frame
   void release       (Int b);
   void pushNow       (Int b);
   void releaseNow    (Int b);
   void update        ();                 // once per frame, after the keyboard
   void updatePosition();                 // reads the system cursor
   void setPos        (const Vec2 &screen); // moves the system cursor
   void clip          ();                 // applies the clip settings
   void show          (Bool visible);
   void updateCursor  ();                 // the system cursor over the window
   Bool hasCustomCursor()const;
   void create        ();                 // the device creation's mouse step
   void acquire       ();                 // the focus change's mouse step
   void clear         ();                 // end of frame: one-frame bits and deltas, then two deferred changes
   void releaseCursor ();                 // at exit: the default cursor's handle

private:
   void pushPending   (Bool push, Int b);
   void freezeStep    ();
   void dragStep      ();
   void wheelStep     ();
};
extern Mouse Ms;

Vec2 PixelToScreen(Int x, Int y);         // window pixels to screen coordinates by the display's transform
Int  ScreenToPixelX(Flt x);               // rounded half away from zero
Int  ScreenToPixelY(Flt y);

void PointerProc(const Platform::PointerEvent &event); // a mouse, finger or controller event of the main window

extern Int MouseCursorRetry;              // a display change sets it: the cursor is read and applied again that many frames
void MouseUpdateCursorLater();            // a call-later step; queues itself again while retries are left

} // namespace TG
