/*
 * Turns controller readings into button states, events, sticks, triggers and navigation steps.
 * Polling compares a fresh reading with the previous one and queues the differences in
 * JoypadThreadEvents, from the polling thread, the main thread or both. UpdateJoypads then applies
 * those events in order on the main thread, which changes the button bytes and fills
 * InputEventList, and finally updateAxes copies the newest stick and trigger values and runs the
 * repeat timers. The order matters: the timers look at buttons and directions that the events have
 * just set.
 */
#include "Input/Joypad.h"

#include "Misc/Time.h"
#include "Platform/Joypad.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace TG {
namespace {

constexpr Dbl DoublePressTime   = 0.25;        // beyond the frame delta
constexpr Flt FirstRepeat       = 0.21f;
constexpr Flt ButtonRepeat      = 0.05f;
constexpr Flt DpadRepeat        = 0.05f;
constexpr Flt StickRepeat       = 0.08f;
constexpr Flt StickThreshold    = 0.333f;
constexpr Flt TriggerPressed    = 30.0f / 255; // a trigger past this is its button held
constexpr Flt Diagonal          = 0.70710677f;
constexpr Byte DpadLeft = 17, DpadRight = 18, DpadDown = 19, DpadUp = 20;
constexpr Byte TriggerButton[2] = {6, 7};

struct PadButton { UInt flag; Byte button; };
constexpr PadButton PadButtons[] = {
   {Platform::GAMEPAD_A, 0}, {Platform::GAMEPAD_B, 1}, {Platform::GAMEPAD_X, 2}, {Platform::GAMEPAD_Y, 3},
   {Platform::GAMEPAD_LEFT_SHOULDER, 4}, {Platform::GAMEPAD_RIGHT_SHOULDER, 5},
   {Platform::GAMEPAD_LEFT_THUMB, 8}, {Platform::GAMEPAD_RIGHT_THUMB, 9},
   {Platform::GAMEPAD_VIEW, 10}, {Platform::GAMEPAD_MENU, 11},
};
constexpr UInt PadDpad = Platform::GAMEPAD_UP | Platform::GAMEPAD_DOWN | Platform::GAMEPAD_LEFT | Platform::GAMEPAD_RIGHT;

Flt Now() { return Flt(Time.appTime); }

SByte Axis(Bool negative, Bool positive) { return SByte(Int(positive) - Int(negative)); }

// The release is queued before the push. For a jump from left to right, DpadButton first sets the
// axis to 0 and then to 1; the other way round, the release would wipe out the new direction.
void QueueStick(SByte from, SByte to, Byte negative, Byte positive, Byte index)
{
   if(from == to) return;
   if(from) JoypadThreadEvents.add(InputEvent{BS_RELEASED, INPUT_JOYPAD, from < 0 ? negative : positive, index, 0, 0});
   if(to)   JoypadThreadEvents.add(InputEvent{BS_PUSHED,   INPUT_JOYPAD, to   < 0 ? negative : positive, index, 0, 0});
}

// Compares one axis with the larger magnitude m, which the caller has checked to be above the
// threshold and so not zero. A stick at (0.8, 0.3) gives 0.375 for y and counts as right; at (0.8,
// 0.5) the ratio is 0.625 and both axes count.
SByte StickDirection(Flt v, Flt m) { return v / m > 0.5f ? 1 : v / m < -0.5f ? -1 : 0; }

void DpadButton(Joypad &j, const InputEvent &e)
{
   const Bool pushed = e.kind & BS_PUSHED;
   const Int  axis = e.button <= DpadRight ? 0 : 1;
   const SByte dir = e.button == DpadRight || e.button == DpadUp ? 1 : -1;
   j.dpad[axis] = pushed ? dir : 0;
   // Steps add up, so two quick pushes to the right within one frame move two places.
   if(pushed) j.dpadStep[axis] = SByte(j.dpadStep[axis] + dir);
   const Flt scale = j.dpad[0] && j.dpad[1] ? Diagonal : 1.0f;
   j.dpadVector = {j.dpad[0] * scale, j.dpad[1] * scale};
}

void TriggerEvent(Joypad &j, const InputEvent &e)
{
   const Int t = e.button;
   j.triggerAxesSeen |= Byte(1 << t);
   const Flt stored = j.trigger[t], value = e.newValue;
   // An unchanged value queues nothing and cannot cross the button threshold.
   if(value == stored) return;
   QueueJoypadAxis(InputEventList, stored, value, e.button, j.index);
   // Only crossing the threshold, about 0.118, moves the button. Going from 0.10 to 0.15 pushes
   // it; going on to 0.30 queues an axis event and leaves the button held.
   if((stored >= TriggerPressed) != (value >= TriggerPressed))
   {
      if(value > stored) j.push(TriggerButton[t]);
      else               j.release(TriggerButton[t]);
   }
   j.trigger[t] = value;
}

void ApplyThreadEvent(const InputEvent &e)
{
   if(e.deviceIndex >= JoypadList.elms()) return;
   Joypad &j = JoypadList[e.deviceIndex];
   if(e.device == INPUT_JOYPAD_AXIS)
   {
      if(e.button <= 1) TriggerEvent(j, e);
      return;
   }
   // The direction is updated first, then the d-pad button goes through push or release like the
   // others.
   if(e.button >= DpadLeft && e.button <= DpadUp) DpadButton(j, e);
   if(e.kind & BS_PUSHED) j.push(e.button);
   else                   j.release(e.button);
}

} // namespace

void SwitchToDirection(Int position, SByte &x, SByte &y)
{
   static constexpr SByte Directions[9][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
   const Int p = position >= 1 && position <= 8 ? position : 0;
   x = Directions[p][0];
   y = Directions[p][1];
}

void QueueJoypadAxis(Memc<InputEvent> &events, Flt from, Flt to, Byte axis, Byte index)
{
   if(from == to) return;
   if(events.elms())
   {
      // Only the newest event can be extended, so order relative to button events is kept. Steps 0
      // to 0.4 to 0.9 merge into one event from 0 to 0.9, but a following 0.9 to 0.1 starts a new
      // one. Because a reversal is kept apart, a trigger pulled and let go between two frames
      // still gives both a push and a release.
      InputEvent &last = events[events.elms() - 1];
      if(last.device == INPUT_JOYPAD_AXIS && last.deviceIndex == index && last.button == axis && last.newValue == from
      && (from - last.oldValue) * (to - from) >= 0) { last.newValue = to; return; }
   }
   events.add(InputEvent{0, INPUT_JOYPAD_AXIS, axis, index, from, to});
}

void Joypad::queueButtonBit(UInt changed, UInt now, UInt flag, Byte b)const
{
   if(!(changed & flag)) return;
   JoypadThreadEvents.add(InputEvent{Byte(now & flag ? BS_PUSHED : BS_RELEASED), INPUT_JOYPAD, b, index, 0, 0});
}

void Joypad::queueStickX(SByte from, SByte to)const { QueueStick(from, to, DpadLeft, DpadRight, index); }
void Joypad::queueStickY(SByte from, SByte to)const { QueueStick(from, to, DpadDown, DpadUp, index); }

void Joypad::pollGamepad(JoypadReading &next)
{
   Platform::GamepadState s;
   // On a failed read, current is not flipped, so the previous reading stays in force and the next
   // poll compares with it.
   if(!Platform::GamepadRead(gamepad, s)) return;
   next.pad = {1, s.buttons, s.leftTrigger, s.rightTrigger, s.leftX, s.leftY, s.rightX, s.rightY};
   const auto &old = reading[current].pad;
   const UInt changed = old.buttons ^ s.buttons;
   for(const PadButton &b : PadButtons) queueButtonBit(changed, s.buttons, b.flag, b.button);
   if(changed & PadDpad)
   {
      using namespace Platform;
      // Opposite directions held together cancel to 0. Each axis is compared on its own, so moving
      // from up to up-right queues just the push of right.
      queueStickX(Axis(old.buttons & GAMEPAD_LEFT, old.buttons & GAMEPAD_RIGHT), Axis(s.buttons & GAMEPAD_LEFT, s.buttons & GAMEPAD_RIGHT));
      queueStickY(Axis(old.buttons & GAMEPAD_DOWN, old.buttons & GAMEPAD_UP), Axis(s.buttons & GAMEPAD_DOWN, s.buttons & GAMEPAD_UP));
   }
   QueueJoypadAxis(JoypadThreadEvents, Flt(old.leftTrigger), Flt(s.leftTrigger), 0, index);
   QueueJoypadAxis(JoypadThreadEvents, Flt(old.rightTrigger), Flt(s.rightTrigger), 1, index);
   current ^= 1;
}

void Joypad::pollRaw(JoypadReading &next)
{
   Int hat = 0;
   // The read fills only as many buttons and axes as the device has; clearing first keeps the rest
   // from showing values of an older reading.
   std::memset(&next, 0, sizeof(next));
   if(!Platform::JoystickRead(raw, next.raw.buttons, rawButtons, rawSwitches ? &hat : nullptr, next.raw.axes, rawAxes)) return;
   next.raw.switchPos = hat;
   const auto &old = reading[current].raw;
   for(Int i = rawButtons - 1; i >= 0; i--)
   {
      // Compared as Bool, so two different nonzero values both mean held. Map entries from 17 up
      // are skipped; the d-pad buttons in that range are driven by the hat below.
      if(Bool(next.raw.buttons[i]) == Bool(old.buttons[i]) || buttonMap[i] >= 17) continue;
      JoypadThreadEvents.add(InputEvent{Byte(next.raw.buttons[i] ? BS_PUSHED : BS_RELEASED), INPUT_JOYPAD, buttonMap[i], index, 0, 0});
   }
   if(leftTriggerAxis  != JoypadNoAxis) QueueJoypadAxis(JoypadThreadEvents, Flt(old.axes[leftTriggerAxis]),  Flt(next.raw.axes[leftTriggerAxis]),  0, index);
   if(rightTriggerAxis != JoypadNoAxis) QueueJoypadAxis(JoypadThreadEvents, Flt(old.axes[rightTriggerAxis]), Flt(next.raw.axes[rightTriggerAxis]), 1, index);
   if(rawSwitches && hat != old.switchPos)
   {
      SByte fromX, fromY, toX, toY;
      // Both positions are split into axes. From 2 (up-right) to 3 (right), x stays 1 and queues
      // nothing, while y goes from 1 to 0 and releases up.
      SwitchToDirection(old.switchPos, fromX, fromY);
      SwitchToDirection(hat, toX, toY);
      queueStickX(fromX, toX);
      queueStickY(fromY, toY);
   }
   current ^= 1;
}

void Joypad::poll()
{
   // Writes into the slot that is not current; the pollers flip current once the read has
   // succeeded and the differences are queued.
   JoypadReading &next = reading[current ^ 1];
   if(gamepad) pollGamepad(next);
   else if(raw) pollRaw(next);
}

// A button already held is ignored. After a double press the stored time is wiped, so presses at
// 1.00, 1.15 and 1.30 s with a short frame give single, double, single. The frame delta widens the
// window on slow frames. The newest push also takes over the repeat timer, so an older held button
// stops repeating.
void Joypad::push(Int b)
{
   if(b < 0 || b >= JoypadButtons || (button[b] & BS_ON)) return;
   Byte kind = BS_PUSHED;
   if(Time.appTime - lastPress[b] <= Time.delta + DoublePressTime)
   {
      kind = BS_PUSHED | BS_DOUBLE;
      lastPress[b] = -FLT_MAX;
   }
   else lastPress[b] = Now();
   button[b] |= BS_ON | kind;
   AddInputEvent(kind, INPUT_JOYPAD, Byte(b), index);
   lastPushed = Byte(b);
   buttonRepeat = Now() + FirstRepeat;
}

void Joypad::release(Int b)
{
   if(b < 0 || b >= JoypadButtons || !(button[b] & BS_ON)) return;
   // The pushed bit is left in place, so a press and release within one frame shows both: 3
   // becomes 6.
   button[b] = Byte((button[b] & ~BS_ON) | BS_RELEASED);
   AddInputEvent(BS_RELEASED, INPUT_JOYPAD, Byte(b), index);
}

void Joypad::navRepeat(const Vec2 &stick, SByte step[2], Flt &repeat)const
{
   const Flt m = std::fmax(std::fabs(stick.x), std::fabs(stick.y));
   const SByte x = m > StickThreshold ? StickDirection(stick.x, m) : 0;
   const SByte y = m > StickThreshold ? StickDirection(stick.y, m) : 0;
   // A negative repeat time marks a stick at rest. The first deflection therefore steps at once
   // and waits 0.21 s, and later steps come 0.08 s apart: 1.00, 1.21, 1.29. Changing direction
   // without passing the centre keeps the running timer.
   if(!x && !y) { repeat = -FLT_MAX; return; }
   const Flt now = Now();
   if(now < repeat) return;
   step[0] = SByte(step[0] + x);
   step[1] = SByte(step[1] + y);
   repeat = now + (repeat < 0 ? FirstRepeat : StickRepeat);
}

void Joypad::updateAxes()
{
   const JoypadReading &r = reading[current];
   if(gamepad)
   {
      leftStick  = {Flt(r.pad.leftX), Flt(r.pad.leftY)};
      rightStick = {Flt(r.pad.rightX), Flt(r.pad.rightY)};
      trigger[0] = Flt(r.pad.leftTrigger);
      trigger[1] = Flt(r.pad.rightTrigger);
   }
   else if(raw)
   {
      // Raw axes run from 0 to 1 and y grows downward, so 0.75 becomes 0.5 for x and -0.5 for y.
      if(rawAxes >= 2) leftStick = {Flt(2 * r.raw.axes[0] - 1), Flt(1 - 2 * r.raw.axes[1])};
      if(rightAxisX != JoypadNoAxis) rightStick = {Flt(2 * r.raw.axes[rightAxisX] - 1), Flt(1 - 2 * r.raw.axes[rightAxisY])};
      if(leftTriggerAxis != JoypadNoAxis) trigger[0] = Flt(r.raw.axes[leftTriggerAxis]);
      if(rightTriggerAxis != JoypadNoAxis) trigger[1] = Flt(r.raw.axes[rightTriggerAxis]);
   }
   const Flt now = Now();
   if(!dpad[0] && !dpad[1]) dpadRepeat = -FLT_MAX;
   else if(now >= dpadRepeat)
   {
      // The push itself gave the first step.
      if(dpadRepeat < 0) dpadRepeat = now + FirstRepeat;
      else
      {
         dpadRepeat = now + DpadRepeat;
         dpadStep[0] = SByte(dpadStep[0] + dpad[0]);
         dpadStep[1] = SByte(dpadStep[1] + dpad[1]);
      }
   }
   navRepeat(leftStick, leftStep, leftRepeat);
   navRepeat(rightStick, rightStep, rightRepeat);
   if(now < buttonRepeat) return;
   // When the last pushed button is up, the timer is parked at FLT_MAX until the next push sets
   // it.
   if(!(button[lastPushed] & BS_ON)) { buttonRepeat = FLT_MAX; return; }
   button[lastPushed] |= BS_REPEATED;
   AddInputEvent(BS_REPEATED, INPUT_JOYPAD, lastPushed, index);
   buttonRepeat = now + ButtonRepeat;
}

// A raw axis at 0 means full left or full up, so cleared readings have to be set to 0.5 to stand
// for a stick at rest. Both slots are set because either may be current.
void Joypad::centreRaw()
{
   for(JoypadReading &r : reading)
   {
      if(rawAxes >= 2) r.raw.axes[0] = r.raw.axes[1] = 0.5;
      if(rightAxisX != JoypadNoAxis) r.raw.axes[rightAxisX] = r.raw.axes[rightAxisY] = 0.5;
   }
}

void Joypad::reset()
{
   dpad[0] = dpad[1] = 0;
   std::memset(dpadStep, 0, sizeof(dpadStep));
   std::memset(leftStep, 0, sizeof(leftStep));
   std::memset(rightStep, 0, sizeof(rightStep));
   dpadVector = leftStick = rightStick = {0, 0};
   trigger[0] = trigger[1] = 0;
   std::memset(button, 0, sizeof(button));
   for(Flt &t : lastPress) t = -FLT_MAX;
   dpadRepeat = leftRepeat = rightRepeat = -FLT_MAX;
   buttonRepeat = FLT_MAX;
   // With the previous reading cleared, a button still held down shows up as a change at the next
   // successful poll and is pushed again.
   std::memset(reading, 0, sizeof(reading));
   if(raw && !gamepad) centreRaw();
}

void Joypad::releaseAll()
{
   // Each release queues its event while the button still counts as held; the later loop then
   // skips it. This has to happen before the reset, which clears the button bytes without any
   // event.
   if(dpad[0]) { release(dpad[0] < 0 ? DpadLeft : DpadRight); dpad[0] = 0; }
   if(dpad[1]) { release(dpad[1] < 0 ? DpadDown : DpadUp); dpad[1] = 0; }
   for(Int b = JoypadButtons - 1; b >= 0; b--) release(b);
   // Axis changes of this joypad would speak of values the reset forgets.
   for(Int k = InputEventList.elms() - 1; k >= 0; k--)
      if(InputEventList[k].device == INPUT_JOYPAD_AXIS && InputEventList[k].deviceIndex == index) InputEventList.remove(k, true);
   reset();
}

void UpdateJoypads()
{
   if(!JoypadList.elms()) return;
   const Bool threaded = JoypadThread.active();
   // The lock is needed only when the polling thread shares the list and its events; otherwise the
   // guard gets null.
   ScopedSyncLockOpt guard(threaded ? &JoypadLock : nullptr);
   Platform::JoypadsLock();
   Platform::JoypadsRefresh();
   // The main thread polls too, so the frame works with the latest state even if the thread last
   // polled a moment ago, and polling goes on without a thread.
   for(Int i = JoypadList.elms() - 1; i >= 0; i--) JoypadList[i].poll();
   Platform::JoypadsUnlock();
   for(Int i = 0; i < JoypadThreadEvents.elms(); i++) ApplyThreadEvent(JoypadThreadEvents[i]);
   JoypadThreadEvents.clear();
   for(Int i = JoypadList.elms() - 1; i >= 0; i--) JoypadList[i].updateAxes();
}

} // namespace TG
