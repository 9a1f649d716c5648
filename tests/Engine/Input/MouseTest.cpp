// The mouse's per-frame rules with a scripted clock: deferred changes, clicks, wheel and drag.
#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Input/Mouse.h"
#include "Misc/Time.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

struct Kind { Byte kind, button; };

std::vector<Kind> Events()
{
   std::vector<Kind> out;
   for(Int i = 0; i < InputEventList.elms(); i++) out.push_back({InputEventList[i].kind, InputEventList[i].button});
   return out;
}

class MouseRules : public ::testing::Test {
protected:
   void SetUp() override
   {
      // The mouse, clock, display and both lists are globals that outlive a test, so what the last
      // one left must go.
      Ms = Mouse();
      MousePendingList.clear();
      InputEventList.clear();
      Time.appTime = 10;
      Time.delta = 0.02;
      D.scaleFactor = 1;
   }
   void TearDown() override { InputEventList.clear(); MousePendingList.clear(); }

   // The frame's update with time advanced; the end-of-frame clear is endFrame.
   void update(Dbl seconds = 0.02)
   {
      Time.delta = seconds;
      Time.appTime += seconds;
      Ms.update();
   }
   // The list is emptied before Ms.clear(), which replays waiting button changes and adds their
   // events. In the other order those events would be lost before a test could read them.
   void endFrame() { InputEventList.clear(); Ms.clear(); }
};

Bool operator==(const Kind &a, const Kind &b) { return a.kind == b.kind && a.button == b.button; }

TEST_F(MouseRules, pushAndReleaseInOneFrameAreBothImmediate)
{
   Ms.push(0);
   Ms.release(0);
   // BS_ON is absent because the release took it back in the same frame. Kind 2 is the plain push,
   // 20 a release that counts as a tap.
   EXPECT_EQ(Ms.button[0], BS_PUSHED | BS_RELEASED | BS_TAPPED);
   EXPECT_EQ(Events(), (std::vector<Kind>{{2, 0}, {20, 0}}));
}

TEST_F(MouseRules, pushAfterReleaseWaitsAFrameAndLaterChangesDrainTwoAFrame)
{
   Ms.push(1);
   update();
   endFrame();
   Ms.release(1);
   Ms.push(1);   // deferred: released this frame
   // Once one change waits, those after it wait too, releases included, or they would overtake it.
   // Only the first release got through, so 4 of the 5 calls are pending and two replays of 2
   // empty the list.
   Ms.release(1);
   Ms.push(1);
   Ms.release(1);
   EXPECT_EQ(Events(), (std::vector<Kind>{{20, 1}}));
   EXPECT_EQ(MousePendingList.elms(), 4);
   endFrame();   // replays the push and the release behind it
   EXPECT_EQ(Events(), (std::vector<Kind>{{10, 1}, {20, 1}}));
   EXPECT_EQ(Ms.button[1], BS_PUSHED | BS_DOUBLE | BS_RELEASED | BS_TAPPED);
   endFrame();
   EXPECT_EQ(Events().size(), 2u);
   EXPECT_EQ(MousePendingList.elms(), 0);
   endFrame();
   EXPECT_TRUE(Events().empty());
}

TEST_F(MouseRules, quickSecondPushOfTheSameButtonIsADoubleAndAThirdIsNot)
{
   // Pushes come 0.1 s apart, 0.05 held and 0.05 released. The double uses up its pair, so the
   // third push starts a new one with kind 2.
   const Byte kinds[] = {2, 10, 2};
   for(const Byte expected : kinds)
   {
      Ms.push(0);
      EXPECT_EQ(InputEventList[0].kind, expected);
      update(0.05);
      endFrame();
      Ms.release(0);
      update(0.05);
      endFrame();
   }
   // The loop ended on a plain push, so another quick push of button 0 would be a double, as in
   // its second round, if button 2 did not come first.
   Ms.push(2);  // another button between breaks the pair
   endFrame();
   Ms.release(2);
   endFrame();
   Ms.push(0);
   EXPECT_EQ(InputEventList[0].kind, 2);
}

TEST_F(MouseRules, slowReleaseIsNoTap)
{
   Ms.push(0);
   update(0.3);
   update(0.02);
   endFrame();
   Ms.release(0);
   EXPECT_EQ(Events(), (std::vector<Kind>{{4, 0}}));
}

TEST_F(MouseRules, buttonsPastSevenAreIgnored)
{
   Ms.push(8);
   Ms.release(-1);
   EXPECT_TRUE(Events().empty());
}

TEST_F(MouseRules, wheelNotchesBecomeStepsWhileTheyKeepComing)
{
   struct Case { Dbl gap; Flt notch; Int steps; Flt remainder; };
   // The rows build on one another, since the remainder outlives endFrame: 0.45 + 0.45 = 0.9 gives
   // a step and leaves 0.9 - 1 = -0.1, which the 1.5 s gap then drops, so the next row shows 0.5
   // and not 0.4.
   const Case cases[] = {
      {0.5, 0.5f, 0, 0.5f},   // first half notch
      {0.5, 0.5f, 1, 0},      // the second within 1 s completes a step
      {0.5, 0.45f, 0, 0.45f},
      {0.5, 0.45f, 1, -0.1f}, // 0.9 already gives a step
      {1.5, 0.5f, 0, 0.5f},   // after a pause the remainder starts again
      {0.2, -0.5f, 0, 0},
      {0.2, -1.0f, -1, 0},
   };
   for(const Case &c : cases)
   {
      Ms.wheel.y = c.notch;
      update(c.gap);
      EXPECT_EQ(Ms.wheelSteps[1], c.steps) << c.gap << " " << c.notch;
      EXPECT_NEAR(Ms.wheelRemainder.y, c.remainder, 1e-5f);
      EXPECT_TRUE(Ms.activeThisFrame);
      endFrame();
   }
}

TEST_F(MouseRules, dragStartsOnceTheFrameDeltaAndAFifteenthHavePassed)
{
   Ms.push(0);
   Ms.pushPos = {0, 0};
   Ms.lastPushTime = Time.appTime;
   const Dbl start = Time.appTime;
   endFrame();
   D.pixelToScreenScale[0] = 0.02f;
   Ms.windowPixel[0] = 1; // 0.02 away from the push position
   Time.appTime = start + 0.16;
   Time.delta = 0.02;
   Ms.update();
   EXPECT_TRUE(Ms.movedSincePush);
   EXPECT_FALSE(Ms.dragging);        // held 0.16 s of the 0.02 + 0.15 needed
   Time.appTime = start + 0.175;
   Ms.update();
   EXPECT_TRUE(Ms.dragging);
   endFrame();
   Ms.release(0);
   EXPECT_EQ(Events(), (std::vector<Kind>{{4, 0}}));
   Ms.update();
   EXPECT_TRUE(Ms.dragging);         // kept in the frame of the release
   endFrame();
   Ms.update();
   EXPECT_FALSE(Ms.dragging);
   EXPECT_FALSE(Ms.movedSincePush);
   // SetUp doesn't reset this scale, so it is put back here for the tests that follow.
   D.pixelToScreenScale[0] = 1;
}

TEST_F(MouseRules, rawCountsAreScaledBySpeedAndUpIsPositive)
{
   // The counts come out times 0.005, sign kept: 200 gives 1 and -100 gives -0.5.
   Ms.rawDelta = {200, -100};
   update();
   EXPECT_FLOAT_EQ(Ms.rawDelta.x, 1.0f);
   EXPECT_FLOAT_EQ(Ms.rawDelta.y, -0.5f);
   endFrame();
   EXPECT_FLOAT_EQ(Ms.rawDelta.x, 0);
}

TEST(MouseCoordinates, screenAndPixelsFollowTheDisplayTransform)
{
   D.pixelToScreenScale[0] = 2.0f / 640; D.pixelToScreenScale[1] = -2.0f / 640;
   D.pixelToScreenOffset[0] = -1;        D.pixelToScreenOffset[1] = 0.75f;
   // x is 160 * 2 / 640 - 1 = -0.5 and y is 120 * -2 / 640 + 0.75 = 0.375; the negative y scale
   // makes screen y grow upwards.
   const Vec2 p = PixelToScreen(160, 120);
   EXPECT_FLOAT_EQ(p.x, -0.5f);
   EXPECT_FLOAT_EQ(p.y, 0.375f);
   EXPECT_EQ(ScreenToPixelX(p.x), 160);
   EXPECT_EQ(ScreenToPixelY(p.y), 120);
   EXPECT_EQ(ScreenToPixelX(-1 + 2.5f * 2 / 640), 3);  // half a pixel rounds away from zero
   EXPECT_EQ(ScreenToPixelX(-1 - 2.5f * 2 / 640), -3);
   D.pixelToScreenScale[0] = 1; D.pixelToScreenScale[1] = -1;
   D.pixelToScreenOffset[0] = D.pixelToScreenOffset[1] = 0;
}

} // namespace
} // namespace TG
