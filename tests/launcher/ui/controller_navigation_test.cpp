/*
 * Tests how joypad samples become mouse, wheel and back input for the launcher's document. Each
 * simulated frame passes its samples to pollControllers, which picks the reported controller and
 * its button states, and then to controllerStep, which acts on them through a RecordingIo. A
 * controller must be seen neutral before it is armed, and controller mode must be on before it
 * drives the pointer, so most tests begin with activate. The polling state is global and is
 * cleared around each test, while the frame number and clock only move forward.
 */
#include "ui/launcher_ui_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// On is the state at the end of the frame, while the other two are events within it. Pushed with
// Released but without On is therefore a full click between two frames.
constexpr std::uint8_t On = 1, Pushed = 2, Released = 4;
// Made-up addresses that tell two documents apart. They must not be dereferenced.
const void *const ContextOne = reinterpret_cast<const void *>(0x10);
const void *const ContextTwo = reinterpret_cast<const void *>(0x20);

// The cursor is a closed loop: moveCursor stores the position and cursorPixel hands it back, so a
// test can also shift it between frames as a hand on the mouse would.
struct RecordingIo final : ControllerIo {  // the document's side as a list of what reached it
   std::vector<std::string> log;
   std::vector<float>       wheels;
   int  cursorX = 500, cursorY = 500;
   bool keyboardTakes = false;
   void mouseMove  (int x, int y) override { log.push_back("move " + std::to_string(x) + " " + std::to_string(y)); }
   void mouseButton(int b, bool down) override { log.push_back((down ? "down " : "up ") + std::to_string(b)); }
   void mouseWheel (float d) override { wheels.push_back(d); }
   void cursorPixel(int &x, int &y) override { x = cursorX; y = cursorY; }
   // The cast drops the fraction, as a cursor on whole pixels does. Slow movement thus survives
   // only if the code under test keeps the fraction itself.
   void moveCursor (float x, float y) override { cursorX = static_cast<int>(x); cursorY = static_cast<int>(y); }
   void showCursor () override {}
   bool keyboardStep(bool) override { return keyboardTakes; }
   // Keeps the move to -1000 -1000, because it marks a button being let go away from the document
   // and its place before the "up" matters.
   std::vector<std::string> buttons() const       // the button events and move-aways, without the per-frame pointer move
   {
      std::vector<std::string> out;
      for(const auto &e : log) if(e.rfind("move ", 0) != 0 || e == "move -1000 -1000") out.push_back(e);
      return out;
   }
};

// Buttons not named are 0 and axes not given are centred, so pad(7) is a neutral controller. The
// analog values used here are left stick x and y at 0 and 1, right stick y at 3, and the triggers
// at 4 and 5.
JoypadSample pad(std::uint32_t id, std::vector<std::pair<int, std::uint8_t>> buttons = {}, std::array<float, 6> analog = {})
{
   JoypadSample p;
   p.id = id;
   for(const auto &[b, bits] : buttons) p.button[b] = bits;
   p.analog = analog;
   return p;
}

class ControllerNavigation : public ::testing::Test {
protected:
   RecordingIo io;
   int         frameNumber = 100;
   double      now = 10;

   void SetUp() override { forgetControllers(); }
   void TearDown() override { SetUp(); }

   // One launcher frame: keyboard/mouse activity, the joypads, then the virtual mouse.
   bool frame(const std::vector<JoypadSample> &pads, float dt = 0.05f, bool pointer = false, const void *context = ContextOne)
   {
      // Must rise before each poll, because a second poll with the same frame number is ignored.
      ++frameNumber;
      now += dt;
      pollControllers(frameNumber, pointer, true, pads);
      ControllerFrame f;
      f.frameTime = dt;
      f.now = now;
      f.frame = frameNumber;
      f.width = 1920;
      f.height = 1080;
      // Read after the poll, so the step works with this frame's buttons and not those of the
      // frame before.
      const ControllerState &s = reportedController();
      return controllerStep(context, io, f, s, s.controllerMode);
   }
   // Neutral once (armed), a Y press (controller mode on, latched, buttons armed), Y let go.
   void activate(std::uint32_t id = 7)
   {
      frame({pad(id)});
      frame({pad(id, {{PadY, On | Pushed}})});
      frame({pad(id, {{PadY, Released}})});
      // A failed ASSERT in a helper leaves the helper but not the calling test, so later checks
      // there would still run.
      ASSERT_TRUE(controllerModeOn());
      io.log.clear();
   }
};

// The last row moves by 0.7 in one frame and still does not count, since the new position itself
// must be past the threshold. The threshold value of 0.35 is included.
TEST(StickActivity, countsAPushPastTheThresholdOrAJumpWhileOut)
{
   const struct { float x, y, px, py; bool active; } cases[] = {
      {0.3f, 0.3f, 0, 0, false},          // below 0.35 on both axes
      {0.35f, 0, 0, 0, true},
      {0.9f, 0, 0.8f, 0, false},          // out already, moved 0.1
      {0.9f, 0, 0.7f, 0, true},           // out already, moved 0.2
      {0, -1, 0, -0.3f, true},            // came out this frame
      {0.2f, 0, 0.9f, 0, false},          // going back in is no activity
   };
   for(const auto &c : cases) EXPECT_EQ(stickActivity(c.x, c.y, c.px, c.py), c.active) << c.x << "," << c.y << " from " << c.px << "," << c.py;
}

TEST_F(ControllerNavigation, theLeftStickMovesThePointerAlongTheSquaredCurveCappedPerFrame)
{
   activate();
   // The speed is about 0.96 px per frame, less than a whole pixel. If the fraction were lost each
   // frame, the cursor would never leave 500.
   for(int i = 0; i < 20; ++i) frame({pad(7, {}, {0.3f, 0.3f})}, 0.05f);
   // ((0.3 - 0.18) / 0.82)^2 x 900 px/s over one second: 19.27 px right and, the stick being up, up.
   EXPECT_EQ(io.cursorX, 519);
   // 500 - 19.27 is 480.73, which the cursor cuts to 480.
   EXPECT_EQ(io.cursorY, 480);
   EXPECT_FALSE(reportedController().neutral);

   // Full deflection is 900 px/s, so 0.05 s gives 45 px and 0.02 s gives 18. Longer frames count
   // as 0.05 s, so a stall does not throw the pointer across the screen.
   const struct { float dt; int dx; } frames[] = {{0.05f, 45}, {0.1f, 45}, {1.0f, 45}, {0.02f, 18}};
   for(const auto &c : frames)
   {
      const int before = io.cursorX;
      frame({pad(7, {}, {1, 0})}, c.dt);
      EXPECT_EQ(io.cursorX - before, c.dx) << "frame of " << c.dt << " s";
      EXPECT_EQ(io.log.back(), "move " + std::to_string(io.cursorX) + " " + std::to_string(io.cursorY));
   }
   // 60 frames of 45 px make 2700 px, more than either side of the display, so both axes must stop
   // at the last pixel.
   for(int i = 0; i < 60; ++i) frame({pad(7, {}, {1, -1})});
   EXPECT_EQ(io.cursorX, 1919) << "kept on the display";
   EXPECT_EQ(io.cursorY, 1079);
}

TEST_F(ControllerNavigation, aHandMovedCursorIsWhereThePointerContinues)
{
   activate();
   // Moves the cursor without the controller knowing. Continuing from its own last position would
   // give 545 instead of 145.
   io.cursorX = 100; io.cursorY = 200;
   frame({pad(7, {}, {1, 0})}, 0.05f);
   EXPECT_EQ(io.cursorX, 145);
   EXPECT_EQ(io.cursorY, 200);
}

TEST_F(ControllerNavigation, AAndXFollowTheirButtonsAndAClickWithinOneFrameIsKept)
{
   const struct { int control, button; } controls[] = {{PadA, 0}, {PadX, 1}};
   for(const auto &c : controls)
   {
      // Forgets the controllers so the second button starts unarmed like the first; activate then
      // arms the same id again.
      SetUp();
      io = {};
      activate();
      const std::string down = "down " + std::to_string(c.button), up = "up " + std::to_string(c.button);
      // The button is already up when the frame is sampled. Looking at the held state alone would
      // lose this click, so both events must be sent, down first.
      frame({pad(7, {{c.control, Pushed | Released}})});
      EXPECT_EQ(io.buttons(), (std::vector<std::string>{down, up})) << "click within a frame";
      io.log.clear();
      frame({pad(7, {{c.control, On | Pushed}})});
      // A held button sends nothing more; a second "down" here would show up in the list.
      frame({pad(7, {{c.control, On}})});
      EXPECT_EQ(io.buttons(), (std::vector<std::string>{down})) << "held";
      io.log.clear();
      frame({pad(7, {{c.control, Released}})});
      EXPECT_EQ(io.buttons(), (std::vector<std::string>{up})) << "released";
   }
}

// The push that switches controller mode on must not also click whatever lies under the pointer.
// Buttons therefore wait until A and X have both been seen up, even if they were passed from one
// to the other.
TEST_F(ControllerNavigation, AHeldWhileTheControllerBecomesUsableWaitsForAllFaceButtonsFree)
{
   frame({pad(7)});                                   // armed, not yet in controller mode
   frame({pad(7, {{PadA, On | Pushed}})});            // the push switches controller mode on
   for(int i = 0; i < 3; ++i) frame({pad(7, {{PadA, On}})});
   frame({pad(7, {{PadA, Released}, {PadX, On | Pushed}})}); // X took over: still not free
   frame({pad(7, {{PadX, Released}})});               // all free: armed, nothing sent this frame
   EXPECT_TRUE(io.buttons().empty());
   frame({pad(7, {{PadA, On | Pushed}})});
   EXPECT_EQ(io.buttons(), (std::vector<std::string>{"down 0"}));
}

TEST_F(ControllerNavigation, BIsBackOnceAndReleasesAHeldAOffTheDocument)
{
   activate();
   frame({pad(7, {{PadA, On | Pushed}})});
   io.log.clear();
   // True means that a back action is wanted. It comes from the push, not from B being down, as
   // the loop below shows.
   EXPECT_TRUE(frame({pad(7, {{PadA, On}, {PadB, On | Pushed}})}));
   // The pointer leaves the document before the button goes up, so the release does not complete a
   // click on the element under it.
   EXPECT_EQ(io.buttons(), (std::vector<std::string>{"move -1000 -1000", "up 0"}));
   for(int i = 0; i < 10; ++i) EXPECT_FALSE(frame({pad(7, {{PadA, On}, {PadB, On}})})) << "holding B does not repeat";
   frame({pad(7, {{PadA, Released}, {PadB, Released}})});
   EXPECT_FALSE(frame({pad(7)}));
   EXPECT_TRUE(frame({pad(7, {{PadB, On | Pushed}})})) << "a fresh B after letting go";
}

TEST_F(ControllerNavigation, theDpadScrollsAtOnceThenAfterTheDelayThenAtTheRepeatInterval)
{
   activate();
   const float dt = 0.005f;
   // frame adds dt before it steps, so this is the time of the first send and sentAt begins at
   // exactly 0.
   const double start = now + dt;
   std::vector<double> sentAt;
   // 130 frames of 0.005 s reach 0.645 s after the first. Sends are due at about 0, 0.4, 0.49 and
   // 0.58 s, and a fifth near 0.67 s falls outside.
   for(int i = 0; i < 130; ++i)
   {
      io.wheels.clear();
      frame({pad(7, {{PadDpadDown, i == 0 ? On | Pushed : On}})}, dt);
      for(const float w : io.wheels) { EXPECT_FLOAT_EQ(w, 1.0f); sentAt.push_back(now - start); }
   }
   // Sent at once, then 0.4 s later, then every 0.09 s, each counted from the frame that sent.
   const double gaps[] = {0.4, 0.09, 0.09};
   ASSERT_EQ(sentAt.size(), 4u);
   EXPECT_EQ(sentAt[0], 0);
   for(std::size_t i = 0; i < std::size(gaps); ++i)
   {
      // A send can happen on a frame only, so it may come up to one frame late but not early. The
      // small allowance covers rounding in the summed times.
      EXPECT_GE(sentAt[i + 1] - sentAt[i], gaps[i] - 1e-6) << i;
      EXPECT_LT(sentAt[i + 1] - sentAt[i], gaps[i] + dt) << i;
   }
   io.wheels.clear();
   // About 0.07 s after the last send, so the repeat wait of 0.09 s is still running. A new
   // direction must not wait for it.
   frame({pad(7, {{PadDpadDown, Released}, {PadDpadUp, On | Pushed}})}, dt);
   EXPECT_EQ(io.wheels, std::vector<float>{-1.0f}) << "up scrolls the other way at once";
}

TEST_F(ControllerNavigation, theRightStickScrollsEighteenUnitsASecondInSmallSends)
{
   activate();
   io.wheels.clear();
   // 18 units a second over 60 frames is 0.3 per frame. Pulling the stick down gives positive
   // values, the same direction as the D-pad's down.
   for(int i = 0; i < 60; ++i) frame({pad(7, {}, {0, 0, 0, -1})}, 1.0f / 60);
   ASSERT_EQ(io.wheels.size(), 60u);
   float total = 0;
   for(const float w : io.wheels) { EXPECT_NEAR(w, 0.3f, 1e-4f); total += w; }
   EXPECT_NEAR(total, 18.0f, 1e-3f);
   io.wheels.clear();
   // That is about 0.0064 units for the frame, too little to send at once; it is kept and added to
   // later frames.
   frame({pad(7, {}, {0, 0, 0, 0.3f})}, 1.0f / 60);
   EXPECT_TRUE(io.wheels.empty()) << "0.0214 x 18 / 60 stays in the accumulator";
}

TEST_F(ControllerNavigation, pointerActivityIgnoresOnlyTheControllersOwnCursorMoves)
{
   activate();
   frame({pad(7, {}, {1, 0})});                       // the controller warps the cursor to (545, 500)
   const int warped = frameNumber;
   // The first rows show that the two axis distances are added: 1 and 1 make 2 and are ignored, 2
   // and -1 make 3 and count. They use a frame well after the warp so that it cannot excuse them.
   // The later rows allow a position one pixel off the warp target, in the warp's frame or the
   // next.
   const struct { int dx, dy, x, y, frame; bool key; bool active; } cases[] = {
      {3, 0, 0, 0, warped + 5, false, true},
      {1, 1, 0, 0, warped + 5, false, false},          // 2 px is a tremor
      {2, -1, 0, 0, warped + 5, false, true},
      {0, 0, 0, 0, warped + 5, true, true},            // a key
      {45, 0, 545, 501, warped, false, false},         // the warp itself, this frame
      {45, 0, 546, 500, warped + 1, false, false},     // and the next
      {45, 0, 545, 500, warped + 2, false, true},      // too late to be the warp
      {45, 0, 560, 500, warped + 1, false, true},      // moved on by hand
   };
   for(const auto &c : cases)
   {
      PointerInput in;
      in.dx = c.dx; in.dy = c.dy; in.x = c.x; in.y = c.y; in.frame = c.frame; in.keyPushed = c.key;
      EXPECT_EQ(pointerActivity(in), c.active) << c.dx << "," << c.dy << " at " << c.x << "," << c.y << " frame +" << c.frame - warped;
   }

   frame({pad(7, {{PadA, On | Pushed}})});
   io.log.clear();
   // Both inputs arrive in one frame on purpose. Losing controller mode must also let go of the
   // held A, or the document would keep a button down that nobody releases.
   frame({pad(7, {{PadA, On}, {PadX, On | Pushed}})}, 0.05f, true);
   EXPECT_FALSE(controllerModeOn()) << "the mouse wins over the controller's X push in one frame";
   EXPECT_EQ(io.log, (std::vector<std::string>{"move -1000 -1000", "up 0"})) << "the held A let go, the X push ignored";
}

TEST_F(ControllerNavigation, withoutAControllerOnlyWhatWasHeldIsReleased)
{
   activate();
   frame({pad(7, {{PadA, On | Pushed}})});
   io.log.clear();
   // An empty list is what a poll gives once the last controller is unplugged. The held button
   // still has to be released, once, and the next frame sends nothing.
   EXPECT_FALSE(frame({}));
   EXPECT_EQ(reportedController().index, -1);
   EXPECT_FALSE(reportedController().controllerMode);
   EXPECT_EQ(io.log, (std::vector<std::string>{"move -1000 -1000", "up 0"}));
   io.log.clear();
   frame({});
   EXPECT_TRUE(io.log.empty());
}

TEST_F(ControllerNavigation, losingTheReportedControllerDisarmsTheOthersUntilNeutral)
{
   // Both are neutral here, so both get armed. That makes the loss of arming below an effect of
   // controller 7 going away.
   frame({pad(7), pad(9)});
   frame({pad(7, {{PadY, On | Pushed}}), pad(9)});
   frame({pad(7), pad(9)});
   ASSERT_EQ(reportedController().id, 7u);
   frame({pad(9, {}, {1, 0})});                       // 7 unplugged; 9 moves in the same frame
   EXPECT_FALSE(reportedController().armed);
   const int x = io.cursorX;
   // Controller 9 still has its stick out from before it became the reported one. Without the wait
   // for neutral the pointer would jump 45 px.
   frame({pad(9, {}, {1, 0})});
   EXPECT_EQ(io.cursorX, x) << "not neutral yet";
   frame({pad(9)});
   frame({pad(9, {}, {1, 0})});
   EXPECT_EQ(io.cursorX, x + 45);

   frame({pad(9), pad(7, {}, {1, 0})});               // 7 back, pushed from the start
   // The Y push makes 7 the reported controller again, but its stick has been out since it came
   // back, so it is not armed.
   frame({pad(9), pad(7, {{PadY, On | Pushed}}, {1, 0})});
   EXPECT_EQ(reportedController().id, 7u);
   EXPECT_FALSE(reportedController().armed) << "a returning controller is neutral first";
}

TEST_F(ControllerNavigation, ofTwoActiveControllersThePreviouslyReportedOneStays)
{
   frame({pad(7), pad(9)});
   frame({pad(7), pad(9, {{PadY, On | Pushed}})});
   ASSERT_EQ(reportedController().id, 9u);
   // The index is the place in this frame's list, while the id names the controller and stays the
   // same when the list changes.
   EXPECT_EQ(reportedController().index, 1);
   // Both controllers are active in this frame. Keeping the earlier one stops the pointer from
   // switching between two players.
   frame({pad(7, {{PadX, On | Pushed}}), pad(9, {{PadY, On}, {PadA, On | Pushed}})});
   EXPECT_EQ(reportedController().id, 9u);
   frame({pad(7, {{PadX, Released}}), pad(9)});
   frame({pad(7, {{PadA, On | Pushed}}), pad(9)});
   EXPECT_EQ(reportedController().id, 7u) << "the one used alone takes over";
}

TEST_F(ControllerNavigation, triggersAreButtonsAtHalfTravel)
{
   frame({pad(7, {}, {0, 0, 0, 0, 0.49f, 0})});
   EXPECT_FALSE(reportedController().held[PadLeftTrigger]);
   EXPECT_TRUE(reportedController().neutral);
   // 0.5 is included and 0.49 is not. The pull counts as a button push, with the same pushed, held
   // and released states.
   frame({pad(7, {}, {0, 0, 0, 0, 0.5f, 1})});
   EXPECT_TRUE(reportedController().pushed[PadLeftTrigger]);
   EXPECT_TRUE(reportedController().held[PadRightTrigger]);
   EXPECT_TRUE(controllerModeOn()) << "a trigger pull is controller activity";
   frame({pad(7, {}, {0, 0, 0, 0, 0.2f, 1})});
   EXPECT_TRUE(reportedController().released[PadLeftTrigger]);
   // The right trigger is still fully pulled, so it is held but no longer pushed: a push lasts for
   // one frame.
   EXPECT_FALSE(reportedController().pushed[PadRightTrigger]);
   const int same = frameNumber;
   // The empty list would drop controller 7 if this poll were carried out, so a changed id would
   // show that the frame number was not checked.
   pollControllers(same, true, true, {});
   EXPECT_EQ(reportedController().id, 7u) << "polled once per frame";
}

TEST_F(ControllerNavigation, aNewContextStartsFreshAndShutdownReleasesWhatIsHeld)
{
   activate();
   frame({pad(7, {{PadA, On | Pushed}})});
   io.log.clear();
   // A is still down on the joypad, but the old document received the "down". Sending an "up" to
   // the new one would release a button it never saw pressed.
   frame({pad(7, {{PadA, On}})}, 0.05f, false, ContextTwo);
   EXPECT_TRUE(io.buttons().empty()) << "the new document never had the button down";
   frame({pad(7, {{PadA, Released}})}, 0.05f, false, ContextTwo);
   frame({pad(7, {{PadX, On | Pushed}})}, 0.05f, false, ContextTwo);
   io.log.clear();
   // X is held at this moment, so the shutdown has something to release. It must be left alone
   // because the context is not the one being driven.
   controllerShutdown(ContextOne, io);
   EXPECT_TRUE(io.log.empty()) << "not the context last driven";
   frame({pad(7, {{PadX, On}})}, 0.05f, false, ContextTwo);
   frame({pad(7, {{PadX, Released}})}, 0.05f, false, ContextTwo);
   frame({pad(7, {{PadA, On | Pushed}})}, 0.05f, false, ContextTwo);
   io.log.clear();
   controllerShutdown(ContextTwo, io);
   EXPECT_EQ(io.log, (std::vector<std::string>{"move -1000 -1000", "up 0"}));
}

TEST_F(ControllerNavigation, theOnScreenKeyboardTakingTheControllerUnlatchesTheMouse)
{
   activate();
   frame({pad(7, {{PadA, On | Pushed}})});
   io.log.clear();
   io.keyboardTakes = true;
   // The keyboard step takes over the whole frame: the B push belongs to the keyboard and is not
   // reported as back, and A is let go off the document so that it does not stay pressed
   // meanwhile.
   EXPECT_FALSE(frame({pad(7, {{PadA, On}, {PadB, On | Pushed}})}));
   EXPECT_EQ(io.log, (std::vector<std::string>{"move -1000 -1000", "up 0"}));
}

} // namespace
