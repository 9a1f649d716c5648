// Message boxes: the deferred removal hide queues (once), a modal box's hit test and navigation,
// the close on a tap beside it, and its darkening.
#include "Gui/MsgBox.h"

#include "Graphics/Display/Display.h"
#include "Gui/GUI.h"
#include "Gui/GuiNearest.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Sync.h"

#include "GuiFrameDriver.h"

#include <gtest/gtest.h>

#include <memory>

namespace TG {
namespace {

using Fixture::GuiFrameDriver;
using Fixture::GuiInputStep;

// The least that the hit test and the navigation accept as a target: a visible object with a type
// and a rectangle.
struct Plain : GuiObj {
   explicit Plain(const Rect &r) { type = GO_BUTTON; visible = true; rect = r; }
};

// A box over (-0.5, -0.5)-(0.5, 0.5) on a desktop of its own, the manager's pointers and queue
// as they were afterwards.
struct MessageBoxes : ::testing::Test {
   Desktop desk;
   Desktop *deskBefore = nullptr;
   GuiObj *kbBefore = nullptr;
   Bool presentBefore = false, fadeBefore = true;
   Vec2 unitBefore{1, 1};
   Flt screenBefore[4] = {};
   void SetUp() override
   {
      unitBefore = D.unitPerPixel;
      // Indices 0 and 1 take the minimum and 2 and 3 the maximum, so the screen is (-1, -1)-(1, 1)
      // whatever display the process has.
      for(Int i = 0; i < 4; i++) { screenBefore[i] = D.screenRect[i]; D.screenRect[i] = i < 2 ? -1.0f : 1.0f; }
      D.unitPerPixel = {1.0f / 256, 1.0f / 256}; // the client origins below lie on the pixel grid
      deskBefore = GUI.desktop; kbBefore = GUI.kb; presentBefore = Ms.present; fadeBefore = GUI.windowFade;
      desk.rect = {{-1, -1}, {1, 1}};
      GUI.desktop = &desk;
      GUI.windowFade = false;
      Ms.present = true;
   }
   void TearDown() override
   {
      // The queue is emptied and not run, and before the boxes go: its entries point at boxes that
      // the next step destroys.
      GUI.calls.clear();
      {
         const ScopedSyncLock guard(GUI.lock);
         MsgBoxes.del();
      }
      desk.childList.clear();
      TouchList.clear();
      // Whatever these point at may be an object of the finished test, so they are nulled before
      // the saved ones are put back.
      GUI.kb = GUI.ms = GUI.msPressed = GUI.menu = GUI.kbWindow = GUI.msWindow = nullptr;
      GUI.desktop = deskBefore; GUI.kb = kbBefore; Ms.present = presentBefore; GUI.windowFade = fadeBefore;
      D.unitPerPixel = unitBefore;
      for(Int i = 0; i < 4; i++) D.screenRect[i] = screenBefore[i];
   }
   // The reference stays good while further boxes are made and others removed: the first test
   // holds two at once and compares their addresses.
   MsgBox &box(Bool modal)
   {
      const ScopedSyncLock guard(GUI.lock);
      MsgBox &b = MsgBoxes.New();
      b.setup();
      b.modal = modal;
      b.alpha = 1;
      b.setRect({{-0.5f, -0.5f}, {0.5f, 0.5f}});
      desk.childList.add(b, desk);
      b.show();
      b.buttons[2].show();
      return b;
   }
};

TEST_F(MessageBoxes, hideKeepsTheBoxUntilTheCallsRunAndQueuesItsRemovalOnce)
{
   MsgBox &b = box(true);
   MsgBox &other = box(false);
   b.hide();
   b.hide();
   EXPECT_TRUE(b.visible) << "unchanged until the queue runs";
   EXPECT_EQ(GUI.calls.elms(), 1) << "the second hide queues nothing";
   EXPECT_EQ(MsgBoxes.elms(), 2);
   GUI.runCalls();
   EXPECT_EQ(MsgBoxes.elms(), 1);
   // The box is destroyed by now, so only its address may be used, as a key to look up.
   EXPECT_LT(MsgBoxes.validIndex(&b), 0);
   EXPECT_EQ(&MsgBoxes[0], &other);
   ASSERT_EQ(desk.childList.elms(), 1) << "destroyed: off the desktop";
   EXPECT_EQ(desk.childList[0], &other);

   other.hide();
   GUI.calls.clear();                       // emptied without running, as the display's shut-down does
   // The first removal never ran, so the box must not count as already queued, or it could never
   // be closed again.
   other.hide();
   ASSERT_EQ(GUI.calls.elms(), 1) << "queued again";
   GUI.calls.clear();

   MsgBox loose;                            // not the pool's: its removal leaves the pool alone
   // Called directly with addresses the pool does not hold, as a late call from the queue would
   // do. The one box left is other.
   MsgBoxPool::removeDeferred(&loose);
   MsgBoxPool::removeDeferred(&b);          // the freed slot
   EXPECT_EQ(MsgBoxes.elms(), 1);
}

TEST_F(MessageBoxes, aModalBoxCatchesEveryPointOutsideItAndAPlainOneNone)
{
   Plain behind({{0.6f, 0.6f}, {0.9f, 0.9f}});
   desk.childList.add(behind, desk);
   MsgBox &b = box(true);
   // Moved by the client origin this covers (-0.4, 0.1)-(-0.2, 0.3), and the point tested below is
   // its middle.
   Plain body({{0.1f, -0.4f}, {0.3f, -0.2f}});
   b.childList.add(body, b);
   EXPECT_EQ(GUI.test({0.7f, 0.7f}), &b.background) << "not what lies behind";
   EXPECT_EQ(GUI.test({0, 0}), &b);
   EXPECT_EQ(GUI.test({-0.3f, 0.2f}), &body) << "the children at the client origin (-0.5, 0.5)";
   b.modal = false;
   EXPECT_EQ(GUI.test({0.7f, 0.7f}), &behind);
   b.modal = true;
   b.visible = false;
   EXPECT_EQ(GUI.test({0.7f, 0.7f}), &behind) << "a hidden modal box catches nothing";
   b.visible = true;
   // body dies with this function while the box lives in the pool until TearDown, so the box has
   // to let go of it first.
   b.childList.clear();
}

TEST_F(MessageBoxes, aTapBesideAModalBoxClosesItAfterTheDeferredPassAndOneOnItDoesNot)
{
   box(true);
   {
      GuiFrameDriver drive;
      // Press, release and one more frame, which gives a wrongly queued removal the time to run
      // before the count is checked.
      drive.run({{{0, 0}, true}, {{0, 0}, false}, {{0, 0}, false}});
   }
   EXPECT_EQ(MsgBoxes.elms(), 1) << "a click on the body";
   {
      GuiFrameDriver drive;
      drive.run({{{0.8f, 0.8f}, true}, {{0.8f, 0.8f}, false}});
   }
   EXPECT_EQ(MsgBoxes.elms(), 0) << "the close button fired, the box hid and was removed";
   EXPECT_EQ(desk.childList.elms(), 0);

   MsgBox &touched = box(true);              // a touch's push on the background does the same
   Touch t;
   t.state = BS_ON | BS_PUSHED;
   t.touched = &touched.background;
   TouchList.add(t);
   GuiPC gpc;
   gpc.clip = desk.rect;
   // Only the box's update runs, with no frame after it, so the check is on the pending push and
   // not on the box's removal.
   touched.update(gpc);
   EXPECT_TRUE(touched.buttons[2].pushPending);
   TouchList.clear();
}

TEST_F(MessageBoxes, navigationNeverLeavesAVisibleModalBox)
{
   Plain start({{-0.9f, -0.1f}, {-0.8f, 0.1f}}), before({{-0.7f, -0.9f}, {-0.6f, -0.8f}});
   MsgBox &b = box(true);
   Plain inside({{0.6f, -0.6f}, {0.8f, -0.4f}});
   b.childList.add(inside, b);
   auto s = std::make_unique<GuiObjNearest>();
   s->start = {-0.85f, 0}; s->dir = {1, 0}; s->startRect = {{-0.9f, -0.1f}, {-0.8f, 0.1f}}; s->startObj = &start;
   GuiPC gpc;
   gpc.clip = desk.rect;
   start.nearest(gpc, *s);
   before.nearest(gpc, *s);
   // The start object adds nothing for itself; the single candidate comes from before, and the
   // modal box has to throw it out.
   ASSERT_EQ(s->candidates.elms(), 1);
   b.nearest(gpc, *s);
   ASSERT_GE(s->candidates.elms(), 1);
   for(Int i = 0; i < s->candidates.elms(); i++) EXPECT_TRUE(GuiInSubtree(s->candidates[i].obj, b)) << i;
   // At the client origin (-0.5, 0.5) this child lies at (0.1, -0.1)-(0.3, 0.1), straight to the
   // right of the start.
   EXPECT_EQ(s->candidates[0].obj, &inside);
   b.visible = false;
   s->candidates.clear();
   before.nearest(gpc, *s);
   b.nearest(gpc, *s);
   EXPECT_EQ(s->candidates.elms(), 1) << "hidden: nothing emptied";
   b.visible = true;
   b.childList.clear();
}

// The argument moves a level from 0.5 at 0 down to 0.125 at 1. For 0.5 the level is 0.3125, and 1
// - 0.0796 / 0.2140 is about 0.628.
TEST(MsgBoxDarkening, isTheFormulasAlphaFromNoneToFull)
{
   EXPECT_NEAR(MsgBox::darkeningAlpha(1), 0.9330f, 5e-5f); // 1 - L(0.125) / L(0.5)
   EXPECT_FLOAT_EQ(MsgBox::darkeningAlpha(0), 0);
   EXPECT_NEAR(MsgBox::darkeningAlpha(0.5f), 1 - 0.0795814f / 0.2140411f, 5e-5f); // L(0.3125)
}

} // namespace
} // namespace TG
