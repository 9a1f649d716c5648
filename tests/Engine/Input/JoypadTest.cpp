// Joypad readings turned into states, events and steps: scripted raw events and a scripted clock
// on records without a device.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Input/Joypad.h"
#include "Misc/Time.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

// The parts of an input event that the tests compare, without its values. In the expected lists
// kind 2 is a push, 4 a release and 10 a double push; device 3 is a joypad and 1 the keyboard.
struct Ev { Byte kind, device, button, index; };
Bool operator==(const Ev &a, const Ev &b) { return a.kind == b.kind && a.device == b.device && a.button == b.button && a.index == b.index; }

std::vector<Ev> Events(const Memc<InputEvent> &list)
{
   std::vector<Ev> out;
   for(Int i = 0; i < list.elms(); i++) out.push_back({list[i].kind, list[i].device, list[i].button, list[i].deviceIndex});
   return out;
}

class JoypadRules : public ::testing::Test {
protected:
   // The lists are global, so they are emptied before each test and again after it. Each test then
   // starts with one joypad record at index 0.
   void SetUp() override
   {
      JoypadList.clear();
      JoypadThreadEvents.clear();
      InputEventList.clear();
      App.active = 1;
      Time.appTime = 20;
      Time.delta = 0.01;
      addRecord();
   }
   void TearDown() override
   {
      JoypadList.clear();
      JoypadThreadEvents.clear();
      InputEventList.clear();
      App.active = 0;
      App.joypadChangedHook = nullptr;
   }
   // index has to equal the record's place in JoypadList, because events name their joypad by that
   // number.
   static Joypad &addRecord()
   {
      Joypad &j = JoypadList.New();
      j.index = Byte(JoypadList.elms() - 1);
      return j;
   }
   // Queues into the polling thread's list, not InputEventList; UpdateJoypads carries the entries
   // over and applies them to the button states.
   static void raw(Byte kind, Byte button, Byte index = 0) { JoypadThreadEvents.add(InputEvent{kind, INPUT_JOYPAD, button, index, 0, 0}); }
   // A frame: time step, the joypad update, then the end-of-frame clear once the caller has looked.
   static void update(Dbl seconds = 0.01)
   {
      // Delta and application time advance together, so delays counted from either see the same
      // clock.
      Time.delta = seconds;
      Time.appTime += seconds;
      UpdateJoypads();
   }
   // Drops the frame's events and the joypads' one-frame marks. Held buttons stay held, which the
   // repeat tests depend on.
   static void endFrame() { InputEventList.clear(); JoypadsClear(); }
   static Joypad &pad() { return JoypadList[0]; }
};

// Button 18 is the pad's right. It is pushed once and never released, so each step after frame 0
// comes from the repeat timer: at 0.01 s a frame, near frames 21, 26, 31 and 36. One frame of
// tolerance absorbs rounding in the summed times.
TEST_F(JoypadRules, dpadHeldRightStepsAtThePushAfterTheFirstDelayThenRepeats)
{
   raw(BS_PUSHED, 18);
   std::vector<Int> stepFrames;
   for(Int frame = 0; frame < 40; frame++)
   {
      update(0.01);
      if(pad().dpadStep[0]) stepFrames.push_back(frame);
      EXPECT_GE(pad().dpadStep[0], 0);
      endFrame();
   }
   // The push at frame 0, then 0.21 s later, then every 0.05 s.
   ASSERT_GE(stepFrames.size(), 3u);
   EXPECT_EQ(stepFrames[0], 0);
   EXPECT_NEAR(stepFrames[1], 21, 1);
   EXPECT_NEAR(stepFrames[2] - stepFrames[1], 5, 1);
   EXPECT_EQ(pad().dpad[0], 1);
   EXPECT_FLOAT_EQ(pad().dpadVector.x, 1);
}

TEST_F(JoypadRules, stickStepsFollowTheDominantAxis)
{
   struct Case { Vec2 stick; SByte x, y; };
   const Case cases[] = {
      {{0.4f, 0.3f}, 1, 1},
      {{0.4f, 0.15f}, 1, 0},
      {{0.3f, 0.3f}, 0, 0},
      {{-0.2f, -0.9f}, 0, -1},
   };
   for(const Case &c : cases)
   {
      pad().leftStick = c.stick;
      // Puts the repeat time far in the past, so a delay started by the previous case cannot hold
      // back this one's step.
      pad().leftRepeat = -1e30f;
      pad().updateAxes();
      EXPECT_EQ(pad().leftStep[0], c.x) << c.stick.x << ", " << c.stick.y;
      EXPECT_EQ(pad().leftStep[1], c.y) << c.stick.x << ", " << c.stick.y;
      endFrame();
   }
}

// Buttons 20 and 17 are up and left, and up is positive y. The vector is scaled to length 1, so
// each part is 1/√2, about 0.7071, while the steps stay whole numbers.
TEST_F(JoypadRules, upAndLeftGiveTheUnitDiagonal)
{
   raw(BS_PUSHED, 20);
   raw(BS_PUSHED, 17);
   update();
   EXPECT_FLOAT_EQ(pad().dpadVector.x, -0.70710677f);
   EXPECT_FLOAT_EQ(pad().dpadVector.y, 0.70710677f);
   EXPECT_EQ(pad().dpadStep[0], -1);
   EXPECT_EQ(pad().dpadStep[1], 1);
}

// Both presses of button 0 fall in one frame, so its state gathers the marks of everything that
// happened: pushed, released and double, with BS_ON left by the last push. The event list keeps
// the single steps in order.
TEST_F(JoypadRules, pressesBetweenFramesStayInOrderAndQuickSecondPressIsDouble)
{
   raw(BS_PUSHED, 0);
   raw(BS_RELEASED, 0);
   raw(BS_PUSHED, 1);  // another button between does not break the pair
   raw(BS_PUSHED, 0);
   update();
   EXPECT_EQ(Events(InputEventList), (std::vector<Ev>{{2, 3, 0, 0}, {4, 3, 0, 0}, {2, 3, 1, 0}, {10, 3, 0, 0}}));
   EXPECT_EQ(pad().button[0], BS_ON | BS_PUSHED | BS_RELEASED | BS_DOUBLE);
}

TEST_F(JoypadRules, heldButtonRepeatsAfterTheFirstDelay)
{
   raw(BS_PUSHED, 3);
   std::vector<Int> repeats;
   // Thirty-two frames leave room for exactly three repeats, near frames 21, 26 and 31; a fourth
   // would come near frame 36.
   for(Int frame = 0; frame < 32; frame++)
   {
      update(0.01);
      for(const Ev &e : Events(InputEventList)) if(e.kind == BS_REPEATED) repeats.push_back(frame);
      endFrame();
   }
   ASSERT_EQ(repeats.size(), 3u);   // about 0.21, 0.26, 0.31 s
   EXPECT_NEAR(repeats[0], 21, 1);
   EXPECT_NEAR(repeats[1] - repeats[0], 5, 1);
}

// Twenty rises of 0.05 in the same direction join into one event from 0 to 1, and the trigger's
// button 6 is pushed once, after the axis event.
TEST_F(JoypadRules, triggerStepsMergeIntoOneAxisEventAndOnePush)
{
   Flt previous = 0;
   for(Int i = 1; i <= 20; i++)
   {
      QueueJoypadAxis(JoypadThreadEvents, previous, i / 20.0f, 0, 0);
      previous = i / 20.0f;
   }
   update();
   ASSERT_EQ(InputEventList.elms(), 2);
   EXPECT_EQ(InputEventList[0].device, INPUT_JOYPAD_AXIS);
   EXPECT_FLOAT_EQ(InputEventList[0].oldValue, 0);
   EXPECT_FLOAT_EQ(InputEventList[0].newValue, 1);
   EXPECT_EQ(Events(InputEventList)[1], (Ev{2, 3, 6, 0}));
   endFrame();
   // Falls from 1 to 0.5, then rises to 0.6. The two directions stay separate events, and as there
   // are only two events the button has not been released: it is still on after dipping to 0.5.
   QueueJoypadAxis(JoypadThreadEvents, 1, 0.5f, 0, 0);
   QueueJoypadAxis(JoypadThreadEvents, 0.5f, 0.6f, 0, 0);  // turning back starts a new event
   update();
   EXPECT_EQ(InputEventList.elms(), 2);
   EXPECT_EQ(pad().button[6] & BS_ON, BS_ON);
}

// Button 2 was pushed first but is released last, since the directions 17 and 19 go before the
// other buttons. The frame is ended before the focus is lost, so the list holds only the releases.
TEST_F(JoypadRules, focusLossReleasesTheDpadFirstThenEveryButton)
{
   raw(BS_PUSHED, 2);
   raw(BS_PUSHED, 17);
   raw(BS_PUSHED, 19);
   update();
   endFrame();
   JoypadsAcquire(false);
   EXPECT_EQ(Events(InputEventList), (std::vector<Ev>{{4, 3, 17, 0}, {4, 3, 19, 0}, {4, 3, 2, 0}}));
   EXPECT_EQ(pad().dpad[0], 0);
   EXPECT_EQ(pad().dpad[1], 0);
   EXPECT_EQ(pad().button[2], 0);   // reset
}

Int HookCalls = 0;

// Events of joypad 1 must vanish from both the frame's list and the thread's list, and those of
// joypad 2 become joypad 1's. The keyboard event keeps its index, as the number means a joypad
// only on joypad events.
TEST_F(JoypadRules, removalDropsItsEventsAndRenumbersLaterOnes)
{
   addRecord();
   addRecord();
   HookCalls = 0;
   App.joypadChangedHook = [] { HookCalls++; };
   for(Byte i = 0; i < 3; i++)
   {
      AddInputEvent(BS_PUSHED, INPUT_JOYPAD, 5, i);
      raw(BS_PUSHED, 6, i);
   }
   AddInputEvent(BS_PUSHED, INPUT_KEYBOARD, 0x41);
   RemoveJoypad(1);
   EXPECT_EQ(Events(InputEventList), (std::vector<Ev>{{2, 3, 5, 0}, {2, 3, 5, 1}, {2, 1, 0x41, 0}}));
   EXPECT_EQ(Events(JoypadThreadEvents), (std::vector<Ev>{{2, 3, 6, 0}, {2, 3, 6, 1}}));
   ASSERT_EQ(JoypadList.elms(), 2);
   EXPECT_EQ(JoypadList[1].index, 1);
   EXPECT_EQ(HookCalls, 1);
   // An index past the end of the list changes nothing and does not call the hook.
   RemoveJoypad(5);
   EXPECT_EQ(HookCalls, 1);
}

// One button index has a different label in each family. The last argument chooses symbols over
// words, and index 21, just past the four directions 17 to 20, has no name.
TEST(JoypadNames, familiesNameTheFaceButtons)
{
   EXPECT_EQ(std::u16string(JoypadButtonName(0, JOYPAD_GENERIC, false)), u"A");
   EXPECT_EQ(std::u16string(JoypadButtonName(0, JOYPAD_NINTENDO, false)), u"B");
   EXPECT_EQ(std::u16string(JoypadButtonName(0, JOYPAD_PLAYSTATION, true)), u"\u2715");
   EXPECT_EQ(std::u16string(JoypadButtonName(10, JOYPAD_NINTENDO, true)), u"-");
   EXPECT_EQ(std::u16string(JoypadButtonName(20, JOYPAD_PLAYSTATION, true)), u"\u2BC5");
   EXPECT_EQ(JoypadButtonName(21, JOYPAD_GENERIC, false), nullptr);
}

// Position 0 is the centre, 1 up, 3 right, 5 down and 7 left, with the diagonals between them and
// up as positive y. Position 9 is outside the range and must read as the centre.
TEST(JoypadSwitch, positionsRunClockwiseFromUp)
{
   const SByte expected[10][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 0}};
   for(Int p = 0; p < 10; p++)
   {
      SByte x, y;
      SwitchToDirection(p, x, y);
      EXPECT_EQ(x, expected[p][0]) << p;
      EXPECT_EQ(y, expected[p][1]) << p;
   }
}

} // namespace
} // namespace TG
