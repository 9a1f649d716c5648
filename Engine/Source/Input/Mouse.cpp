/*
 * Gathers button, motion and wheel input into per-frame mouse state and drives the system cursor's
 * position, confinement and shape. Input adds to Ms or changes its buttons between frames;
 * update() then derives position, deltas, velocity, dragging and wheel steps, and clear() ends the
 * frame by wiping the one-frame values and replaying deferred button changes. Positions move
 * between desktop pixels, window pixels and screen coordinates through the window origin and the
 * display's transform.
 */
#include "Input/Mouse.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Misc/Time.h"
#include "Platform/Pointer.h"

#include <algorithm>
#include <cmath>

namespace TG {

Memc<MousePending> MousePendingList;
Mouse              Ms;

namespace {

constexpr Dbl DoubleClickTime = 0.25;      // beyond the frame delta
constexpr Dbl DragTime        = 0.15;
constexpr Flt DragDistance2   = 0.0001f;   // squared, in scale-factor units
constexpr Dbl WheelPause      = 1.0;       // a longer pause drops the wheel remainder
constexpr Flt WheelStepLead   = 0.1f;      // 0.9 notch already gives a step

// The frame delta widens the limit so that a slow frame does not use up the whole window: at a
// delta of 0.1 s, 0.35 s still counts as quick.
Bool Quick(Dbl since) { return Time.appTime - since <= Time.delta + DoubleClickTime; }

Int ToPixel(Flt c, Int axis) { return Int(std::lround((c - D.pixelToScreenOffset[axis]) / D.pixelToScreenScale[axis])); }

Int Clamp(Int v, Int low, Int high) { return v < low ? low : v > high ? high : v; }

Flt ClampIn(Flt v, Flt low, Flt high) { return v < low ? low : std::min(v, high); }

struct PixelBounds { Int left, top, right, bottom; };

// Screen-coordinate bounds as window pixels; screen y grows upwards, so its max is the top.
PixelBounds ToPixels(const Flt rect[4]) { return {ScreenToPixelX(rect[0]), ScreenToPixelY(rect[3]), ScreenToPixelX(rect[2]), ScreenToPixelY(rect[1])}; }

// The lead works away from zero in both directions. A remainder of 0.9 gives one step and leaves
// -0.1, so the borrowed part is paid back by later notches; 2.5 gives two steps and leaves 0.5.
Flt WheelSteps(Flt remainder) { return std::trunc(remainder + (remainder < 0 ? -WheelStepLead : WheelStepLead)); }

} // namespace

Vec2 PixelToScreen(Int x, Int y)
{
   return {Flt(x) * D.pixelToScreenScale[0] + D.pixelToScreenOffset[0], Flt(y) * D.pixelToScreenScale[1] + D.pixelToScreenOffset[1]};
}

Int ScreenToPixelX(Flt x) { return ToPixel(x, 0); }
Int ScreenToPixelY(Flt y) { return ToPixel(y, 1); }

void Mouse::pushNow(Int b)
{
   // A repeated push of a held button changes nothing, so its push time and position stay those of
   // the real push.
   if(button[b] & BS_ON) return;
   Byte kind = BS_PUSHED;
   // A double click disarms the next one: of four quick pushes of one button, the second and
   // fourth are doubles, the third a plain push that arms again.
   if(b == lastPushed && doubleClickArmed && Quick(lastPushTime))
   {
      kind = BS_PUSHED | BS_DOUBLE;
      doubleClickArmed = false;
   }
   else
   {
      used = true;
      doubleClickArmed = true;
   }
   button[b] |= BS_ON | kind;
   AddInputEvent(kind, INPUT_MOUSE, Byte(b));
   lastPushed = b;
   pushPos = pos;
   lastPushTime = Time.appTime;
}

void Mouse::releaseNow(Int b)
{
   // A release without a matching push is dropped and queues no event.
   if(!(button[b] & BS_ON)) return;
   // The time is that of the last push of any button.
   const Byte kind = !movedSincePush && Quick(lastPushTime) ? BS_RELEASED | BS_TAPPED : BS_RELEASED;
   AddInputEvent(kind, INPUT_MOUSE, Byte(b));
   button[b] = Byte((button[b] | kind) & ~BS_ON);
}

void Mouse::pushPending(Bool isPush, Int b) { MousePendingList.add(MousePending{Byte(isPush), Byte(b)}); }

void Mouse::push(Int b)
{
   // Also rejects the -1 that PointerProc passes for an unmapped button.
   if(b < 0 || b >= 8) return;
   // Every change is seen for at least a frame: a push right after a release waits.
   if(MousePendingList.elms() || (button[b] & BS_RELEASED)) { pushPending(true, b); return; }
   pushNow(b);
}

void Mouse::release(Int b)
{
   if(b < 0 || b >= 8) return;
   // A release waits only behind older changes, to keep their order. Otherwise it applies at once,
   // so a push and release within one frame leave both bits set and the click is still seen.
   if(MousePendingList.elms()) { pushPending(false, b); return; }
   releaseNow(b);
}

void Mouse::updatePosition()
{
   Int x = 0, y = 0, originX = 0, originY = 0;
   // When the cursor cannot be read, position, deltas and cursorInside all keep their previous
   // values.
   if(!Platform::CursorDesktopPos(x, y)) return;
   // Added rather than assigned, because setPos() and the retry step can also read the cursor
   // within the frame; clear() zeroes the sum.
   pixelDelta[0] += x - screenPixel[0];
   pixelDelta[1] += y - screenPixel[1];
   screenPixel[0] = x;
   screenPixel[1] = y;
   Platform::WindowDesktopPos(App.window.handle, originX, originY);
   windowPixel[0] = x - originX;
   windowPixel[1] = y - originY;
   cursorInside = windowPixel[0] >= 0 && windowPixel[1] >= 0 && windowPixel[0] < D.clientWidth && windowPixel[1] < D.clientHeight
               && Platform::WindowHasMouseFocus(App.window.handle);
}

void Mouse::freezeStep()
{
   // The request is consumed here, so a frame without a new one thaws the cursor. clip() runs only
   // when the frozen state changes.
   if(freezeWanted)
   {
      const Bool was = frozen;
      frozen = true;
      freezeWanted = false;
      if(!was) clip();
   }
   else if(frozen)
   {
      frozen = false;
      clip();
   }
}

void Mouse::dragStep()
{
   if(lastPushed < 0 || lastPushed >= 8) { movedSincePush = dragging = false; return; }
   const Byte state = button[lastPushed];
   if(state & BS_ON)
   {
      if(dragging) return;
      const Flt dx = pushPos.x - pos.x, dy = pushPos.y - pos.y;
      // Once set, the flag stays for the rest of the hold, even if the cursor returns to its
      // start. At scale factor 1 the threshold is a distance of 0.01.
      if(!movedSincePush && (dx * dx + dy * dy) * D.scaleFactor * D.scaleFactor >= DragDistance2) movedSincePush = true;
      // A drag needs both movement and time: at a delta of 0.02 s, at least 0.17 s since the push.
      if(movedSincePush && Time.appTime - lastPushTime >= Time.delta + DragTime) dragging = true;
   }
   else if(!(state & BS_RELEASED)) movedSincePush = dragging = false;
}

void Mouse::wheelStep()
{
   if(wheel.x || wheel.y)
   {
      // After a pause the old fraction is replaced, so a stale 0.4 cannot combine with a fresh 0.5
      // into a step.
      if(Time.appTime > lastWheelTime + WheelPause) wheelRemainder = wheel;
      else { wheelRemainder.x += wheel.x; wheelRemainder.y += wheel.y; }
      lastWheelTime = Time.appTime;
   }
   const Flt stepX = WheelSteps(wheelRemainder.x), stepY = WheelSteps(wheelRemainder.y);
   if(stepX) { wheelSteps[0] += Int(stepX); wheelRemainder.x -= stepX; }
   if(stepY) { wheelSteps[1] += Int(stepY); wheelRemainder.y -= stepY; }
}

void Mouse::update()
{
   // Runs before the cursor is read, so a new freeze holds the position known from the previous
   // frame.
   freezeStep();
   const Bool wasInside = cursorInside;
   updatePosition();
   if(cursorInside && !wasInside) updateCursor(); // the cursor came over the window: ours applies
   const Vec2 old = pos;
   pos = PixelToScreen(windowPixel[0], windowPixel[1]);
   posDelta = {pos.x - old.x, pos.y - old.y};
   // Scaled in place: a second update() before clear() would apply the speed twice.
   rawDelta = {rawDelta.x * speed, rawDelta.y * speed};
   const SmoothVec2 smoothed = deltaSmoother.update({rawDelta.x, rawDelta.y});
   smoothedRawDelta = {smoothed.x, smoothed.y};
   const Flt delta = Flt(Time.delta);
   // A zero frame delta would divide by zero; velocity then keeps its last value.
   if(delta)
   {
      const SmoothVec2 v = velocitySmoother.update({posDelta.x / delta, posDelta.y / delta}, delta);
      velocity = {v.x, v.y};
   }
   dragStep();
   const Bool wheelMoved = wheel.x || wheel.y;
   wheelStep();
   activeThisFrame = pixelDelta[0] || pixelDelta[1] || wheelMoved || (button[0] & BS_PUSHED);
   if(activeThisFrame) used = true;
}

void Mouse::setPos(const Vec2 &screen)
{
   const Vec2 old = pos;
   // Set before clip(), which builds the frozen one-pixel area from pos; otherwise the old area
   // would still confine the cursor when it is warped.
   pos = screen;
   if(frozen && App.active) clip();
   Int originX = 0, originY = 0;
   Platform::WindowDesktopPos(App.window.handle, originX, originY);
   Platform::CursorWarp(ScreenToPixelX(screen.x) + originX, ScreenToPixelY(screen.y) + originY);
   updatePosition();
   // Read back because the cursor may have landed elsewhere than asked, through pixel rounding or
   // clipping; posDelta then gets the movement that really happened.
   pos = PixelToScreen(windowPixel[0], windowPixel[1]);
   posDelta.x += pos.x - old.x;
   posDelta.y += pos.y - old.y;
}

void Mouse::clip()
{
   // Confinement is lifted whenever the application is inactive, whatever the settings say.
   if(!App.active || !(frozen || clipToRect || clipToWindow)) { Platform::CursorClip(App.window.handle, nullptr); return; }
   const PixelBounds window = ToPixels(D.screenRect);
   Int rect[4];
   if(frozen)
   {
      Vec2 at = pos;
      if(clipToRect) at = {ClampIn(at.x, clipRect[0], clipRect[2]), ClampIn(at.y, clipRect[1], clipRect[3])};
      Int x = ScreenToPixelX(at.x), y = ScreenToPixelY(at.y);
      if(clipToWindow) { x = Clamp(x, window.left, window.right); y = Clamp(y, window.top, window.bottom); }
      // Right and bottom are one past the last pixel: frozen at x = 400, the area runs from 400 to
      // 401.
      rect[0] = x; rect[1] = y; rect[2] = x + 1; rect[3] = y + 1;
   }
   else
   {
      PixelBounds area = clipToRect ? ToPixels(clipRect) : window;
      // Each edge is clamped to the window, so a rectangle reaching outside it is cut down to
      // their overlap.
      if(clipToRect && clipToWindow)
      {
         area.left   = Clamp(area.left,   window.left, window.right);
         area.right  = Clamp(area.right,  window.left, window.right);
         area.top    = Clamp(area.top,    window.top,  window.bottom);
         area.bottom = Clamp(area.bottom, window.top,  window.bottom);
      }
      rect[0] = area.left; rect[1] = area.top; rect[2] = area.right + 1; rect[3] = area.bottom + 1;
   }
   Platform::CursorClip(App.window.handle, rect);
}

void Mouse::show(Bool visible)
{
   if(cursorVisible == visible) return;
   cursorVisible = visible;
   updateCursor();
}

Bool Mouse::hasCustomCursor()const { return cursor && cursor->systemHandle && !VirtualRealityActive(); }

void Mouse::updateCursor()
{
   // Outside the window the cursor is left alone; update() calls this again when it enters.
   if(!cursorInside) return;
   if(!App.active)        { Platform::CursorSetArrow(); return; }
   if(!cursorVisible)     { Platform::CursorHide(); return; }
   if(hasCustomCursor())  { Platform::CursorSet(cursor->systemHandle); return; }
   if(cursor && cursor->pictureRef) { Platform::CursorHide(); return; } // the engine draws it
   Platform::CursorSetArrow();
}

void Mouse::create()
{
   swappedButtons = false; // pushes and releases both arrive after the server's button mapping
   Platform::PointerSetup();
   windowPixel[0] = screenPixel[0] = D.clientWidth / 2;
   windowPixel[1] = screenPixel[1] = D.clientHeight / 2;
   updatePosition();
   // The first read is measured from the window centre set above, so its difference is not real
   // movement.
   pixelDelta[0] = pixelDelta[1] = 0;
}

void Mouse::acquire()
{
   if(frozen || clipToRect || clipToWindow) clip();
   updateCursor();
}

void Mouse::clear()
{
   // Held buttons keep BS_ON. The wipe comes before the replay, so the bits set by replayed
   // changes last through the next frame.
   for(Byte &b : button) b &= BS_ON | BS_RESERVED;
   rawDelta = wheel = {0, 0};
   pixelDelta[0] = pixelDelta[1] = wheelSteps[0] = wheelSteps[1] = 0;
   // The count is taken first: the replay itself may defer again.
   const Int n = std::min(MousePendingList.elms(), 2);
   // With release, push and release waiting, the first two apply now and the last at the next
   // frame end.
   for(Int i = 0; i < n; i++)
   {
      const MousePending change = MousePendingList[0];
      MousePendingList.remove(0, true);
      if(change.push) pushNow(change.button);
      else            releaseNow(change.button);
   }
}

void Mouse::releaseCursor()
{
   Platform::CursorFree(defaultCursor.systemHandle);
   // The reset clears the freed handle, so neither a second call nor a cursor pointer to
   // defaultCursor finds it.
   defaultCursor = MouseCursor();
}

Int MouseCursorRetry = 0;

void MouseUpdateCursorLater()
{
   Ms.updatePosition();
   Ms.updateCursor();
   // With a retry count of 3, the first call is followed by three more.
   if(!MouseCursorRetry) return;
   MouseCursorRetry--;
   App.callLater.addOnce(MouseUpdateCursorLater);
}

void MouseUpdate        () { Ms.update(); }
Bool MouseButtonsHeld   () { return Ms.button[0] || Ms.button[1]; }
void MouseCursorRelease () { Ms.releaseCursor(); }
void MouseCreate        () { Ms.create(); }
void MouseAcquire       (Bool) { Ms.acquire(); }
void MouseClear         () { Ms.clear(); }

} // namespace TG
