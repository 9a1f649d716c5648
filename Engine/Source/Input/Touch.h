#pragma once
// Touches: one record per active finger or pen, with the per-frame gesture step (movement,
// smoothing, velocity, long press, drag, tap and double tap).
#include "Memory/Memt.h"
#include "Misc/Smooth.h"
#include "Misc/Vec.h"

namespace TG {

constexpr Byte BS_LONG_PRESS = 32;         // a touch's state: the held touch turned 0.35 s old this frame

struct Touch {
   Bool moved         = false;             // left its start position
   Bool dragging      = false;
   Bool scrollAllowed = true;
   Bool scrolling     = false;
   Bool pen           = false;
   Bool tapCandidate  = true;              // remembered as a tap when released
   Bool finished      = false;             // up or lost: removed at the end of the frame
   Byte scrollAxes    = 0;                 // 1 horizontal, 2 vertical
   Byte state         = 0;                 // BUTTON_STATE bits and BS_LONG_PRESS
   UInt id            = 0;
   Flt  age           = 0;                 // seconds since the start, as of this frame
   Dbl  startTime;                         // application time of the push
   Int  pixelPos[2]   = {0, 0};            // desktop pixels
   Int  pixelDelta[2] = {0, 0};
   Vec2 startPos{0, 0}, prevPos{0, 0}, pos{0, 0}, smoothPos{0, 0}; // screen coordinates
   Vec2 delta{0, 0};                       // this frame
   Vec2 scaledDelta{0, 0};                 // delta x the display's scale factor
   Vec2 velocity{0, 0};                    // smoothed scaled delta per second
   ULong pointerId    = 0;
   Ptr  touched       = nullptr;           // the GUI object under the start position
   SmoothValue2     posSmoother{3};
   SmoothValueTime2 velocitySmoother{1.0f / 120};

   Touch();
   void begin  (const Vec2 &at);           // every position and the smoother's history at the first point
   void restart(const Vec2 &at);           // a second down of a known pointer
   void update ();

   static Touch *Find(ULong pointerId);    // null when there is none
};

struct RecentTap { Dbl startTime; Vec2 startPos; };

extern Memt<Touch, 10>    TouchList;       // records move when others are removed
extern Memt<RecentTap, 2> RecentTaps;
extern UInt               NextTouchId;
extern Bool               MouseAsTouch;    // mouse button 0 drives a touch; off

enum TOUCH_POINTER : Byte {                // what the window system reports of a pointer
   TOUCH_DOWN,                             // contact
   TOUCH_ENTER,                            // in range without contact (a hovering pen)
   TOUCH_MOVE,
   TOUCH_UP,                               // contact ended
   TOUCH_LEAVE,                            // out of range
   TOUCH_LOST,                             // capture lost: the position is not updated
};

struct TouchPointerRecord {
   TOUCH_POINTER kind;
   ULong pointerId;
   Vec2  screen;                           // screen coordinates
   Int   pixel[2];                         // desktop pixels
   Bool  pen;
};

Touch &AddTouch();
void   TouchPointer (const TouchPointerRecord &record); // the window procedure's pointer rows
void   UpdateTouches();                    // the frame step
void   ClearTouches ();                    // the end of the frame: taps remembered, finished touches dropped

} // namespace TG
