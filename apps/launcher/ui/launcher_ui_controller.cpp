// The game controller as a virtual mouse over the launcher document, and controller mode.
#include "ui/launcher_ui_controller.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_keyboard.h"

#include "patcher/stick_response.h"

#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Input/Joypad.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Misc/Time.h"

#include <RmlUi/Core/Context.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace {

constexpr float  DeadZone        = 0.18f;
constexpr float  StickActive     = 0.35f;   // max(dead zone + 0.05, 0.35)
constexpr float  StickJumpSq     = 0.0324f; // a jump of 0.18, squared
constexpr float  TriggerDown     = 0.5f;
constexpr float  PointerFactor   = 1.0f;
constexpr float  FrameTimeCap    = 0.05f;   // seconds
constexpr float  WheelSpeed      = 18.0f;   // units per second at full deflection
constexpr float  WheelSendAt     = 0.1f;
constexpr double RepeatDelay     = 0.4;     // seconds
constexpr double RepeatInterval  = 0.09;
constexpr int    EngineButtons   = 21;
constexpr std::uint8_t ButtonOn = 1, ButtonPushed = 2, ButtonReleased = 4; // the engine's button state bits

// The order matters: sendVirtualButtons takes every value from RightDown on as the right button.
enum VirtualEvent : int { LeftDown, LeftUp, RightDown, RightUp };

// What one controller carries from poll to poll. A record is armed once the controller has been
// seen neutral while the application is active, and disarmed again when the application is not.
struct ControllerRecord {
   ControllerState      state;
   std::array<float, 6> previous{};         // last frame's sticks and triggers
   bool                 armed = false;
   bool                 seen = false;
};

// The pointer, button and wheel state that controllerStep keeps between frames for one context; a
// step for another context starts it afresh.
struct VirtualMouse {
   const void   *context = nullptr;         // last driven
   bool          latched = false;
   std::uint32_t latchedId = 0;
   bool          buttonsArmed = false;      // A, B and X were all free since latching or the last back
   bool          leftDown = false, rightDown = false;
   bool          bHeld = false;             // B held in the previous step
   float         x = 0, y = 0;              // pointer, pixels
   int           seenX = -1, seenY = -1;    // last seen cursor, window pixels
   float         wheel = 0;                 // accumulated wheel units not sent yet
   int           wheelDirection = 0;
   double        nextRepeat = 0;            // engine seconds
};

struct ControllerCursor {                   // where the controller last put the system cursor
   bool moved = false;
   int  x = 0, y = 0, frame = 0;
};

std::unordered_map<std::uint32_t, ControllerRecord> Records;
// INT_MIN lets the first poll through, since pollControllers returns early when the frame number
// equals the reported one.
ControllerState  Reported = [] { ControllerState s; s.frame = INT_MIN; return s; }();
bool             ControllerMode = false;
VirtualMouse     Pointer;
ControllerCursor Cursor;

float maxAbs(const float x, const float y) { return std::max(std::fabs(x), std::fabs(y)); }
// A stall of 0.2 s counts as 0.05 s, so one step adds at most about 0.9 wheel units at full
// deflection; a time that is not finite counts as no time.
float clampFrameTime(const float t) { return std::isfinite(t) ? std::clamp(t, 0.0f, FrameTimeCap) : 0.0f; }

// Queues a release for each button still down and asks for the pointer to leave the document
// first, so that letting go does not complete a click. With nothing down it leaves both outputs
// alone.
void queueReleases(VirtualMouse &m, std::vector<int> &events, bool &moveAway)
{
   if(m.leftDown) events.push_back(LeftUp);
   if(m.rightDown) events.push_back(RightUp);
   if(m.leftDown || m.rightDown) moveAway = true;
   m.leftDown = m.rightDown = false;
}

// A or X over its virtual button: the button follows the control, a push and release within one
// frame still reaching the document as a click.
void followControl(const ControllerState &s, const int control, bool &down, const int downEvent, const int upEvent,
                   std::vector<int> &events)
{
   if(down && (s.released[control] || !s.held[control])) { events.push_back(upEvent); down = false; }
   if(s.pushed[control])
   {
      // Pushed again with the button still down here: release first, so the document gets a
      // separate second press.
      if(down) events.push_back(upEvent);
      events.push_back(downEvent);
      down = true;
      if(!s.held[control]) { events.push_back(upEvent); down = false; }
   }
   else if(s.held[control] && !down) { events.push_back(downEvent); down = true; }
}

void resetWheel(VirtualMouse &m) { m.wheel = 0; m.wheelDirection = 0; m.nextRepeat = 0; }

// Without a context the document events are dropped, while the cursor calls still reach the
// engine.
struct EngineIo final : ControllerIo {      // the launcher's context and the engine's cursor
   Rml::Context *context;
   const ControllerState *state;
   EngineIo(Rml::Context *c, const ControllerState *s) : context(c), state(s) {}
   void mouseMove  (const int x, const int y) override { if(context) context->ProcessMouseMove(x, y, 0); }
   void mouseButton(const int button, const bool down) override
   {
      if(!context) return;
      if(down) context->ProcessMouseButtonDown(button, 0);
      else     context->ProcessMouseButtonUp(button, 0);
   }
   void mouseWheel (const float delta) override { if(context) context->ProcessMouseWheel(delta, 0); }
   void cursorPixel(int &x, int &y) override { x = TG::Ms.windowPixel[0]; y = TG::Ms.windowPixel[1]; }
   void moveCursor (const float x, const float y) override
   {
      // Truncates to whole pixels just as controllerStep does for px and py, so the position
      // recorded in Cursor is the one asked for here.
      TG::Ms.setPos(TG::PixelToScreen(static_cast<TG::Int>(x), static_cast<TG::Int>(y)));
   }
   void showCursor () override { TG::Ms.show(true); }
   // The state is null during shutdown, and the on-screen keyboard is then not stepped.
   bool keyboardStep(const bool usable) override { return state && ::keyboardStep(context, *state, usable); }
};

ControllerFrame engineFrame()
{
   ControllerFrame f;
   f.frameTime = static_cast<float>(TG::Time.delta);
   f.now = TG::Time.appTime;
   f.frame = TG::Time.frame;
   f.width = TG::D.width ? TG::D.width : TG::D.clientWidth;
   f.height = TG::D.height ? TG::D.height : TG::D.clientHeight;
   return f;
}

} // namespace

// True when a stick enters the active range or jumps within it, so one held still does not keep
// claiming activity. From 0.5 to 0.6 on one axis gives 0.01, below 0.0324, and does not count;
// from 0.5 to 0.7 gives 0.04 and does.
bool stickActivity(const float x, const float y, const float previousX, const float previousY)
{
   if(!(maxAbs(x, y) >= StickActive)) return false;
   const float dx = x - previousX, dy = y - previousY;
   return maxAbs(previousX, previousY) < StickActive || dx * dx + dy * dy >= StickJumpSq;
}

bool pointerActivity(const PointerInput &in)
{
   // Keys, buttons and the wheel are tested before the cursor exemption, so they count even in a
   // frame where the controller moved the cursor.
   if(in.keyPushed || in.mouseButtonPushed || in.wheelMoved) return true;
   // The cursor the controller warped shows up as mouse movement this frame or the next.
   if(Cursor.moved && (in.frame == Cursor.frame || in.frame == Cursor.frame + 1) &&
      std::abs(in.x - Cursor.x) <= 1 && std::abs(in.y - Cursor.y) <= 1)
      return false;
   // Small jitter is ignored: a move of (1, 1) sums to 2 and does not count, (2, 1) does.
   return std::abs(in.dx) + std::abs(in.dy) > 2;
}

// Updates each controller's record, picks the one to report and settles controller mode. Buttons
// arrive with their edges from the engine, while trigger edges and stick activity come from
// comparison with the record's previous values.
void pollControllers(const int frame, const bool keyboardOrMouse, const bool appActive, const std::vector<JoypadSample> &joypads)
{
   // One poll per frame: a second would compare the sticks and triggers with themselves and lose
   // this frame's trigger pushes and releases.
   if(Reported.frame == frame) return;
   for(auto &entry : Records) entry.second.seen = false;

   // Taken before Reported is overwritten below; the choice and the check for a vanished
   // controller both need last poll's identity.
   const bool hadReport = Reported.index >= 0;
   const std::uint32_t reportedId = Reported.id;
   int chosen = -1;
   for(std::size_t i = 0; i < joypads.size(); ++i)
   {
      const JoypadSample &pad = joypads[i];
      // An id not seen before gets a new record here, unarmed and with its previous values at
      // zero.
      ControllerRecord &record = Records[pad.id];
      ControllerState s;
      s.id = pad.id;
      s.frame = frame;
      s.index = static_cast<int>(i);
      s.appActive = appActive;
      bool activity = false, anyHeld = false;
      for(int b = 0; b < EngineButtons; ++b)
      {
         s.held[b] = pad.button[b] & ButtonOn;
         s.pushed[b] = pad.button[b] & ButtonPushed;
         s.released[b] = pad.button[b] & ButtonReleased;
         activity |= s.pushed[b];
         anyHeld |= s.held[b];
      }
      s.analog = pad.analog;
      for(int t = 0; t < 2; ++t)
      {
         const float now = pad.analog[LeftTriggerValue + t], before = record.previous[LeftTriggerValue + t];
         const int b = PadLeftTrigger + t;
         // Triggers become buttons at 0.5: going from 0.4 to 0.6 is a push, from 0.6 to 0.4 a
         // release.
         s.held[b] = now >= TriggerDown;
         s.pushed[b] = now >= TriggerDown && !(before >= TriggerDown);
         s.released[b] = !(now >= TriggerDown) && before >= TriggerDown;
         activity |= s.pushed[b];
         anyHeld |= s.held[b];
      }
      activity |= stickActivity(s.analog[LeftX], s.analog[LeftY], record.previous[LeftX], record.previous[LeftY]);
      activity |= stickActivity(s.analog[RightX], s.analog[RightY], record.previous[RightX], record.previous[RightY]);
      // Triggers count only through anyHeld, so one resting below 0.5 still leaves the controller
      // neutral.
      s.neutral = !anyHeld && maxAbs(s.analog[LeftX], s.analog[LeftY]) <= DeadZone &&
                  maxAbs(s.analog[RightX], s.analog[RightY]) <= DeadZone;
      // A control held while the application becomes active again does nothing until everything
      // has been let go once.
      if(!appActive) record.armed = false;
      else if(s.neutral) record.armed = true;
      s.armed = record.armed;
      record.previous = pad.analog;
      record.state = s;
      record.seen = true;
      // The first active controller in the list wins, unless the one already reported is active
      // too; then that one is kept.
      if(appActive && activity && (chosen < 0 || (hadReport && pad.id == reportedId))) chosen = static_cast<int>(i);
   }

   // Must run before the check below, which recognises a vanished controller by its missing
   // record.
   for(auto it = Records.begin(); it != Records.end();) it = it->second.seen ? std::next(it) : Records.erase(it);

   // The others are disarmed, so a button already held on one of them does not act the moment it
   // takes over. The copy in state is cleared too because Reported is taken from it.
   if(hadReport && !Records.count(reportedId))      // the reported controller went away
      for(auto &entry : Records) entry.second.armed = entry.second.state.armed = false;

   if(chosen >= 0) ControllerMode = true;
   // Comes last, so keyboard or mouse wins when both sides were used in the same frame.
   if(keyboardOrMouse && appActive) ControllerMode = false;

   // Falls back from the active controller to the one reported before, looked up by id since its
   // index may have changed, and then to the first in the list.
   int report = chosen;
   if(report < 0 && hadReport)
      for(std::size_t i = 0; i < joypads.size(); ++i)
         if(joypads[i].id == reportedId) { report = static_cast<int>(i); break; }
   if(report < 0 && !joypads.empty()) report = 0;
   if(report < 0)
   {
      Reported = ControllerState{};
      Reported.frame = frame;
      Reported.appActive = appActive;
      return;
   }
   // The mode is set on the reported copy only; the stored records do not carry it.
   Reported = Records[joypads[report].id].state;
   Reported.controllerMode = ControllerMode;
}

// Copies the engine's joypads into plain samples and hands them to the overload above, which does
// not touch the engine itself.
void pollControllers(const int frame, const bool keyboardOrMouse, const bool appActive)
{
   std::vector<JoypadSample> pads;
   pads.reserve(static_cast<std::size_t>(TG::JoypadList.elms()));
   for(TG::Int i = 0; i < TG::JoypadList.elms(); ++i)
   {
      const TG::Joypad &j = TG::JoypadList[i];
      JoypadSample &p = pads.emplace_back();
      p.id = j.id;
      std::copy(std::begin(j.button), std::end(j.button), p.button.begin());
      // Sticks first, then triggers: the other overload reads these values by index, so the order
      // must stay.
      p.analog = {j.leftStick.x, j.leftStick.y, j.rightStick.x, j.rightStick.y, j.trigger[0], j.trigger[1]};
   }
   pollControllers(frame, keyboardOrMouse, appActive, pads);
}

const ControllerState &reportedController() { return Reported; }
bool controllerModeOn() { return ControllerMode; }

// Gathers this frame's keyboard and mouse activity and polls. Further calls in the same frame
// return the state already reported.
const ControllerState &controllerState()
{
   PointerInput in;
   for(int k = 0; k < 256; ++k) in.keyPushed |= (TG::Keyboard.state[k] & TG::BS_PUSHED) != 0;
   for(int b = 0; b < 8; ++b) in.mouseButtonPushed |= (TG::Ms.button[b] & TG::BS_PUSHED) != 0;
   in.wheelMoved = TG::Ms.wheel.x != 0 || TG::Ms.wheel.y != 0;
   in.dx = TG::Ms.pixelDelta[0];
   in.dy = TG::Ms.pixelDelta[1];
   in.x = TG::Ms.windowPixel[0];
   in.y = TG::Ms.windowPixel[1];
   in.frame = TG::Time.frame;
   pollControllers(in.frame, pointerActivity(in), TG::App.active != 0);
   return Reported;
}

void sendVirtualButtons(ControllerIo &io, const std::vector<int> &events, const bool moveAway)
{
   // Off the document first, so the release lands on no element and clicks nothing.
   if(moveAway) io.mouseMove(-1000, -1000);
   // For example RightUp is 3: at least RightDown, so button 1, and neither of the down events, so
   // a release.
   for(const int e : events) io.mouseButton(e >= RightDown ? 1 : 0, e == LeftDown || e == RightDown);
}

// Moves the pointer, buttons and wheel by one frame and returns true when B asks to go back. The
// on-screen keyboard is stepped first; when it takes the input, the virtual mouse lets go of
// everything and stays idle.
bool controllerStep(const void *context, ControllerIo &io, const ControllerFrame &frame, const ControllerState &s,
                    const bool controllerMode)
{
   VirtualMouse &m = Pointer;
   // Buttons down in the previous context get no release here; controllerShutdown for that context
   // is what sends them.
   if(context != m.context) { m = VirtualMouse{}; m.context = context; }

   const bool usable = controllerMode && s.appActive && s.armed && s.index >= 0;
   const bool keyboard = io.keyboardStep(usable);
   const bool drive = usable && !keyboard;

   std::vector<int> events;
   bool moveAway = false, back = false;
   // Control starts, stops or passes to another controller: held buttons are released, and A, B
   // and X must be seen free before they act.
   if(!drive || !m.latched || s.id != m.latchedId)
   {
      queueReleases(m, events, moveAway);
      m.buttonsArmed = false;
      m.bHeld = false;
      m.latched = drive;
      m.latchedId = s.id;
   }
   if(!drive)
   {
      sendVirtualButtons(io, events, moveAway);
      resetWheel(m);
      return false;
   }

   // Pushes are included so that a tap shorter than a frame also counts as not free.
   const bool anyFaceButton = s.held[PadA] || s.pushed[PadA] || s.held[PadB] || s.pushed[PadB] ||
                              s.held[PadX] || s.pushed[PadX];
   // The step that arms the buttons does nothing more with them; they act from the next step on.
   if(!m.buttonsArmed)
      m.buttonsArmed = !anyFaceButton;
   else if(s.pushed[PadB] || (s.held[PadB] && !m.bHeld))
   {
      // Going back abandons a press in progress without a click, and disarming keeps a still held
      // A or X from pressing again at once.
      queueReleases(m, events, moveAway);
      back = true;
      m.buttonsArmed = false;
   }
   else
   {
      followControl(s, PadA, m.leftDown, LeftDown, LeftUp, events);
      followControl(s, PadX, m.rightDown, RightDown, RightUp, events);
   }
   m.bHeld = s.held[PadB];

   int mx = 0, my = 0;
   io.cursorPixel(mx, my);
   // The pointer takes the cursor's position only if something else moved it. Otherwise the
   // fraction is kept, or slow movement would be lost: steps of 0.4 from 100.0 reach 101 only on
   // the third.
   if(mx != m.seenX || my != m.seenY) { m.x = static_cast<float>(mx); m.y = static_cast<float>(my); }
   m.x = stepPointerAxis(m.x, s.analog[LeftX], frame.frameTime, static_cast<float>(frame.width), PointerFactor, DeadZone);
   // Negated because pixel rows count downwards while pushing the stick up is positive.
   m.y = stepPointerAxis(m.y, -s.analog[LeftY], frame.frameTime, static_cast<float>(frame.height), PointerFactor, DeadZone);
   const int px = static_cast<int>(m.x), py = static_cast<int>(m.y);
   if(px != mx || py != my)
   {
      io.moveCursor(m.x, m.y);
      // Lets pointerActivity recognise the resulting mouse movement as the controller's own, so it
      // does not end controller mode.
      Cursor = {true, px, py, frame.frame};
      // Read back so that the next step compares with what the engine reports after the move, not
      // with the position asked for.
      io.cursorPixel(mx, my);
   }
   m.seenX = mx;
   m.seenY = my;
   io.showCursor();
   io.mouseMove(px, py);

   // Sent after the move, so a press lands on the element under the new position.
   sendVirtualButtons(io, events, moveAway);

   const float step = clampFrameTime(frame.frameTime);
   // Fractions add up until they are worth sending: at 60 frames per second full deflection gives
   // 0.3 a frame and goes out at once, while 0.04 a frame goes out every third.
   m.wheel += -stickResponse(s.analog[RightY], DeadZone) * step * WheelSpeed;
   // Up and down together cancel to 0, which also ends the repeat.
   const int direction = int(s.held[PadDpadDown] || s.pushed[PadDpadDown]) - int(s.held[PadDpadUp] || s.pushed[PadDpadUp]);
   const bool fresh = s.pushed[PadDpadDown] || s.pushed[PadDpadUp];
   // A new direction scrolls at once, then repeats. Pressed at 10.0 s and held, it scrolls at
   // 10.0, from 10.4 and then about every 0.09 s, each time taking along what the stick has
   // gathered.
   if(direction != 0 && (fresh || direction != m.wheelDirection))
   {
      m.wheelDirection = direction;
      m.nextRepeat = frame.now + RepeatDelay;
      io.mouseWheel(static_cast<float>(direction) + m.wheel);
      m.wheel = 0;
   }
   else if(direction != 0 && frame.now >= m.nextRepeat)
   {
      m.nextRepeat = frame.now + RepeatInterval;
      io.mouseWheel(static_cast<float>(direction) + m.wheel);
      m.wheel = 0;
   }
   else
   {
      if(direction == 0) m.wheelDirection = 0;
      if(std::fabs(m.wheel) >= WheelSendAt) { io.mouseWheel(m.wheel); m.wheel = 0; }
   }
   return back;
}

void controllerShutdown(const void *context, ControllerIo &io)
{
   // Another context's stop leaves the one being driven alone: forgetting its state here would leave
   // its buttons down in that document.
   if(!context || context != Pointer.context) return;
   std::vector<int> events;
   bool moveAway = false;
   queueReleases(Pointer, events, moveAway);
   // Must come before the reset below, while the context still has its buttons down.
   sendVirtualButtons(io, events, moveAway);
   Pointer = VirtualMouse{};
}

// Returns all controller state to its starting values without sending releases; INT_MIN lets a
// poll in the same frame run again.
void forgetControllers()
{
   Records.clear();
   Reported = ControllerState{};
   Reported.frame = INT_MIN;
   ControllerMode = false;
   Cursor = {};
   Pointer = VirtualMouse{};
}

bool controllerStep(Rml::Context *context, const ControllerState &state, const bool controllerMode)
{
   EngineIo io(context, &state);
   return controllerStep(static_cast<const void *>(context), io, engineFrame(), state, controllerMode);
}

void controllerShutdown(Rml::Context *context)
{
   // The keyboard has its own idea of which context it serves, so it is checked separately from
   // the pointer's.
   if(keyboardView().context == context) keyboardShutdown();   // only the keyboard of the context being stopped
   EngineIo io(context, nullptr);
   controllerShutdown(static_cast<const void *>(context), io);
}
