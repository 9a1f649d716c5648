// Tab rows: the layout chosen from the rectangle, the tabs' rectangles and skin sub-types, the
// radio step of the update with its callbacks, the focus and the parent's notice, hit testing and
// navigation through the selected tab's children, drawing snapped as one, and the records.
#include "Gui/Tabs.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiNearest.h"
#include "Gui/GuiSkin.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"

#include "GuiData.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;

// A child with no look of its own, placed in tabs to see how a row treats it. ownFocusFlag answers
// with the value given at construction, so a test decides whether the keyboard may rest on it.
struct Plain : GuiObj {
   Bool focusable = false;
   // NaN stands for not drawn yet. A child drawn without any shift records (0, 0), so zero could
   // not serve as the starting value.
   Vec2 drawnAt{std::nanf(""), std::nanf("")};
   explicit Plain(const Rect &r, Bool canFocus = false) { type = GO_BUTTON; visible = true; rect = r; focusable = canFocus; }
   Bool ownFocusFlag()const override { return focusable; }
   void draw(const GuiPC &gpc) override { drawnAt = gpc.offset; }
};

// Records what the row tells its parent.
struct SpyParent : GuiObjContainer {
   // Optional: without a log the spy still keeps the rectangles.
   std::vector<std::string> *log = nullptr;
   Rect oldSeen{}, newSeen{};
   SpyParent() { type = GO_DESKTOP; visible = true; rect = {{-5, -5}, {5, 5}}; }
   // Either rectangle may be null, and then the one seen last stays. A test that must tell a fresh
   // notice from an old one resets newSeen first.
   void childRectChanged(const Rect *o, const Rect *n, GuiObj &) override
   {
      if(o) oldSeen = *o;
      if(n) newSeen = *n;
      if(log) log->push_back("parent");
   }
};

// Where the row drew each tab.
struct SpyTab : Tab {
   Vec2 drawnAt{std::nanf(""), std::nanf("")};
   void draw(const GuiPC &gpc) override { drawnAt = gpc.offset; }
};

// n toggle tabs under the row, as an owner would make them.
void MakeTabs(Tabs &row, Int n)
{
   // The fields are filled in by hand, with no create call. The _parent link is what lets a tab's
   // hide, show or move reach the row.
   row.type    = GO_TABS;
   row.visible = true;
   row.tabs.setNum(n);
   for(Int i = 0; i < n; i++) {
      Tab &t = row.tabs[i];
      t._parent = &row;
      t.visible = true;
      t.mode    = BUTTON_TOGGLE;
   }
}

// The bounds come in the order left, bottom, right, top, with y growing upwards. The text names
// the rectangle in a failure.
void ExpectRect(const Rect &r, Flt x0, Flt y0, Flt x1, Flt y1, const char *what)
{
   EXPECT_NEAR(r.min.x, x0, 1e-5f) << what; EXPECT_NEAR(r.min.y, y0, 1e-5f) << what;
   EXPECT_NEAR(r.max.x, x1, 1e-5f) << what; EXPECT_NEAR(r.max.y, y1, 1e-5f) << what;
}

// The manager's pointers and queue as they were.
struct TabsTest : ::testing::Test {
   Desktop desk;
   Desktop *deskBefore = nullptr;
   GuiObj *kbBefore = nullptr, *menuBefore = nullptr;
   Byte kbTypeBefore = 0, buttonBefore = 0;
   Bool presentBefore = false;
   void SetUp() override
   {
      // GUI and Ms are globals shared by the whole test process, so their values are saved here
      // and put back in TearDown.
      deskBefore = GUI.desktop; kbBefore = GUI.kb; menuBefore = GUI.menu; kbTypeBefore = GUI.keyboardFocusType;
      buttonBefore = Ms.button[0]; presentBefore = Ms.present;
      desk.rect = {{-1, -1}, {1, 1}};
      // Each test starts with no active desktop and no focus; those that need the keyboard call
      // desk.activate() themselves.
      GUI.desktop = nullptr;
      GUI.kb = GUI.menu = GUI.kbWindow = nullptr;
   }
   void TearDown() override
   {
      desk.childList.clear();
      // These pointers may still name objects local to the test body, which are gone by now, so
      // they are nulled before the saved values return.
      GUI.kb = GUI.ms = GUI.msPressed = GUI.menu = GUI.kbWindow = GUI.msWindow = nullptr;
      // A func still queued would carry a pointer to a dead object into the next test.
      GUI.calls.clear();
      TouchList.clear();
      GUI.desktop = deskBefore; GUI.kb = kbBefore; GUI.menu = menuBefore; GUI.keyboardFocusType = kbTypeBefore;
      Ms.button[0] = buttonBefore; Ms.present = presentBefore;
   }
   // One update of the row with the mouse pushed on (or, with none, off) an object.
   static void Click(Tabs &row, GuiObj *on)
   {
      GUI.ms = on;
      // A push is the first update of a press, so the held bit and the pushed bit are set
      // together.
      Ms.button[0] = on ? Byte(BS_ON | BS_PUSHED) : 0;
      GuiPC gpc;
      gpc.clip = {{-5, -5}, {5, 5}};
      row.update(gpc);
      // The button and the pointer are released again, so a later update in the same test does not
      // count as another press.
      Ms.button[0] = 0;
      GUI.ms = nullptr;
   }
};

// ---------------------------------------------------------------------------------------------
// layout

TEST_F(TabsTest, theShapeChoosesStackedOrSideBySideAndTheTabsShareTheRectangle)
{
   struct Case { Rect r; Flt spacing; Byte layout, used; Rect second; };
   // In the trailing notes a is a tab's width over height side by side and b the same when
   // stacked. The number in brackets is the factor between that ratio and 2.8, and the smaller
   // factor wins. For the unit square, 2.8 / (1/3) = 8.4 loses to 3 / 2.8 = 1.07, so the tabs are
   // stacked; for 3 x 1, 2.8 beats 9 / 2.8 = 3.21.
   const Case cases[] = {
      {{{0, 0}, {1, 1}}, 0, TABS_AUTO, TABS_VERTICAL, {{0, 1 / 3.0f}, {1, 2 / 3.0f}}},   // a = 1/3 (8.4), b = 3 (1.07)
      {{{0, 0}, {3, 1}}, 0, TABS_AUTO, TABS_HORIZONTAL, {{1, 0}, {2, 1}}},             // a = 1 (2.8), b = 9 (3.21)
      {{{0, 0}, {3.2f, 1}}, 0.1f, TABS_HORIZONTAL, TABS_HORIZONTAL, {{1.1f, 0}, {2.1f, 1}}},
      {{{0, 0}, {3, 3.2f}}, 0.1f, TABS_VERTICAL, TABS_VERTICAL, {{0, 1.1f}, {3, 2.1f}}}, // from the top down
   };
   for(const Case &c : cases) {
      // With spacing, two gaps of 0.1 leave 3.2 - 0.2 = 3 for three tabs of 1. The second one
      // therefore starts at 1.1, after one tab and one gap.
      Tabs row;
      MakeTabs(row, 3);
      row.layout  = c.layout;
      row.spacing = c.spacing;
      // setRect does the arranging, so the layout and the spacing must be assigned before it.
      row.setRect(c.r);
      EXPECT_EQ(row.layoutUsed, c.used);
      ExpectRect(row.tabs[1].rect, c.second.min.x, c.second.min.y, c.second.max.x, c.second.max.y, "second tab");
      // Side by side the parts are 8 for the first tab, 9 for the middle and 10 for the last;
      // stacked they are 11, 12 and 13.
      const Byte base = c.used == TABS_HORIZONTAL ? 8 : 11;
      for(Int i = 0; i < 3; i++) EXPECT_EQ(row.tabs[i].subType, base + i);
   }
   Tabs empty;
   empty.type = GO_TABS;
   empty.setRect({{0, 0}, {1, 1}});
   EXPECT_EQ(empty.layoutUsed, 0) << "nothing to arrange";
}

TEST_F(TabsTest, hidingAndShowingATabReDressesTheFirstAndLastVisible)
{
   Tabs row;
   MakeTabs(row, 4);
   // 15 lies outside the parts the row hands out. It is set before setRect, so the first arranging
   // already has to respect it.
   row.tabs[3].subType = 15;                // the owner's own part stays
   row.setRect({{0, 0}, {4, 1}});
   row.tabs[0].hide();
   EXPECT_EQ(row.tabs[0].subType, 9) << "hidden: the middle part";
   EXPECT_EQ(row.tabs[1].subType, 8);
   EXPECT_EQ(row.tabs[2].subType, 9) << "the owner's tab after it is the last visible";
   EXPECT_EQ(row.tabs[3].subType, 15);
   row.tabs[3].hide();
   EXPECT_EQ(row.tabs[2].subType, 10);
   row.tabs[3].show();
   row.tabs[0].show();
   EXPECT_EQ(row.tabs[0].subType, 8);
   EXPECT_EQ(row.tabs[1].subType, 9);
   // Hidden from left to right, tab 1 turns into the first part when tab 0 goes and back into 9
   // when it is hidden itself. The last hide leaves no visible tab to dress.
   for(Int i = 0; i < 4; i++) row.tabs[i].hide();
   EXPECT_EQ(row.tabs[1].subType, 9) << "none visible: nothing changes";
}

TEST_F(TabsTest, movingTheRowMovesEveryTabAndTheSelectedTabsChangesReachTheParent)
{
   SpyParent parent;
   Tabs row;
   MakeTabs(row, 2);
   row._parent = &parent;
   row.layout = TABS_HORIZONTAL;
   row.setRect({{0, 0}, {2, 1}});
   row.move({0.5f, -0.25f});
   ExpectRect(row.rect, 0.5f, -0.25f, 2.5f, 0.75f, "row");
   ExpectRect(row.tabs[1].rect, 1.5f, -0.25f, 2.5f, 0.75f, "second tab");
   // Moving the row may itself have reported a rectangle, so the record is zeroed before the tab
   // moves alone.
   parent.newSeen = {};
   row.tabs[1].move({0, 1});
   EXPECT_EQ(parent.newSeen.max.y, 0) << "a tab not selected: the parent hears nothing";
   row.selected = 1;
   row.tabs[1].move({0, 1});
   // The earlier move did shift the tab although it was not reported: 0.75 + 1 + 1 = 2.75.
   EXPECT_FLOAT_EQ(parent.newSeen.max.y, 2.75f);
   // The link was made by hand without a child list, so it is also undone by hand before the row
   // is destroyed.
   row._parent = nullptr;
}

// ---------------------------------------------------------------------------------------------
// the radio step

struct Calls {
   std::vector<std::string> log;
   // The callbacks read the row's selection at the moment they run, which puts the order of the
   // steps into the log: "pre 0" shows that preFunc ran before the selection changed.
   Tabs *row = nullptr;
   static void Pre(Ptr p)  { auto *c = static_cast<Calls *>(p); c->log.push_back("pre " + std::to_string(c->row->selected)); }
   // The " kb" suffix shows whether some object held the keyboard at the time of the call.
   static void Func(Ptr p) { auto *c = static_cast<Calls *>(p); c->log.push_back("func " + std::to_string(c->row->selected) + (GUI.kb ? " kb" : "")); }
   static void TabFunc(Ptr p) { static_cast<Calls *>(p)->log.push_back("tab"); }
};

TEST_F(TabsTest, aSelectionChangeRunsPreFuncTheTabsSetTheFocusFuncAndTellsTheParent)
{
   Calls calls;
   Tabs row;
   calls.row = &row;
   MakeTabs(row, 3);
   row.setRect({{-0.9f, 0.8f}, {0.9f, 0.9f}});
   desk.childList.add(row, desk);
   row.preFunc = Calls::Pre; row.preFuncUser = &calls;
   row.func = Calls::Func; row.funcUser = &calls; row.funcImmediate = true;
   // Immediate calls land in the log during the update itself, so their order against preFunc and
   // func can be compared.
   for(Int i = 0; i < 3; i++) { row.tabs[i].func = Calls::TabFunc; row.tabs[i].funcUser = &calls; row.tabs[i].funcImmediate = true; }
   // The selection and the tab's own switch are two separate states. Both are set, so the row
   // starts out consistent and the radio step has nothing to correct.
   row.selected = 0;
   row.tabs[0].on = true;
   desk.activate();
   row.tabs[0].activate();                  // the keyboard on the row's first tab
   ASSERT_EQ(GUI.kb, &row.tabs[0]);

   Click(row, &row.tabs[1]);
   EXPECT_EQ(row.selected, 1);
   EXPECT_FALSE(row.tabs[0].on); EXPECT_TRUE(row.tabs[1].on); EXPECT_FALSE(row.tabs[2].on);
   // the clicked tab's own func as it flipped, the old tab's as set switched it off, then func
   // with the keyboard already moved
   EXPECT_EQ(calls.log, (std::vector<std::string>{"tab", "pre 0", "tab", "func 1 kb"}));
   EXPECT_EQ(GUI.kb, &row.tabs[1]) << "the focus follows the selection";

   // the parent hears of the change as a whole, through the two sentinel rectangles
   SpyParent parent;
   parent.log = &calls.log;
   // Adding the row to the desktop made the desktop its parent, so it leaves that list before the
   // spy takes the place.
   desk.childList.remove(row);
   row._parent = &parent;
   calls.log.clear();
   // With funcImmediate off, func goes into GUI.calls. The log then ends with the parent's notice
   // until runCalls runs the queue.
   row.funcImmediate = false;
   Click(row, &row.tabs[2]);
   EXPECT_EQ(calls.log, (std::vector<std::string>{"tab", "pre 1", "tab", "parent"}));
   ASSERT_EQ(GUI.calls.elms(), 1) << "func queued";
   GUI.runCalls();
   EXPECT_EQ(calls.log.back(), "func 2");
   // The old rectangle is a point far to the lower right and the new one a point far to the upper
   // left. All four edges differ, so a parent comparing any one of them finds a change.
   ExpectRect(parent.oldSeen, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, "old");
   ExpectRect(parent.newSeen, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, "new");
   row._parent = nullptr;
}

TEST_F(TabsTest, clickingTheSelectedTabDeselectsAllUnlessKeepSelectedAndThenNothingReacts)
{
   Calls calls;
   for(const Bool keep : {false, true}) {
      Tabs row;
      // Each pass has a new row, so the shared log must be pointed at it again.
      calls.row = &row;
      calls.log.clear();
      MakeTabs(row, 2);
      row.setRect({{0, 0}, {2, 1}});
      row.keepSelected = keep;
      row.func = Calls::Func; row.funcUser = &calls; row.funcImmediate = true;
      row.selected = 0;
      row.tabs[0].on = true;
      // Half lit is neither of the end values, so any update of the tab's light would show.
      row.tabs[0].lit = 0.5f;
      Click(row, &row.tabs[0]);
      EXPECT_EQ(row.selected, keep ? 0 : -1) << keep;
      EXPECT_EQ(row.tabs[0].on, keep) << keep;
      // The tabs have no func here, so the single entry comes from the row's func after the
      // selection dropped to -1.
      EXPECT_EQ(calls.log.size(), keep ? 0u : 1u) << keep;
      if(keep) {
         EXPECT_FLOAT_EQ(row.tabs[0].lit, 0.5f) << "not updated: its light stays";
         // switching away lights the old tab while the pointer is over it, the new one stays unlit
         Ms.present = true;
         GUI.ms = &row.tabs[0];
         // Tab 0 is still selected while tab 1 is on as well. The update has to settle this in
         // favour of the newly switched tab, without a click.
         row.tabs[1].on = true;             // the owner's own switch, met by the radio step
         GuiPC gpc;
         gpc.clip = {{-5, -5}, {5, 5}};
         row.update(gpc);
         GUI.ms = nullptr;
         EXPECT_EQ(row.selected, 1);
         EXPECT_FLOAT_EQ(row.tabs[0].lit, 1);
         EXPECT_FLOAT_EQ(row.tabs[1].lit, 0);
      }
   }
}

TEST_F(TabsTest, onlyTheSelectedTabsChildrenAreUpdatedVisibleAndHit)
{
   // Counts the updates and keeps the visibility passed down with the last one.
   struct Counting : Plain {
      Int updates = 0;
      Bool sawVisible = false;
      using Plain::Plain;
      void update(const GuiPC &gpc) override { updates++; sawVisible = gpc.visible; }
   };
   Tabs row;
   MakeTabs(row, 2);
   row.setRect({{0, 0}, {2, 0.5f}});
   // Both children lie above the row, whose top is at 0.5, so a hit on them cannot come from
   // testing the row's own rectangle.
   Counting mine({{0, 2}, {1, 3}}), theirs({{0, 4}, {1, 5}});
   row.tabs[1].childList.add(mine, row.tabs[1]);
   row.tabs[0].childList.add(theirs, row.tabs[0]);
   row.selected = 1;
   row.tabs[1].on = true;
   GuiPC gpc;
   gpc.clip = {{-10, -10}, {10, 10}};
   row.update(gpc);
   EXPECT_EQ(mine.updates, 1); EXPECT_TRUE(mine.sawVisible);
   // The children of a tab that is not selected are still updated, but with visible false in the
   // context they receive.
   EXPECT_EQ(theirs.updates, 1); EXPECT_FALSE(theirs.sawVisible);

   GuiObj *window = nullptr;
   EXPECT_EQ(row.test(gpc, {0.5f, 2.5f}, window), &mine) << "outside the row's rectangle";
   EXPECT_EQ(row.test(gpc, {0.5f, 4.5f}, window), nullptr) << "another tab's child";
   EXPECT_EQ(row.test(gpc, {1.5f, 0.25f}, window), &row.tabs[1]);
   row.tabs[1].visible = false;
   EXPECT_EQ(row.test(gpc, {1.5f, 0.25f}, window), nullptr) << "never the row itself";
   // The child spans y 2 to 3, but the point at 2.5 is above the clip's new top of 2.2.
   GuiPC clipped = gpc;
   clipped.clip.max.y = 2.2f;
   EXPECT_EQ(row.test(clipped, {0.5f, 2.5f}, window), nullptr) << "outside the clip";
   row.tabs[1].visible = true;

   auto s = std::make_unique<GuiObjNearest>();
   // The search starts at y -1 and looks upwards, so the tabs and the child at y 2 all lie ahead.
   s->start = {0.5f, -1}; s->dir = {0, 1}; s->startRect = {{0, -1.5f}, {1, -1}};
   row.nearest(gpc, *s);
   ASSERT_EQ(s->candidates.elms(), 3) << "both tabs and the selected tab's child";
   EXPECT_EQ(s->candidates[0].obj, &row.tabs[1]) << "the tabs last first";
   EXPECT_EQ(s->candidates[2].obj, &mine);
   s->candidates.clear();
   s->minDot = 1.6f;                        // the row's top lies 1.5 ahead: its tabs are skipped
   // The child is 3 to 4 ahead of the start, beyond the limit of 1.6. Skipping the tabs must not
   // skip the selected tab's children.
   row.nearest(gpc, *s);
   ASSERT_EQ(s->candidates.elms(), 1);
   EXPECT_EQ(s->candidates[0].obj, &mine);
   // The children are declared after the row and so are destroyed before it; clearing the lists
   // leaves no tab pointing at them.
   row.tabs[1].childList.clear();
   row.tabs[0].childList.clear();
}

TEST_F(TabsTest, aTabNotSelectedStopsTheMenuWalkAndTheKeyboardDescendsIntoTheSelectedTab)
{
   Tabs row;
   MakeTabs(row, 2);
   row.setRect({{0, 0}, {2, 0.5f}});
   desk.childList.add(row, desk);
   Plain inFirst({{0, 1}, {1, 2}}, true), inSecond({{0, 1}, {1, 2}}, true);
   row.tabs[0].childList.add(inFirst, row.tabs[0]);
   row.tabs[1].childList.add(inSecond, row.tabs[1]);
   row.selected = 1;
   desk.activate();
   Plain marker({{0, 0}, {0, 0}});
   GUI.menu = &marker;                      // not a menu: only the walk's end can change it
   // The walk climbs from the child to its tab and stops there, before the step at its end that
   // would replace GUI.menu.
   inFirst.activate();
   EXPECT_EQ(GUI.menu, &marker) << "its tab is not the selected one";
   inSecond.activate();
   EXPECT_EQ(GUI.menu, nullptr);
   EXPECT_EQ(GUI.kb, &inSecond) << "through the row's selected tab";
   // The tab's own list also remembers which child has the keyboard.
   EXPECT_EQ(row.tabs[1].childList.kb, &inSecond);
   row.tabs[0].childList.clear();
   row.tabs[1].childList.clear();
}

TEST_F(TabsTest, removeChildAndNotifyChildrenWalkEveryTab)
{
   struct Told : Plain {
      Int told = 0;
      using Plain::Plain;
      void parentClientRectChanged(const Rect *, const Rect *) override { told++; }
   };
   struct TellingTab : Tab {
      Int told = 0;
      void parentClientRectChanged(const Rect *, const Rect *) override { told++; }
   };
   Tabs row;
   // The class must be replaced before MakeTabs creates the elements, or the casts to TellingTab
   // below would be wrong.
   row.tabs.replaceClass<TellingTab>();
   MakeTabs(row, 2);
   Plain child({{0, 1}, {1, 2}});
   row.tabs[1].childList.add(child, row.tabs[1]);
   // The child sits in a tab's list and not in one of the row's own, so the row has to search its
   // tabs for it.
   row.removeChild(child);
   EXPECT_EQ(row.tabs[1].childList.elms(), 0);
   EXPECT_EQ(child.parent(), nullptr);
   row.setRect({{0, 0}, {2, 1}});
   for(Int i = 0; i < 2; i++) EXPECT_EQ(static_cast<TellingTab &>(row.tabs[i]).told, 1) << i;
}

// ---------------------------------------------------------------------------------------------
// drawing

TEST_F(TabsTest, theRowSnapsAsOneAndTheSelectedTabsChildrenDrawUnshifted)
{
   // The fixture does not save the display's values, so this test keeps them and restores them at
   // its end.
   const Vec2 unitBefore = D.unitPerPixel;
   Flt screenBefore[4];
   for(Int i = 0; i < 4; i++) screenBefore[i] = D.screenRect[i];
   // Coarse pixels of a quarter unit make the snapping shift large enough to measure: the screen
   // is 8 pixels wide.
   D.unitPerPixel = {0.25f, 0.25f};
   const Flt screen[4] = {-1, -1, 1, 1};
   for(Int i = 0; i < 4; i++) D.screenRect[i] = screen[i];
   Tabs row;
   row.tabs.replaceClass<SpyTab>();
   MakeTabs(row, 3);
   // Laid side by side, the tabs start at 0.3, 0.5 and 0.7, which are pixels 5.2, 6 and 6.8.
   // Snapped one by one they would shift by -0.05, 0 and 0.05 and their seams would open or
   // overlap; one common shift keeps them joined.
   row.setRect({{0.3f, 0.4f}, {0.9f, 0.6f}});
   Plain child({{0, -0.5f}, {0.2f, -0.3f}}), other({{0, -0.5f}, {0.2f, -0.3f}});
   row.tabs[2].childList.add(child, row.tabs[2]);
   row.tabs[0].childList.add(other, row.tabs[0]);
   row.selected = 2;
   GuiPC gpc;
   gpc.clip = {{-1, -1}, {1, 1}};
   row.draw(gpc);
   // the corner (0.3, 0.6) is pixel (5.2, 1.6) from the left top: (5, 2) is (0.25, 0.5)
   for(Int i = 0; i < 3; i++) {
      const Vec2 at = static_cast<SpyTab &>(row.tabs[i]).drawnAt;
      EXPECT_NEAR(at.x, -0.05f, 1e-5f) << i;
      EXPECT_NEAR(at.y, -0.1f, 1e-5f) << i;
   }
   EXPECT_EQ(child.drawnAt.x, 0); EXPECT_EQ(child.drawnAt.y, 0);
   EXPECT_TRUE(std::isnan(other.drawnAt.x)) << "another tab's child";
   row.visible = false;
   // Back to NaN, since the first draw left a value that would hide a second one.
   static_cast<SpyTab &>(row.tabs[0]).drawnAt = {std::nanf(""), std::nanf("")};
   row.draw(gpc);
   EXPECT_TRUE(std::isnan(static_cast<SpyTab &>(row.tabs[0]).drawnAt.x));
   row.tabs[2].childList.clear();
   row.tabs[0].childList.clear();
   D.unitPerPixel = unitBefore;
   for(Int i = 0; i < 4; i++) D.screenRect[i] = screenBefore[i];
}

// ---------------------------------------------------------------------------------------------
// records

Bool LoadRow(Tabs &row, const Gd::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return row.load(f, Str());
}

Gd::TabsFields ThreeTabs()
{
   Gd::TabsFields t;
   t.object.rect = {0, 0, 3, 1};
   t.keepSelected = true;
   t.selected = 1;
   t.spacing = 0.05f;
   t.layout = TABS_AUTO;
   // With a spacing of 0.05 arranging would give lefts of 0, 1.01667 and 2.03333. The middle one
   // differs by just 0.0003, which EXPECT_FLOAT_EQ still tells apart.
   const float lefts[3] = {0.013f, 1.017f, 2.019f};
   for(Int i = 0; i < 3; i++) {
      Gd::ButtonFields b;
      b.object.rect = {lefts[i], 0.1f, lefts[i] + 0.9f, 0.9f}; // not where arrange would put them
      b.text = u"Tab";
      b.mode = BUTTON_TOGGLE;
      // The tab switched on matches the stored selection, so the record describes a consistent
      // row.
      b.on = i == 1;
      t.tabs.push_back(b);
   }
   return t;
}

struct TabsRecords : TabsTest {
   void TearDown() override
   {
      // Loading can leave entries in these process-wide caches, so they are emptied before the
      // base fixture restores the manager.
      for(Cache *c : {&GuiSkinCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      TabsTest::TearDown();
   }
};

TEST_F(TabsRecords, bothVersionsLoadKeepingTheStoredRectanglesAndSavingLoadsBack)
{
   for(const std::uint32_t version : {0u, 1u})
      for(const std::uint32_t tabVersion : {0u, 8u}) {
         // The version of the row and that of its tabs are varied independently, four combinations
         // in all.
         Gd::TabsFields fields = ThreeTabs();
         fields.tabVersion = tabVersion;
         // With the tabs stored as disabled, the two row versions give different results: version
         // 0 clears the flag and version 1 keeps it.
         for(Gd::ButtonFields &b : fields.tabs) b.object.disabled = true;
         Tabs row;
         ASSERT_TRUE(LoadRow(row, Gd::Tabs(version, fields))) << version << " " << tabVersion;
         EXPECT_EQ(row.type, GO_TABS);
         EXPECT_TRUE(row.keepSelected);
         EXPECT_EQ(row.selected, 1);
         EXPECT_FLOAT_EQ(row.spacing, 0.05f);
         EXPECT_EQ(row.layoutUsed, TABS_HORIZONTAL) << "the automatic layout of a 3 x 1 row";
         ASSERT_EQ(row.tabs.elms(), 3);
         for(Int i = 0; i < 3; i++) {
            const Tab &t = row.tabs[i];
            EXPECT_EQ(t.type, GO_TAB);
            EXPECT_EQ(t.parent(), &row);
            EXPECT_FALSE(t.snapToPixel);
            EXPECT_EQ(t.subType, 8 + i);
            EXPECT_FLOAT_EQ(t.rect.min.x, fields.tabs[i].object.rect[0]) << "stored, not arranged";
            EXPECT_EQ(t.disabled, version == 1) << "version 0 enables its tabs";
         }
         EXPECT_TRUE(row.tabs[1].on);

         File out;
         out.writeMemBlocks(256);
         ASSERT_TRUE(row.save(out));
         // Saving leaves the position at the end, so the file is rewound before it is read back.
         out.setPos(0);
         Tabs back;
         ASSERT_TRUE(back.load(out, Str()));
         EXPECT_EQ(back.tabs.elms(), 3);
         EXPECT_EQ(back.selected, 1);
         EXPECT_FLOAT_EQ(back.tabs[2].rect.min.x, fields.tabs[2].object.rect[0]);
         EXPECT_EQ(back.tabs[2].text.length(), 3);
      }
}

TEST_F(TabsRecords, anUnknownVersionACountThatCannotFitOrACutRecordClearsTheRow)
{
   const Gd::TabsFields good = ThreeTabs();
   Gd::TabsFields huge = good;
   // Taken as a signed 32-bit number this count is negative, so a check against an upper limit
   // alone would let it through.
   huge.tabCount = 0x80000000u;
   Gd::TabsFields more = good;
   more.tabCount = 4;                       // one tab more than written
   struct Case { Gd::Bytes bytes; const char *what; };
   const Case cases[] = {
      {Gd::Tabs(2, good), "version 2"},
      {Gd::Tabs(1, huge), "2^31 tabs"},
      {Gd::Tabs(0, huge), "2^31 tabs, version 0"},
      {Gd::Tabs(1, more), "a tab missing"},
   };
   for(const Case &c : cases) {
      Tabs row;
      // The row starts with a tab and a selection, so a failed load must really clear it; an empty
      // row would pass without any work.
      MakeTabs(row, 1);
      row.selected = 0;
      EXPECT_FALSE(LoadRow(row, c.bytes)) << c.what;
      EXPECT_EQ(row.tabs.elms(), 0) << c.what;
      EXPECT_EQ(row.type, GO_NONE) << c.what;
      EXPECT_EQ(row.selected, -1) << c.what;
   }
   const Gd::Bytes full = Gd::Tabs(1, good);
   // Cuts every third length from the empty record up to just short of the full one, so the end
   // falls inside the row's header as well as inside its tabs.
   for(size_t n = 0; n < full.size(); n += 3) {
      Tabs cut;
      EXPECT_FALSE(LoadRow(cut, Gd::Bytes(full.begin(), full.begin() + Long(n)))) << "cut at " << n;
   }
}

TEST(TabsDeathTest, aTextMenuRowWithoutTheFontLuminanceConstantEndsTheProgram)
{
   // Parameters are found process-wide, so an earlier test that loaded a shader file would make
   // the lookup succeed and the expected exit would not happen.
   if(FindShaderParam("FontLum")) GTEST_SKIP() << "a shader file of this process linked it";
   TextMenuTabs row;
   row.type = GO_TABS;
   row.visible = true;
   GuiPC gpc;
   // The draw runs in a child process, so its exit does not end the test run; the pattern is
   // matched against that process's error output.
   EXPECT_DEATH(row.draw(gpc), "Shader Param \"FontLum\" not found\\.");
}

} // namespace
} // namespace TG
