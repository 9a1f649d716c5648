/*
 * Turns pointer records, and the mouse when MouseAsTouch is on, into TouchList entries carrying
 * per-frame gesture state. TouchPointer and MouseDrivesTouch record positions and button bits;
 * UpdateTouches then derives movement, velocity, drag, long press and taps from them. ClearTouches
 * belongs last in the frame, after the touches have been read, because it wipes the one-frame bits
 * and drops finished entries. It also files released touches in RecentTaps, where a later push
 * looks for its double tap.
 */
#include "Input/Touch.h"

#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Gui/GUI.h"
#include "Misc/Time.h"

#include <cmath>

namespace TG {

Memt<Touch, 10>    TouchList;
Memt<RecentTap, 2> RecentTaps;
UInt               NextTouchId = 0;
Bool               MouseAsTouch = false;

namespace {

constexpr Flt  LongPressAge    = 0.35f;
constexpr Flt  PenSlowAge      = 0.07f;     // a pen's small move counts only from this age
constexpr Flt  MoveDistance2   = 0.000625f; // 0.025 squared
constexpr Flt  PenFastDistance2= 0.004225f; // 0.065 squared: counts at once
constexpr Flt  DragAge         = 0.15f;
constexpr Flt  TapAge          = 0.25f;
constexpr Dbl  DoubleTapTime   = 0.33;      // beyond the frame delta
constexpr Flt  DoubleTapDistance2 = 0.0064f; // 0.08 squared

// The mouse's touch is keyed by the address of the mouse: no system pointer id can be it.
const ULong MousePointerId = ULong(reinterpret_cast<UIntPtr>(&Ms));

Flt ScaledDistance2(const Vec2 &a, const Vec2 &b)
{
   const Flt dx = a.x - b.x, dy = a.y - b.y;
   return (dx * dx + dy * dy) * D.scaleFactor * D.scaleFactor;
}

void RemoveTouch(Int i)
{
   // Shifting keeps the remaining touches in order, but a Touch pointer or reference at or past i
   // then names another entry.
   for(Int j = i; j + 1 < TouchList.elms(); j++) TouchList[j] = TouchList[j + 1];
   TouchList.removeLast();
}

void RemoveTap(Int i)
{
   RecentTaps[i] = RecentTaps[RecentTaps.elms() - 1];
   RecentTaps.removeLast();
}

Touch &MouseTouch(Bool &created)
{
   created = false;
   if(Touch *const t = Touch::Find(MousePointerId)) return *t;
   created = true;
   Touch &t = AddTouch();
   t.pointerId = MousePointerId;
   t.begin(Ms.pos);
   t.touched = GUI.test(Ms.pos);
   return t;
}

void FollowMouse(Touch &t)
{
   t.pixelPos[0] = Ms.screenPixel[0];
   t.pixelPos[1] = Ms.screenPixel[1];
   t.pos = Ms.pos;
}

void MouseDrivesTouch()
{
   const Byte b = Ms.button[0];
   Bool created = false;
   if(b & BS_PUSHED)
   {
      Touch &t = MouseTouch(created);
      FollowMouse(t);
      t.state = BS_ON | BS_PUSHED | (b & BS_DOUBLE);
      t.tapCandidate = !(b & BS_DOUBLE);
      return;
   }
   if((b & BS_ON) && !(b & BS_RELEASED))
   {
      Touch &t = MouseTouch(created);
      // The button can be held with no touch yet, as when MouseAsTouch is switched on mid-press;
      // the touch then starts with a push.
      if(created) t.state = BS_ON | BS_PUSHED;
      FollowMouse(t);
      t.pixelDelta[0] = Ms.pixelDelta[0];
      t.pixelDelta[1] = Ms.pixelDelta[1];
      return;
   }
   Touch *const t = Touch::Find(MousePointerId);
   if(!t) return;
   FollowMouse(*t);
   t->pixelDelta[0] = Ms.pixelDelta[0];
   t->pixelDelta[1] = Ms.pixelDelta[1];
   t->finished = true;
   if(!(t->state & BS_ON)) return;
   t->state = Byte((t->state & ~BS_ON) | BS_RELEASED | (b & BS_TAPPED));
}

} // namespace

Touch::Touch() : startTime(Time.appTime) {}

void Touch::begin(const Vec2 &at)
{
   // With prevPos and the smoother's history at the first point, the first update sees no jump
   // from (0, 0).
   startPos = prevPos = pos = smoothPos = at;
   for(SmoothVec2 &slot : posSmoother.slots) slot = {at.x, at.y};
}

void Touch::restart(const Vec2 &at)
{
   moved = dragging = scrolling = false;
   scrollAllowed = true;
   age = 0;
   startTime = Time.appTime;
   startPos = pos = at;
   touched = GUI.test(at);
   scrollAxes = 0;
}

Touch *Touch::Find(const ULong pointerId)
{
   for(Int i = TouchList.elms() - 1; i >= 0; i--)
      if(TouchList[i].pointerId == pointerId) return &TouchList[i];
   return nullptr;
}

Touch &AddTouch()
{
   Touch &t = TouchList.New();
   // Id 0 is skipped, also after the counter wraps.
   if(!NextTouchId) NextTouchId = 1;
   t.id = NextTouchId++;
   return t;
}

void Touch::update()
{
   const Flt oldAge = age;
   age = Flt(Time.appTime - startTime);
   delta = {pos.x - prevPos.x, pos.y - prevPos.y};
   prevPos = pos;
   scaledDelta = {delta.x * D.scaleFactor, delta.y * D.scaleFactor};
   const SmoothVec2 smoothed = posSmoother.update({pos.x, pos.y});
   smoothPos = {smoothed.x, smoothed.y};
   const Flt dt = Flt(Time.delta);
   const Bool edge = state & (BS_PUSHED | BS_RELEASED);
   // A push or release without movement leaves the velocity alone, so a lifted finger keeps the
   // speed it had; the dt test avoids dividing by zero.
   if((!edge || scaledDelta.x || scaledDelta.y) && dt)
   {
      const SmoothVec2 v = velocitySmoother.update({scaledDelta.x / dt, scaledDelta.y / dt}, dt);
      velocity = {v.x, v.y};
   }
   if(state & BS_ON)
   {
      if(!dragging)
      {
         if(!moved)
         {
            // Only the frame that crosses the limit sets the bit: ages 0.34 then 0.36 do, 0.36
            // then 0.38 do not.
            if(oldAge < LongPressAge && age >= LongPressAge) state |= BS_LONG_PRESS;
            const Flt d = ScaledDistance2(startPos, pos);
            // A scaled move of 0.03 squares to 0.0009: enough for a finger at once, while a pen
            // must already have been 0.07 s old last frame or move 0.065.
            moved = pen ? (d >= MoveDistance2 && oldAge >= PenSlowAge) || d >= PenFastDistance2 : d >= MoveDistance2;
         }
         if(moved && oldAge >= DragAge) dragging = true;
      }
      // The bits accumulate over the touch: sideways movement followed by vertical leaves 3.
      if(scrollAllowed && (velocity.x || velocity.y)) scrollAxes |= std::fabs(velocity.x) > std::fabs(velocity.y) ? 1 : 2;
   }
   else if(!(state & BS_RELEASED)) moved = dragging = scrolling = false;
   if((state & BS_RELEASED) && !moved && oldAge <= TapAge) state |= BS_TAPPED;
   if(!(state & BS_PUSHED)) return;
   // Measured from push to push: with a frame delta of 0.02 s, a tap begun up to 0.35 s ago still
   // pairs.
   const Dbl oldest = Time.appTime - (Time.delta + DoubleTapTime);
   for(Int i = RecentTaps.elms() - 1; i >= 0; i--)
   {
      if(RecentTaps[i].startTime < oldest) { RemoveTap(i); continue; }
      if(ScaledDistance2(RecentTaps[i].startPos, pos) > DoubleTapDistance2) continue;
      state |= BS_DOUBLE;
      // The second push is not remembered in turn, so a third tap starts a new pair.
      tapCandidate = false;
      RemoveTap(i);
      break;
   }
}

void TouchPointer(const TouchPointerRecord &r)
{
   Touch *t = Touch::Find(r.pointerId);
   if(r.kind == TOUCH_DOWN || r.kind == TOUCH_ENTER)
   {
      if(t)
      {
         // A pointer that returns before ClearTouches has run keeps its entry and id.
         t->finished = false;
         if(r.kind == TOUCH_DOWN) t->restart(r.screen);
      }
      else
      {
         t = &AddTouch();
         t->pointerId = r.pointerId;
         t->pen = r.pen;
         t->begin(r.screen);
         t->touched = GUI.test(r.screen);
      }
      t->pixelPos[0] = r.pixel[0];
      t->pixelPos[1] = r.pixel[1];
      if(r.kind == TOUCH_DOWN) t->state = BS_ON | BS_PUSHED;
      return;
   }
   if(!t) return;
   if(r.kind != TOUCH_LOST)
   {
      // Several records can arrive in one frame, so the deltas add up until ClearTouches zeroes
      // them.
      t->pixelDelta[0] += r.pixel[0] - t->pixelPos[0];
      t->pixelDelta[1] += r.pixel[1] - t->pixelPos[1];
      t->pixelPos[0] = r.pixel[0];
      t->pixelPos[1] = r.pixel[1];
      t->pos = r.screen;
   }
   if(r.kind == TOUCH_MOVE) return;
   t->finished = true;
   // A pen that only hovered was never on, so it finishes without a release.
   if(t->state & BS_ON) t->state = Byte((t->state & ~BS_ON) | BS_RELEASED);
}

void UpdateTouches()
{
   if(MouseAsTouch) MouseDrivesTouch();
   for(Int i = TouchList.elms() - 1; i >= 0; i--) TouchList[i].update();
}

void ClearTouches()
{
   // Backwards, so that RemoveTouch shifts only entries already handled.
   for(Int i = TouchList.elms() - 1; i >= 0; i--)
   {
      Touch &t = TouchList[i];
      if((t.state & BS_RELEASED) && t.tapCandidate) RecentTaps.add(RecentTap{t.startTime, t.startPos});
      if(t.finished) { RemoveTouch(i); continue; }
      t.pixelDelta[0] = t.pixelDelta[1] = 0;
      t.state &= BS_ON | BS_RESERVED;
   }
}

void TouchUpdate() { UpdateTouches(); }
void TouchClear () { ClearTouches(); }

} // namespace TG
