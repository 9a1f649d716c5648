// Touch gestures from scripted pointer records with a scripted clock.
#include "Graphics/Display/Display.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Time.h"

#include <gtest/gtest.h>

namespace TG {
namespace {

constexpr ULong Finger = 0x700000003ull, Pen = 0x900000001ull;

class TouchRules : public ::testing::Test {
protected:
   void SetUp() override
   {
      TouchList.clear();
      RecentTaps.clear();
      Time.appTime = 50;
      Time.delta = 0.02;
      D.scaleFactor = 1;
   }
   void TearDown() override { TouchList.clear(); RecentTaps.clear(); MouseAsTouch = false; Ms = Mouse(); }

   static void pointer(TOUCH_POINTER kind, ULong id, Vec2 at, Bool pen = false) { TouchPointer({kind, id, at, {0, 0}, pen}); }
   // One frame: the time step, the gesture update, then whatever the caller checks, then the end.
   static void update(Dbl seconds = 0.02)
   {
      Time.delta = seconds;
      Time.appTime += seconds;
      UpdateTouches();
   }
   static Touch &only() { return TouchList[0]; }
};

TEST_F(TouchRules, quickStillTouchIsATapAndRemembered)
{
   pointer(TOUCH_DOWN, Finger, {0.1f, 0.2f});
   update();
   ClearTouches();
   pointer(TOUCH_UP, Finger, {0.1f, 0.2f});
   update(0.2);
   EXPECT_EQ(only().state, BS_RELEASED | BS_TAPPED);
   ClearTouches();
   EXPECT_EQ(TouchList.elms(), 0);
   ASSERT_EQ(RecentTaps.elms(), 1);
   EXPECT_FLOAT_EQ(RecentTaps[0].startPos.x, 0.1f);
}

TEST_F(TouchRules, secondTouchNearAndSoonIsADoubleTapAFarOneIsNot)
{
   struct Case { Vec2 second; Dbl wait; Bool doubled; Int tapsLeft; };
   const Case cases[] = {
      {{0.15f, 0.2f}, 0.1, true, 0},    // 0.05 away, in time: consumed
      {{0.2f, 0.2f}, 0.1, false, 1},    // 0.1 away: the old tap stays, the new touch is a candidate
      {{0.1f, 0.2f}, 0.4, false, 0},    // too late: the old tap ages out
   };
   for(const Case &c : cases)
   {
      RecentTaps.clear();
      pointer(TOUCH_DOWN, Finger, {0.1f, 0.2f});
      update();
      pointer(TOUCH_UP, Finger, {0.1f, 0.2f});
      update();
      ClearTouches();
      Time.appTime += c.wait;
      pointer(TOUCH_DOWN, Finger + 1, c.second);
      update();
      EXPECT_EQ(Bool(only().state & BS_DOUBLE), c.doubled) << c.second.x << " " << c.wait;
      EXPECT_EQ(only().tapCandidate, !c.doubled);
      EXPECT_EQ(RecentTaps.elms(), c.tapsLeft);
      pointer(TOUCH_UP, Finger + 1, c.second);
      update();
      ClearTouches();
   }
}

TEST_F(TouchRules, heldTouchReportsALongPressOnceAtItsAge)
{
   pointer(TOUCH_DOWN, Finger, {0, 0});
   Int frames = 0, at = -1;
   for(Int i = 0; i < 30; i++)
   {
      update(0.02);
      if(only().state & BS_LONG_PRESS) { frames++; at = i; }
      ClearTouches();
   }
   EXPECT_EQ(frames, 1);
   EXPECT_EQ(at, 17);  // the frame the touch turned 0.36 s old, the first at 0.35 s or more
}

TEST_F(TouchRules, penAndFingerMoveThresholds)
{
   struct Case { Bool pen; Flt distance; Dbl age; Bool moved; };
   const Case cases[] = {
      {false, 0.026f, 0.02, true},
      {false, 0.024f, 0.5, false},
      {true,  0.026f, 0.02, false},  // a pen's small move counts only from 0.07 s
      {true,  0.026f, 0.1, true},
      {true,  0.066f, 0.02, true},   // or a large one at once
   };
   for(const Case &c : cases)
   {
      TouchList.clear();
      pointer(TOUCH_DOWN, Pen, {0, 0}, c.pen);
      update(c.age);
      ClearTouches();
      pointer(TOUCH_MOVE, Pen, {c.distance, 0});
      update(0.01);
      EXPECT_EQ(only().moved, c.moved) << c.pen << " " << c.distance << " " << c.age;
   }
}

TEST_F(TouchRules, movedTouchDragsOnceThePreviousFrameWasOldEnough)
{
   pointer(TOUCH_DOWN, Finger, {0, 0});
   update(0.1);
   ClearTouches();
   pointer(TOUCH_MOVE, Finger, {0.1f, 0});
   update(0.06);  // 0.16 s old, 0.1 s in the previous frame
   EXPECT_TRUE(only().moved);
   EXPECT_FALSE(only().dragging);
   ClearTouches();
   update(0.02);
   EXPECT_TRUE(only().dragging);
}

TEST_F(TouchRules, secondDownForAKnownPointerRestartsIt)
{
   pointer(TOUCH_ENTER, Pen, {0.3f, 0.3f}, true);   // hovering: a record without contact
   ASSERT_EQ(TouchList.elms(), 1);
   EXPECT_EQ(only().state, 0);
   EXPECT_TRUE(only().pen);
   const UInt id = only().id;
   update(0.5);
   pointer(TOUCH_DOWN, Pen, {0.4f, 0.4f});
   EXPECT_EQ(TouchList.elms(), 1);
   EXPECT_EQ(only().id, id);
   EXPECT_EQ(only().state, BS_ON | BS_PUSHED);
   EXPECT_DOUBLE_EQ(only().startTime, Time.appTime);
   EXPECT_FLOAT_EQ(only().startPos.x, 0.4f);
   pointer(TOUCH_LOST, Pen, {0, 0});
   EXPECT_TRUE(only().finished);
   EXPECT_EQ(only().state, BS_PUSHED | BS_RELEASED);
   EXPECT_FLOAT_EQ(only().pos.x, 0.4f);               // capture loss keeps the position
   pointer(TOUCH_MOVE, Finger, {0, 0});               // no record: ignored
   EXPECT_EQ(TouchList.elms(), 1);
}

TEST_F(TouchRules, mouseAsTouchFollowsButtonZero)
{
   MouseAsTouch = true;
   Ms.pos = {0.2f, 0.1f};
   Ms.button[0] = BS_ON | BS_PUSHED;
   update();
   ASSERT_EQ(TouchList.elms(), 1);
   EXPECT_EQ(only().state, BS_ON | BS_PUSHED);
   ClearTouches();
   Ms.button[0] = BS_RELEASED | BS_TAPPED;
   update();
   EXPECT_EQ(only().state, BS_RELEASED | BS_TAPPED);
   ClearTouches();
   EXPECT_EQ(TouchList.elms(), 0);
}

} // namespace
} // namespace TG
