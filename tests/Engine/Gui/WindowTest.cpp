// Windows without a display: their geometry, the bar buttons' layout, the reaction to a parent's
// new client area, the hit test, the per-frame update driven by scripted input frames, and the
// record of every version.
#include "Gui/Window.h"

#include "Application/Application.h"
#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Display/Display.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Time.h"
#include "Misc/UID.h"

#include "GuiData.h"
#include "GuiFrameDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace TG {
namespace {

namespace Gd = GuiData;

// A power of two keeps multiples of the pixel exact in binary, so the snapping test can compare a
// remainder with zero instead of allowing a tolerance.
constexpr Flt Px = 1.0f / 512;             // a pixel of the tests' screen, exact in floats

// The index is the present count, so each call appends one more entry. The caller fills in the
// state, and TearDown or the test itself empties the list.
Touch &NewTouch() { return TouchList.NewAt(TouchList.elms()); }

// Takes left, bottom, right, top: y grows upwards, so a window's top edge is max.y.
Rect R(Flt x0, Flt y0, Flt x1, Flt y1) { return Rect{{x0, y0}, {x1, y1}}; }

// An eps of 0 demands equal values. The record tests use that, since stored floats have to come
// back unchanged.
void ExpectRect(const Rect &got, const Rect &want, Flt eps = 1e-5f)
{
   EXPECT_NEAR(got.min.x, want.min.x, eps);
   EXPECT_NEAR(got.min.y, want.min.y, eps);
   EXPECT_NEAR(got.max.x, want.max.x, eps);
   EXPECT_NEAR(got.max.y, want.max.y, eps);
}

// A window made a window, shown, at r, without a skin: its client area is its rectangle.
struct Win : Window {
   // setRect applies the size limits, so an r that is too small or too large is not what rect
   // holds afterwards.
   explicit Win(const Rect &r = R(-0.5f, -0.5f, 0.5f, 0.5f), Byte f = WIN_MOVABLE)
   {
      setup();
      flags = f;
      alpha = 1;
      show();
      setRect(r);
   }
};

// What the windows read put back: the screen, the pixel size, the manager's skin, settings and
// pointers, the mouse's other state, the touches and the frame time.
struct WindowFixture : ::testing::Test {
   // Stands in as the manager's desktop and as the parent of windows passed to add().
   Desktop desk;
   // These initializers run while the fixture is being constructed, before SetUp overwrites the
   // same globals, so they catch the values to put back. The screen rectangle is an array and is
   // copied in SetUp instead.
   Desktop *desktopBefore = GUI.desktop;
   GuiSkinPtr skinBefore = GUI.skin;
   Flt screenBefore[4];
   Vec2 pixelBefore = D.unitPerPixel;
   Bool barRightBefore = GUI.barButtonsRight, fadeBefore = GUI.windowFade;
   Byte rightBefore = Ms.button[1], activeBefore = App.active;
   Vec2 rawBefore = Ms.rawDelta;
   Dbl deltaBefore = Time.delta;

   void SetUp() override
   {
      std::memcpy(screenBefore, D.screenRect, sizeof screenBefore);
      // The screen is 2 wide and 2 high with its centre at 0. The expected limits of drags and
      // pinches below derive from these numbers.
      D.screenRect[0] = -1; D.screenRect[1] = -1; D.screenRect[2] = 1; D.screenRect[3] = 1;
      D.unitPerPixel = Vec2{Px, Px};
      // Without a skin there is no bar panel and the client area equals the window's rectangle.
      // Most expected numbers rest on that.
      GUI.skin.clear();
      GUI.barButtonsRight = true;
      GUI.windowFade = true;
      desk.rect = R(-1, -1, 1, 1);
      GUI.desktop = &desk;
      Ms.freezeWanted = false;
   }
   void TearDown() override
   {
      // Windows that a test added are locals of its body and are already destroyed here, so
      // neither this list nor the manager's pointers may go on naming them.
      desk.childList.clear();
      GUI.kb = GUI.ms = GUI.msPressed = GUI.menu = GUI.kbWindow = GUI.msWindow = GUI.delWatch = nullptr;
      // A bar button's call carries its window as the user pointer, so a queued call must not
      // outlast the test that made the window.
      GUI.calls.clear();
      TouchList.clear();
      GUI.desktop = desktopBefore;
      GUI.skin = skinBefore;
      // Drops the fixture's own reference once the manager holds the skin again.
      skinBefore.clear();
      std::memcpy(D.screenRect, screenBefore, sizeof screenBefore);
      D.unitPerPixel = pixelBefore;
      GUI.barButtonsRight = barRightBefore; GUI.windowFade = fadeBefore;
      Ms.button[1] = rightBefore; Ms.rawDelta = rawBefore; Ms.freezeWanted = false;
      App.active = activeBefore;
      Time.delta = deltaBefore;
   }
   void add(Window &w) { desk.childList.add(w, desk); }
};

// ---------------------------------------------------------------------------------------------
// geometry

using WindowGeometry = WindowFixture;

// The smallest size is 0.045 both ways and the largest here is 4. A correction moves the right or
// the bottom edge: 0.2 to 0.21 becomes 0.2 to 0.245, and a top of 0.31 puts the bottom at 0.31 -
// 0.045 = 0.265.
TEST_F(WindowGeometry, setRectLimitsTheSizeKeepingTheLeftEdgeAndTheTop)
{
   struct Case { const char *name; Rect in, want; };
   const Case cases[] = {
      {"too narrow", R(0.2f, -0.5f, 0.21f, 0.5f), R(0.2f, -0.5f, 0.245f, 0.5f)},
      {"too low", R(-0.5f, 0.3f, 0.5f, 0.31f), R(-0.5f, 0.265f, 0.5f, 0.31f)},
      {"exactly the maximum", R(-1, -3, 3, 1), R(-1, -3, 3, 1)},             // max(screen, 4)
      {"beyond the maximum", R(-1, -5, 5, 1), R(-1, -3, 3, 1)},
      {"inside the range", R(-0.3f, -0.2f, 0.4f, 0.1f), R(-0.3f, -0.2f, 0.4f, 0.1f)},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Win w;
      w.setRect(c.in);
      ExpectRect(w.rect, c.want);
      ExpectRect(w.clientRect, c.want);    // no skin: the client area is the rectangle
   }
}

TEST_F(WindowGeometry, theSkinsWindowPanelInsetsTheClientArea)
{
   // The pak has to be there before the skin is required by its id, because the skin and its
   // panels are read from it.
   ASSERT_TRUE(Paks.add(ENGINE_PAK));
   GUI.skin.requireId(GUI.defaultSkinId);
   ASSERT_TRUE(GUI.skin && GUI.skin->window.normalPanel);
   const Flt bar = GUI.skin->window.normalPanel->barHeight;
   // A bar of height 0 would let the checks below pass even if the panel had no effect on the
   // client area.
   ASSERT_GT(bar, 0);
   {
      // The inner scope ends this window's life before the skin is released and the caches are
      // emptied.
      Win w(R(-0.5f, -0.4f, 0.5f, 0.4f));
      ExpectRect(w.clientRect, R(-0.5f, -0.4f, 0.5f, 0.4f - bar));
      // the bar's height sizes the buttons, laid out from the client area's right end
      w.buttons[2].show();
      // Button rectangles count from the client area's left top corner. The client area is 1 wide,
      // so the right end is x = 1, and the bar lies above y = 0.
      ExpectRect(w.buttons[2].rect, R(1 - bar, 0, 1, bar));
      // moving carries the client area along
      w.move(Vec2{0.25f, -0.125f});
      // Both edges shift by the same vector: -0.5 + 0.25 = -0.25 on the left, and 0.4 - 0.125 =
      // 0.275 at the top, still less the bar.
      ExpectRect(w.clientRect, R(-0.25f, -0.525f, 0.75f, 0.275f - bar));
      // a hidden bar still gives its buttons the bar panel's height
      w.barVisible = false;
      w.setRect(R(-0.5f, -0.4f, 0.5f, 0.4f));
      ExpectRect(w.clientRect, R(-0.5f, -0.4f, 0.5f, 0.4f));
      ExpectRect(w.buttons[2].rect, R(1 - bar, 0, 1, bar));
   }
   // The manager's reference goes first, then the cached objects, then the paks they were read
   // from. The caches' mode is set as well, so later tests find them empty and in the mode they
   // rely on.
   GUI.skin.clear();
   for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
   Paks.del();
}

// The second call does not bring back the earlier rectangle. It gives the window half the area's
// width and height, and its place depends on whether the parent is the desktop.
TEST_F(WindowGeometry, toggleMaximizeFillsTheAreaThenRestoresHalfOfIt)
{
   {
      SCOPED_TRACE("on the desktop: centred");
      Win w(R(-0.2f, -0.1f, 0.3f, 0.4f));
      add(w);
      w.toggleMaximize();
      ExpectRect(w.rect, R(-1, -1, 1, 1));
      w.toggleMaximize();
      // Half of the 2 by 2 desktop around its centre. The window was 0.5 by 0.5 and off centre
      // before, so this shows that its old rectangle is not remembered.
      ExpectRect(w.rect, R(-0.5f, -0.5f, 0.5f, 0.5f));
   }
   {
      SCOPED_TRACE("in a parent: its client area's left-top quarter");
      // The parent's client area is 1 wide and 0.8 high. In its children's coordinates that is x
      // from 0 to 1 and y from -0.8 to 0, as the origin is the left top corner.
      Win parent(R(-0.8f, -0.6f, 0.2f, 0.2f));
      Win w(R(0.1f, -0.3f, 0.3f, -0.1f));
      parent.childList.add(w, parent);
      w.toggleMaximize();
      ExpectRect(w.rect, R(0, -0.8f, 1, 0));
      w.toggleMaximize();
      ExpectRect(w.rect, R(0, -0.4f, 0.5f, 0));
   }
   {
      SCOPED_TRACE("only the right and bottom edges masked");
      Win w(R(-0.5f, -0.2f, 0, 0.3f));
      add(w);
      // Only masked edges go out to the area's border: the right reaches 1 and the bottom -1,
      // while the left stays at -0.5 and the top at 0.3.
      w.resizeMask = WIN_EDGE_RIGHT | WIN_EDGE_BOTTOM;
      w.toggleMaximize();
      ExpectRect(w.rect, R(-0.5f, -1, 1, 0.3f));
   }
   {
      SCOPED_TRACE("the maximize button's call is queued");
      Win w(R(-0.2f, -0.1f, 0.3f, 0.4f));
      add(w);
      ASSERT_TRUE(w.buttons[1].func);
      // The call is not flagged immediate, so a click would queue it. The test skips the queue and
      // invokes the function with its own user pointer.
      EXPECT_FALSE(w.buttons[1].funcImmediate);
      w.buttons[1].func(w.buttons[1].funcUser);
      ExpectRect(w.rect, R(-1, -1, 1, 1));
   }
}

TEST_F(WindowGeometry, barButtonsLineUpFromTheRightOrTheLeftEnd)
{
   // no skin: no bar panel, so the buttons take the line part's height
   const Flt h = LineSkin{}.height;
   struct Case { const char *name; Bool right; Bool shown[3]; Rect want[3]; };
   // Button 2 sits at the outer end in both rows, so the left row mirrors the right one. With
   // three shown on the right, button 0 takes the third place from the end, 1 - 3h to 1 - 2h.
   const Case cases[] = {
      {"right row", true, {true, true, true}, {R(1 - 3 * h, 0, 1 - 2 * h, h), R(1 - 2 * h, 0, 1 - h, h), R(1 - h, 0, 1, h)}},
      {"left row", false, {true, true, true}, {R(2 * h, 0, 3 * h, h), R(h, 0, 2 * h, h), R(0, 0, h, h)}},
      {"a hidden one leaves no gap", true, {true, false, true}, {R(1 - 2 * h, 0, 1 - h, h), {}, R(1 - h, 0, 1, h)}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Has to be set before the buttons are shown, because showing them is what lays out the bar.
      GUI.barButtonsRight = c.right;
      Win w(R(-0.5f, -0.5f, 0.5f, 0.5f));
      for(Int i = 0; i < 3; i++) if(c.shown[i]) w.buttons[i].show(); // each show lays the bar out again
      // A hidden button's rectangle is not checked, so its entry in the table is just an empty
      // placeholder.
      for(Int i = 0; i < 3; i++) if(c.shown[i]) { SCOPED_TRACE(i); ExpectRect(w.buttons[i].rect, c.want[i]); }
   }
   // hiding a bar button moves the others up
   GUI.barButtonsRight = true;
   Win w;
   for(Button &b : w.buttons) b.show();
   w.buttons[2].hide();
   // With the outermost button gone, button 1 takes over the place at the right end.
   ExpectRect(w.buttons[1].rect, R(1 - h, 0, 1, h));
}

TEST_F(WindowGeometry, theChildrensContextIsSnappedAndClippedToTheClientArea)
{
   Win w(R(-0.5f, -0.5f, 0.5f, 0.5f));
   // Set directly, with a margin of 0.05 at the left, right and bottom and 0.1 at the top, so that
   // mixing up the client area and the window's rectangle would show.
   w.clientRect = R(-0.45f, -0.45f, 0.45f, 0.4f);
   GuiPC gpc;
   gpc.offset = Vec2{0.1f, 0};
   gpc.clip = R(-1, -1, 0.3f, 1);
   const GuiPC c = w.childContext(gpc);
   EXPECT_TRUE(c.visible && c.enabled);
   // The offset is the given one plus the client area's left top corner: 0.1 - 0.45 = -0.35 and 0
   // + 0.4 = 0.4. Snapping to the grid moves each by at most half a pixel.
   EXPECT_NEAR(c.offset.x, -0.35f, Px / 2);
   EXPECT_NEAR(c.offset.y, 0.4f, Px / 2);
   // Adding 1, which is 512 pixels, makes the value positive without leaving the grid. The snapped
   // -179/512 becomes 333/512, and its remainder is exactly 0.
   EXPECT_EQ(std::fmod(c.offset.x + 1, Px), 0) << "on the pixel grid";
   // The client area shifted by 0.1 spans -0.35 to 0.55 in x. The given clip cuts that at 0.3,
   // while the other three sides come from the client area. The clip is not snapped.
   ExpectRect(c.clip, R(-0.35f, -0.45f, 0.3f, 0.4f));
   w.disabled = true;
   EXPECT_FALSE(w.childContext(gpc).enabled);
   // the client offset counts in the children's screen position and the client area's size
   GuiObj child;
   child.type = GO_BUTTON;
   child.rect = R(0.1f, -0.2f, 0.2f, -0.1f);
   w.childList.add(child, w);
   // The position is the child's left top corner added to the client area's: 0.1 - 0.45 = -0.35,
   // and -0.1 + 0.4 = 0.3.
   EXPECT_NEAR(child.screenPos().x, -0.35f, 1e-6f);
   EXPECT_NEAR(child.screenPos().y, 0.3f, 1e-6f);
   EXPECT_NEAR(w.clientSize().x, 0.9f, 1e-6f);
   EXPECT_NEAR(w.clientSize().y, 0.85f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// a parent's new client area

TEST_F(WindowGeometry, aNewParentAreaMovesNearEdgeWindowsAndShrinksResizableOnes)
{
   // The old area is the same for all cases; only the new one varies.
   const Rect O = R(-1, -1, 1, 1);
   struct Case { const char *name; Rect n, window; Byte flags; Bool menuBar; Rect want; };
   // A window near an edge that moves outwards keeps its distance to it: the right edge going from
   // 1 to 1.5 takes 0.6..1 to 1.1..1.5. One cut by an edge moving inwards is shifted back in,
   // 0.4..0.8 to 0.1..0.5. Neither changes the size.
   const Case cases[] = {
      {"wider, near the right", R(-1, -1, 1.5f, 1), R(0.6f, 0, 1, 0.3f), WIN_MOVABLE, false, R(1.1f, 0, 1.5f, 0.3f)},
      {"wider, near the left", R(-1.5f, -1, 1, 1), R(-1, 0, -0.6f, 0.3f), WIN_MOVABLE, false, R(-1.5f, 0, -1.1f, 0.3f)},
      {"wider, inside", R(-1.5f, -1, 1.5f, 1), R(0, 0, 0.4f, 0.3f), WIN_MOVABLE, false, R(0, 0, 0.4f, 0.3f)},
      {"narrower, cut on the right", R(-1, -1, 0.5f, 1), R(0.4f, 0, 0.8f, 0.3f), WIN_MOVABLE, false, R(0.1f, 0, 0.5f, 0.3f)},
      {"narrower, cut on the left", R(-0.5f, -1, 1, 1), R(-0.8f, 0, -0.4f, 0.3f), WIN_MOVABLE, false, R(-0.5f, 0, -0.1f, 0.3f)},
      {"taller, near the top", R(-1, -1, 1, 1.5f), R(0, 0.7f, 0.4f, 1), WIN_MOVABLE, false, R(0, 1.2f, 0.4f, 1.5f)},
      {"taller, near the bottom", R(-1, -1.5f, 1, 1), R(0, -1, 0.4f, -0.7f), WIN_MOVABLE, false, R(0, -1.5f, 0.4f, -1.2f)},
      {"lower, cut at the top", R(-1, -1, 1, 0.5f), R(0, 0.4f, 0.4f, 0.7f), WIN_MOVABLE, false, R(0, 0.2f, 0.4f, 0.5f)},
      {"lower, cut at the bottom", R(-1, -0.5f, 1, 1), R(0, -0.8f, 0.4f, -0.5f), WIN_MOVABLE, false, R(0, -0.5f, 0.4f, -0.2f)},
      // a menu bar 0.1 high: the window's top is near the reduced top 0.9, not near 1
      {"taller, near the menu bar", R(-1, -1, 1, 1.5f), R(0, 0.58f, 0.4f, 0.88f), WIN_MOVABLE, true, R(0, 1.08f, 0.4f, 1.38f)},
      {"taller, no menu bar", R(-1, -1, 1, 1.5f), R(0, 0.58f, 0.4f, 0.88f), WIN_MOVABLE, false, R(0, 0.58f, 0.4f, 0.88f)},
      // lowered by 0.1 to the new top, cut to the area's width and moved back in on the left
      {"resizable, shrunk and moved in", R(-0.5f, -0.5f, 0.5f, 0.5f), R(-0.9f, -0.2f, 0.9f, 0.6f), WIN_RESIZABLE, false, R(-0.5f, -0.3f, 0.5f, 0.5f)},
      {"not resizable, kept", R(-0.5f, -0.5f, 0.5f, 0.5f), R(-0.9f, -0.2f, 0.9f, 0.6f), WIN_MOVABLE, false, R(-0.9f, -0.3f, 0.9f, 0.5f)},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Win parent(R(-2, -2, 2, 2));
      GuiObj bar;
      bar.type = GO_MENU_BAR;
      bar.visible = c.menuBar;
      // The bar reaches from the parent's top down by 0.1. It is added in both menu bar cases, and
      // its visibility alone decides whether the top is reduced.
      bar.rect = R(0, -0.1f, 2, 0);
      parent.childList.add(bar, parent);
      Win w(c.window, c.flags);
      parent.childList.add(w, parent);
      // Called directly with both areas, so the parent's real rectangle does not have to change.
      // The parent is needed for the menu bar among its children.
      w.parentClientRectChanged(&O, &c.n);
      ExpectRect(w.rect, c.want);
      // The bar and the window are declared after the parent and destroyed before it, so its list
      // has to let go of them first.
      parent.childList.clear();
   }
   Win w(R(0.6f, 0, 1, 0.3f));
   const Rect n = R(-1, -1, 1.5f, 1);
   // Without an old area nothing can be judged near an edge, so the window stays. With the old
   // area, the first case moves this same window to 1.1.
   w.parentClientRectChanged(nullptr, &n);
   ExpectRect(w.rect, R(0.6f, 0, 1, 0.3f));
}

// ---------------------------------------------------------------------------------------------
// visibility, fading, focus and stacking

using WindowState = WindowFixture;

TEST_F(WindowState, hidingTheKeyboardWindowHandsTheKeyboardToTheTopmostOtherVisibleWindow)
{
   // Added in this order, d ends up topmost, followed by c, b and a. With c fading out, b is the
   // next candidate.
   Win a, b, c, d;
   for(Win *w : {&a, &b, &c, &d}) add(*w);
   c.fadeState = 2;                        // fading out: passed over
   d.activate();
   ASSERT_EQ(GUI.kbWindow, &d);
   d.hide();
   EXPECT_EQ(GUI.kbWindow, &b);
   // Hiding also ends at a level of 0, so that a later fade in starts from nothing.
   EXPECT_EQ(d.fadeLevel, 0);
   EXPECT_EQ(d.drawAlpha, 0);
   // activating a window fading out fades it back in
   c.alpha = 0.5f;
   c.fadeLevel = 0.4f;
   c.activate();
   EXPECT_EQ(c.fadeState, 1);
   // The fade turns round from the level it had reached instead of starting over, so the window
   // does not jump. The drawn alpha is 0.5 * 0.4 = 0.2.
   EXPECT_EQ(c.fadeLevel, 0.4f);
   EXPECT_NEAR(c.drawAlpha, 0.2f, 1e-6f);
}

TEST_F(WindowState, windowsStackByLevelWithinTheirLayer)
{
   // A negative result places the first object below the second. The layer is compared before the
   // level, and equal levels in one layer give 0.
   Win low, high;
   high.level = 3;
   EXPECT_LT(GuiObj::compareStacking(low, high), 0);
   EXPECT_GT(GuiObj::compareStacking(high, low), 0);
   low.level = 3;
   EXPECT_EQ(GuiObj::compareStacking(low, high), 0);
   GuiObj plain;
   EXPECT_GT(GuiObj::compareStacking(low, plain), 0) << "windows are layer 1";
   // a raised window stays below one of a higher level
   Win top;
   top.level = 5;
   add(low);
   add(top);
   low.activate();
   // Activating would bring low to the top, but it has level 0 against 5, so top remains last in
   // the list, which is the topmost place.
   EXPECT_EQ(desk.childList[1], &top);
}

TEST_F(WindowState, fadingFollowsTheFrameTimeAndAFadedOutWindowIsHidden)
{
   Win w;
   add(w);
   // The constructor shows the window fully, so it is hidden first to make the fade in start from
   // level 0.
   w.hide();
   w.alpha = 0.8f;
   Time.delta = 0.05;                      // 0.45 in, 0.3 out per frame
   w.fadeIn();
   EXPECT_TRUE(w.visible);
   EXPECT_EQ(w.fadeState, 1);
   EXPECT_EQ(w.fadeLevel, 0);
   Fixture::GuiFrameDriver driver;
   // The pointer rests outside the window, so nothing but the frame time acts on it.
   const Fixture::GuiInputStep away{{-0.9f, -0.9f}};
   // The third step would reach 1.35 and is limited to 1, which also ends the fade. The drawn
   // alpha follows as 0.36, 0.72 and 0.8.
   const Flt in[] = {0.45f, 0.9f, 1};
   for(Flt level : in) {
      driver.frame(away);
      EXPECT_NEAR(w.fadeLevel, level, 1e-5f);
      EXPECT_NEAR(w.drawAlpha, level * 0.8f, 1e-5f);
   }
   EXPECT_EQ(w.fadeState, 0);
   w.fadeToggle();
   EXPECT_EQ(w.fadeState, 2);
   // Three steps of 0.3 leave 0.1. The fourth would go below 0, so the level is limited there and
   // the window is hidden in that same frame.
   const Flt out[] = {0.7f, 0.4f, 0.1f};
   for(Flt level : out) {
      driver.frame(away);
      EXPECT_NEAR(w.fadeLevel, level, 1e-5f);
      EXPECT_TRUE(w.visible);
   }
   driver.frame(away);
   EXPECT_FALSE(w.visible);
   EXPECT_EQ(w.fadeState, 0);
   EXPECT_EQ(w.fadeLevel, 0);
   EXPECT_EQ(w.drawAlpha, 0);
   // without window fading the close hides at once and the open shows fully
   GUI.windowFade = false;
   w.fadeIn();
   EXPECT_TRUE(w.visible);
   EXPECT_EQ(w.fadeState, 0);
   EXPECT_EQ(w.fadeLevel, 1);
   w.fadeOut();
   EXPECT_FALSE(w.visible);
}

TEST_F(WindowState, highlightsAreFullWhileUnderTheMouseOrHoldingTheKeyboardThenFall)
{
   Win w;
   add(w);
   // The keyboard highlight needs an active application as well as the keyboard window.
   App.active = 1;
   Fixture::GuiFrameDriver driver;
   GUI.kbWindow = &w;
   // Both highlights jump to 1 within one frame; only their fall is gradual.
   driver.frame({{0, 0}, false, 0.25f});
   EXPECT_EQ(w.msHighlight, 1);
   EXPECT_EQ(w.kbHighlight, 1);
   GUI.kbWindow = nullptr;
   // The step's 0.25 is the amount that both highlights lose in this frame.
   driver.frame({{-0.9f, -0.9f}, false, 0.25f});
   EXPECT_EQ(w.msHighlight, 0.75f);
   EXPECT_EQ(w.kbHighlight, 0.75f);
   // From 0.75 three steps reach 0, and the fourth shows that the value does not go negative.
   for(Int i = 0; i < 4; i++) driver.frame({{-0.9f, -0.9f}, false, 0.25f});
   EXPECT_EQ(w.msHighlight, 0);
   // an inactive application shows no keyboard highlight
   App.active = 0;
   GUI.kbWindow = &w;
   w.kbHighlight = 1;
   driver.frame({{0, 0}, false, 0.25f});
   EXPECT_EQ(w.kbHighlight, 0.75f);
}

// ---------------------------------------------------------------------------------------------
// hit test

TEST_F(WindowState, theHitTestSkipsFadingOutWindowsAndGrabsMaskedEdgesOfResizableOnes)
{
   // The points lie at 0.9 and 1.1 of the margin, so the table holds for whatever margin is set.
   const Flt m = GUI.resizeMargin;
   struct Case { const char *name; Byte flags, mask, fade; Vec2 at; Bool hit; };
   // A fade state of 1 is fading in and 2 is fading out. The outer margin counts only for a
   // resizable window, and there only beside edges that the mask allows.
   const Case cases[] = {
      {"inside", WIN_MOVABLE, 0x0F, 0, {0, 0}, true},
      {"fading out", WIN_MOVABLE, 0x0F, 2, {0, 0}, false},
      {"fading in", WIN_MOVABLE, 0x0F, 1, {0, 0}, true},
      {"beside, not resizable", WIN_MOVABLE, 0x0F, 0, {0.5f + m * 0.9f, 0}, false},
      {"beside the right, resizable", WIN_RESIZABLE, 0x0F, 0, {0.5f + m * 0.9f, 0}, true},
      {"beyond the margin", WIN_RESIZABLE, 0x0F, 0, {0.5f + m * 1.1f, 0}, false},
      {"above the top, masked", WIN_RESIZABLE, WIN_EDGE_TOP, 0, {0, 0.5f + m * 0.9f}, true},
      {"beside the left, unmasked", WIN_RESIZABLE, WIN_EDGE_RIGHT, 0, {-0.5f - m * 0.9f, 0}, false},
      {"below, unmasked", WIN_RESIZABLE, WIN_EDGE_RIGHT, 0, {0, -0.5f - m * 0.9f}, false},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Win w(R(-0.5f, -0.5f, 0.5f, 0.5f), c.flags);
      w.resizeMask = c.mask;
      w.fadeState = c.fade;
      GuiPC gpc;
      gpc.clip = R(-1, -1, 1, 1);
      // Starts as null so that a miss can be told from a hit: the test fills it in only when the
      // window is hit.
      GuiObj *window = nullptr;
      GuiObj *const hit = w.test(gpc, c.at, window);
      EXPECT_EQ(hit, c.hit ? &w : nullptr);
      EXPECT_EQ(window, c.hit ? &w : nullptr);
   }
}

TEST_F(WindowState, childrenAreHitBeforeTheBarButtons)
{
   Win w(R(-0.5f, -0.5f, 0.5f, 0.5f));
   w.buttons[2].show();
   // Overwritten after show(), because showing lays out the bar and would replace this rectangle.
   w.buttons[2].rect = R(0.2f, -0.4f, 0.4f, -0.2f); // over the client area, where a child lies
   GuiObj child;
   child.type = GO_BUTTON;
   child.visible = true;
   child.rect = R(0.1f, -0.5f, 0.5f, -0.1f);
   w.childList.add(child, w);
   GuiPC gpc;
   gpc.clip = R(-1, -1, 1, 1);
   GuiObj *window = nullptr;
   // The client area's left top corner is (-0.5, 0.5), so this point is (0.3, -0.3) for the
   // children. It lies in both the button and the child, and the child wins.
   EXPECT_EQ(w.test(gpc, Vec2{-0.2f, 0.2f}, window), &child);
   child.visible = false;
   EXPECT_EQ(w.test(gpc, Vec2{-0.2f, 0.2f}, window), &w.buttons[2]);
   // Here the point is (0.1, -0.1) for the children, outside the button's 0.2 to 0.4, so the
   // window itself is hit.
   EXPECT_EQ(w.test(gpc, Vec2{-0.4f, 0.4f}, window), &w);
   EXPECT_EQ(window, &w);
}

// ---------------------------------------------------------------------------------------------
// update

using WindowUpdate = WindowFixture;

TEST_F(WindowUpdate, theEdgesUnderTheMouseAreMarkedOnResizableWindows)
{
   struct Case { const char *name; Byte flags, mask; Vec2 at; Byte want; };
   // An edge counts as under the mouse out to the margin on the outside but only about a pixel on
   // the inside: half a pixel in is still marked, two pixels in is not.
   const Case cases[] = {
      {"left", WIN_RESIZABLE, 0x0F, {-0.51f, 0}, WIN_EDGE_LEFT},
      {"right and top", WIN_RESIZABLE, 0x0F, {0.51f, 0.51f}, WIN_EDGE_RIGHT | WIN_EDGE_TOP},
      {"left and bottom, on the edges", WIN_RESIZABLE, 0x0F, {-0.5f + Px / 2, -0.5f}, WIN_EDGE_LEFT | WIN_EDGE_BOTTOM},
      {"inside", WIN_RESIZABLE, 0x0F, {-0.5f + 2 * Px, 0}, 0},
      {"masked off", WIN_RESIZABLE, WIN_EDGE_RIGHT | WIN_EDGE_TOP, {-0.5f + Px / 2, -0.5f + Px / 2}, 0},
      {"not resizable", WIN_MOVABLE, 0x0F, {-0.5f, 0}, 0},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Win w(R(-0.5f, -0.5f, 0.5f, 0.5f), c.flags);
      w.resizeMask = c.mask;
      add(w);
      Fixture::GuiFrameDriver driver;
      // One frame without a pressed button is enough; the edges are marked by hovering.
      driver.frame({c.at});
      EXPECT_EQ(w.resizeEdges, c.want);
      // The window ends with this round of the loop, so the desktop must not keep it.
      desk.childList.clear();
   }
}

// Hovers over from, presses there and moves to to in steps small enough for the pointer to stay
// within the grab margin of the edge it pulls: the driver's ms is the object under the pointer.
void Drag(Fixture::GuiFrameDriver &driver, const Vec2 &from, const Vec2 &to)
{
   // The pointer rests on the edge for a frame first, so that the edge is already marked when the
   // press arrives.
   driver.frame({from});
   driver.frame({from, true});
   const Flt dx = to.x - from.x, dy = to.y - from.y;
   // The longer of the two distances sets the count, so neither axis moves by more than 0.01 in a
   // frame. Equal points give no steps at all, just the press and the release.
   const Int steps = Int(std::ceil(std::fmax(std::fabs(dx), std::fabs(dy)) / 0.01f));
   for(Int i = 1; i <= steps; i++) driver.frame({{from.x + dx * i / steps, from.y + dy * i / steps}, true});
   driver.frame({to});
}

TEST_F(WindowUpdate, anEdgeDragFollowsThePointerWithinTheSizeRangeAndTheParentsMargins)
{
   struct Case { const char *name; Rect window; Vec2 from, to; Rect want; };
   // The edge goes to the pointer itself: grabbed at 0.11, beside the edge at 0.1, and released at
   // 0.6, it ends at 0.6 and not at 0.59. The limits are a largest width of 2, a smallest size of
   // 0.045 and a 0.03 strip left inside the area, such as 1 - 0.03 = 0.97 for the left edge.
   const Case cases[] = {
      {"the right edge follows", R(-0.9f, -0.5f, 0.1f, 0.5f), {0.11f, 0}, {0.6f, 0}, R(-0.9f, -0.5f, 0.6f, 0.5f)},
      // the screen's width is the most: the right edge stops at 0.1
      {"the right edge, at the largest size", R(-1.9f, -0.5f, -0.9f, 0.5f), {-0.89f, 0}, {0.3f, 0}, R(-1.9f, -0.5f, 0.1f, 0.5f)},
      {"the left edge, 0.03 left of the area's right edge", R(0.5f, -0.5f, 1.5f, 0.5f), {0.49f, 0}, {0.99f, 0}, R(0.97f, -0.5f, 1.5f, 0.5f)},
      {"the bottom edge, at the smallest size", R(-0.5f, -0.5f, 0.5f, 0.5f), {0, -0.51f}, {0, 0.9f}, R(-0.5f, 0.455f, 0.5f, 0.5f)},
      {"the left and top corner", R(-0.5f, -0.5f, 0.5f, 0.5f), {-0.51f, 0.51f}, {-0.7f, 0.6f}, R(-0.7f, -0.5f, 0.5f, 0.6f)},
      {"the top edge, 0.03 above the area's bottom", R(-0.5f, -1.5f, 0.5f, -0.5f), {0, -0.49f}, {0, -0.99f}, R(-0.5f, -1.5f, 0.5f, -0.97f)},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Win w(c.window, WIN_RESIZABLE);
      add(w);
      Fixture::GuiFrameDriver driver;
      Drag(driver, c.from, c.to);
      ExpectRect(w.rect, c.want);
      desk.childList.clear();
   }
}

TEST_F(WindowUpdate, theRightButtonResizesByTheRelativeMovementAndLocksTheCursor)
{
   Win w(R(-0.5f, -0.5f, 0.5f, 0.5f), WIN_RESIZABLE);
   add(w);
   Fixture::GuiFrameDriver driver;
   // The button and the movement are set on the mouse itself and stay in force for the later
   // frames of this test.
   Ms.button[1] = BS_ON;
   Ms.rawDelta = Vec2{0.1f, -0.05f};
   driver.frame({{0, 0}});
   EXPECT_TRUE(Ms.freezeWanted);
   // The resize does not go through the edges under the mouse: the pointer is in the middle of the
   // window and none is marked.
   EXPECT_EQ(w.resizeEdges, 0);
   // With all edges allowed, the right and the bottom edge take the movement: 0.5 + 0.1 = 0.6 and
   // -0.5 - 0.05 = -0.55.
   ExpectRect(w.rect, R(-0.5f, -0.55f, 0.6f, 0.5f));
   // only the left and top edges masked: those move
   w.resizeMask = WIN_EDGE_LEFT | WIN_EDGE_TOP;
   driver.frame({{0, 0}});
   // The same movement now shifts the left edge to -0.5 + 0.1 = -0.4 and the top to 0.5 - 0.05 =
   // 0.45, so the window shrinks.
   ExpectRect(w.rect, R(-0.4f, -0.55f, 0.6f, 0.45f));
   // a window that is not resizable leaves the cursor alone
   Ms.freezeWanted = false;
   // The button is still down and the movement still set, so the missing flag alone has to stop
   // the resize.
   w.flags = WIN_MOVABLE;
   driver.frame({{0, 0}});
   EXPECT_FALSE(Ms.freezeWanted);
   ExpectRect(w.rect, R(-0.4f, -0.55f, 0.6f, 0.45f));
}

TEST_F(WindowUpdate, aDoubleClickOnTheBarMaximizes)
{
   Win w(R(-0.5f, -0.5f, 0.5f, 0.5f), WIN_MOVABLE | WIN_RESIZABLE);
   w.clientRect.max.y = 0.45f;             // a bar 0.05 high
   add(w);
   Fixture::GuiFrameDriver driver;
   driver.run({{{0, 0.2f}}, {{0, 0.2f}, true, 0.1f, BS_DOUBLE}}); // on the client area: nothing
   ExpectRect(w.rect, R(-0.5f, -0.5f, 0.5f, 0.5f));
   // The bar is the strip between the client area's top at 0.45 and the window's top at 0.5, and
   // 0.48 falls inside it. The pointer gets there before the double click.
   driver.run({{{0, 0.2f}}, {{0, 0.48f}}, {{0, 0.48f}, true, 0.1f, BS_DOUBLE}});
   ExpectRect(w.rect, R(-1, -1, 1, 1));
}

TEST_F(WindowUpdate, theMouseMovesAMovableWindowAndKeepsPartOfItInsideTheParent)
{
   Win w(R(-0.5f, -0.5f, 0.5f, 0.5f));
   add(w);
   Fixture::GuiFrameDriver driver;
   // Press and movement come in separate frames, as the window follows the change in position
   // between them. Quarters and eighths stay exact in floats.
   driver.run({{{0, 0}}, {{0, 0}, true}, {{0.25f, -0.125f}, true}});
   ExpectRect(w.rect, R(-0.25f, -0.625f, 0.75f, 0.375f));
   // Releases the button, so that only the touch can move the window from here on.
   driver.frame({{0.25f, -0.125f}});
   // a touch flung far right and down: 0.03 of the window stays on the screen
   Touch &t = NewTouch();
   t.touched = &w;
   t.state = BS_ON;
   t.pos = Vec2{0.9f, 0.9f};
   t.delta = Vec2{5, -5};
   driver.frame({{-0.9f, 0.9f}});
   // The left edge would reach 4.75 and stops at 1 - 0.03 = 0.97. The top stops at -1 + 0.03 =
   // -0.97. The size remains 1 by 1.
   ExpectRect(w.rect, R(0.97f, -1.97f, 1.97f, -0.97f));
   // a touch that is not held moves nothing
   t.state = BS_RELEASED;
   t.delta = Vec2{-1, 0};
   driver.frame({{-0.9f, 0.9f}});
   EXPECT_NEAR(w.rect.min.x, 0.97f, 1e-5f);
}

TEST_F(WindowUpdate, aTouchOnAWindowNeitherMovableNorResizableDoesNothing)
{
   // The movable window is the counterpart: the same touch shifts it by 0.1, which proves that the
   // touch works and that the missing flags are what stop it in the other round.
   for(const Byte flags : {Byte(0), Byte(WIN_MOVABLE)}) {
      SCOPED_TRACE(flags);
      Win w(R(-0.5f, -0.5f, 0.5f, 0.5f), flags);
      add(w);
      Touch &t = NewTouch();
      t.touched = &w;
      t.state = BS_ON;
      t.pos = Vec2{0.1f, 0};
      t.delta = Vec2{0.1f, 0};
      Fixture::GuiFrameDriver driver;
      driver.frame({{-0.9f, 0.9f}});
      ExpectRect(w.rect, flags ? R(-0.4f, -0.5f, 0.6f, 0.5f) : R(-0.5f, -0.5f, 0.5f, 0.5f));
      // The touch points to a window that ends with this round, so it is dropped together with the
      // desktop's entry.
      TouchList.clear();
      desk.childList.clear();
   }
}

TEST_F(WindowUpdate, twoTouchesMovingApartGrowTheWindowSymmetricallyUpToTheMaximum)
{
   Win w(R(-0.5f, -0.25f, 0.5f, 0.25f), WIN_MOVABLE | WIN_RESIZABLE);
   add(w);
   Touch &a = NewTouch(), &b = NewTouch();
   for(Touch *t : {&a, &b}) { t->touched = &w; t->state = BS_ON; }
   // Places the touches d further out than x = -0.3 and 0.3 and reports that same d as each one's
   // movement, so position and movement agree.
   const auto pinch = [&](Flt d) {
      a.pos = Vec2{-0.3f - d, 0}; a.delta = Vec2{-d, 0};
      b.pos = Vec2{0.3f + d, 0};  b.delta = Vec2{d, 0};
   };
   Fixture::GuiFrameDriver driver;
   pinch(0.1f);
   driver.frame({{-0.9f, 0.9f}});
   // Each touch pushes its own side out by 0.1. The touches have no vertical movement, so the
   // height stays as it was.
   ExpectRect(w.rect, R(-0.6f, -0.25f, 0.6f, 0.25f));
   pinch(5);                               // far apart: the screen's width is the most
   driver.frame({{-0.9f, 0.9f}});
   // A growth of 5 on each side is limited to a width of 2, shared equally around the centre at x
   // = 0.
   ExpectRect(w.rect, R(-1, -0.25f, 1, 0.25f));
   // one below and one above the centre, both moving up: the window moves
   a.delta = b.delta = Vec2{0, 0.1f};
   a.pos = Vec2{-0.3f, 0}; b.pos = Vec2{0.3f, 0.2f};
   driver.frame({{-0.9f, 0.9f}});
   // Touches moving alike add no size, so the height stays 0.5 and both edges rise by 0.1.
   ExpectRect(w.rect, R(-1, -0.15f, 1, 0.35f));
}

// Each child moves itself to the top of the list in its first update: the pass restarts, and
// every child is still updated once.
struct Counting : GuiObj {
   Int updates = 0;
   Counting() { type = GO_BUTTON; visible = true; }
   void update(const GuiPC &)override
   {
      updates++;
      // Removing and adding again puts the object at the end of the list while the window is still
      // walking through it. The checks cover an object without a parent or a parent without a
      // child list.
      if(GuiObj *p = parent()) if(GuiObjChildren *list = p->children()) { GuiObj &self = *this; list->remove(self); list->add(self, *p); }
   }
};

TEST_F(WindowUpdate, childrenAreUpdatedOnceEachWhenTheListChangesDuringThePass)
{
   Win w;
   add(w);
   Counting kids[3];
   for(Counting &k : kids) w.childList.add(k, w);
   Fixture::GuiFrameDriver driver;
   driver.frame({{-0.9f, 0.9f}});
   // Three reorderings happened during the pass. A count of 0 would mean that a child was skipped,
   // and 2 that a restart updated it again.
   for(Counting &k : kids) EXPECT_EQ(k.updates, 1);
   // a hidden window in an enabled context still updates its children
   w.visible = false;
   driver.frame({{-0.9f, 0.9f}});
   for(Counting &k : kids) EXPECT_EQ(k.updates, 2);
   // Disabling takes the enabled state out of the children's context, and the counts stand still
   // at 2.
   w.disabled = true;
   driver.frame({{-0.9f, 0.9f}});
   for(Counting &k : kids) EXPECT_EQ(k.updates, 2);
   // The children are declared after the window and destroyed before it, so its list has to be
   // emptied first.
   w.childList.clear();
}

// ---------------------------------------------------------------------------------------------
// records

struct WindowRecords : WindowFixture {
   void TearDown() override
   {
      // Loading a record with a skin puts an entry into the skin cache. Emptying the caches keeps
      // one test's entries from reaching the next.
      for(Cache *c : {&GuiSkinCache, &ImageCache, &FontCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      WindowFixture::TearDown();
   }
};

Bool Load(Window &w, const Gd::Bytes &bytes)
{
   // The file reads straight from the bytes, which have to outlive it; it is local to this call,
   // so they do.
   File f(bytes.data(), Long(bytes.size()));
   return w.load(f);
}

// An empty string may have no data pointer, and std::u16string must not be built from null, so an
// empty literal takes its place.
std::u16string U16(const Str &s) { return std::u16string(s.data() ? s.data() : u"", s.length()); }

Gd::WindowFields Fields()
{
   Gd::WindowFields in;
   in.object.rect = {-0.5f, -0.4f, 0.5f, 0.4f};
   in.flags = WIN_MOVABLE | WIN_RESIZABLE;
   in.resizeMask = WIN_EDGE_RIGHT | WIN_EDGE_BOTTOM;
   in.level = -7;
   // The top is 0.05 below the rectangle's, which is the bar height that a new layout of the
   // buttons uses.
   in.clientRect = {-0.5f, -0.4f, 0.5f, 0.35f};
   in.barVisible = false;
   in.fadeState = 1;
   in.fadeLevel = 0.5f;
   in.alpha = 0.8f;
   in.title = u"Settings \u00e9";
   // The three buttons share one stored rectangle at the left end, so a bar that was laid out
   // again is easily told from one kept as stored.
   for(Gd::ButtonFields &b : in.buttons) { b.object.rect = {0, 0, 0.05f, 0.05f}; b.object.visible = true; }
   in.buttons[1].object.visible = false;
   return in;
}

TEST_F(WindowRecords, theNewestRecordRoundTrips)
{
   Win w(R(-0.5f, -0.4f, 0.5f, 0.4f), WIN_RESIZABLE);
   w.resizeMask = WIN_EDGE_LEFT;
   w.level = 12;
   w.barVisible = false;
   w.fadeState = 2;
   w.fadeLevel = 0.25f;
   w.alpha = 0.75f;
   w.title = u"Inventory \u4e2d";
   // Buttons 0 and 2 are shown and 1 is not, so that visibility and rectangles have something to
   // differ in after loading.
   w.buttons[0].show();
   w.buttons[2].show();
   w.buttons[2].text = u"x";
   File f;
   f.writeMemBlocks(4096);
   ASSERT_TRUE(w.save(f));
   // Back to the start, as loading continues from the file's position and that is at the end after
   // saving.
   f.setPos(0);
   Win back;
   ASSERT_TRUE(back.load(f));
   EXPECT_EQ(back.type, GO_WINDOW);
   EXPECT_EQ(back.flags, WIN_RESIZABLE);
   EXPECT_EQ(back.resizeMask, WIN_EDGE_LEFT);
   EXPECT_EQ(back.level, 12);
   ExpectRect(back.rect, w.rect, 0);
   ExpectRect(back.clientRect, w.clientRect, 0);
   EXPECT_FALSE(back.barVisible);
   EXPECT_EQ(back.fadeState, 2);
   EXPECT_EQ(back.fadeLevel, 0.25f);
   EXPECT_EQ(back.alpha, 0.75f);
   // Computed while loading from the level and the alpha. The saved window had both fields
   // assigned directly.
   EXPECT_EQ(back.drawAlpha, 0.25f * 0.75f);
   EXPECT_EQ(U16(back.title), u"Inventory \u4e2d");
   for(Int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(back.buttons[i].subType, 19 + i);
      // The parent and the user pointer have to name the new window, since pointing to the saved
      // one would make its buttons act on the wrong object.
      EXPECT_EQ(back.buttons[i].parent(), &back);
      EXPECT_EQ(back.buttons[i].visible, i != 1);
      ExpectRect(back.buttons[i].rect, w.buttons[i].rect, 0);
   }
   EXPECT_EQ(U16(back.buttons[2].text), u"x");
   EXPECT_EQ(back.buttons[1].funcUser, &back);
   EXPECT_FALSE(back.skin);
   // Loading has to consume the record exactly, or whatever follows it in a larger file would be
   // read from the wrong place.
   EXPECT_EQ(f.left(), 0);
}

TEST_F(WindowRecords, olderRecordsLoad)
{
   std::array<std::uint8_t, 16> skinId{};
   // Two differing bytes at separate positions are enough to notice an id that was read shifted or
   // in another order.
   skinId[0] = 0x5A; skinId[3] = 0x11;
   struct Case { const char *name; std::uint32_t version, buttonVersion; Bool hasMask, hasAlpha; Int skin; };
   const Case cases[] = {               // skin: 0 none, 1 by id, 2 by name
      {"5", 5, 8, true, true, 1},
      {"4", 4, 8, true, true, 1},
      {"3", 3, 5, true, false, 2},
      {"2", 2, 4, false, false, 0},
      {"1", 1, 1, false, false, 0},
      {"0", 0, 0, false, false, 0},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Each version starts from the same fields, with both an id and a name for the skin. The
      // version decides which of them counts, if either does.
      Gd::WindowFields in = Fields();
      in.buttonVersion = c.buttonVersion;
      in.skin = skinId;
      in.skinName = u"skins/window.skin";
      Win w;
      ASSERT_TRUE(Load(w, Gd::Window(c.version, in)));
      EXPECT_EQ(w.type, GO_WINDOW);
      EXPECT_EQ(w.flags, WIN_MOVABLE | WIN_RESIZABLE);
      // Records before version 3 carry no mask and get one that allows all edges. In the same way,
      // those before version 4 get an alpha of 1.
      EXPECT_EQ(w.resizeMask, c.hasMask ? WIN_EDGE_RIGHT | WIN_EDGE_BOTTOM : 0x0F);
      EXPECT_EQ(w.level, -7);
      ExpectRect(w.clientRect, R(-0.5f, -0.4f, 0.5f, 0.35f), 0);
      EXPECT_FALSE(w.barVisible);
      EXPECT_EQ(w.fadeState, 1);
      EXPECT_EQ(w.fadeLevel, 0.5f);
      EXPECT_EQ(w.alpha, c.hasAlpha ? 0.8f : 1.0f);
      // 0.5 * 0.8 = 0.4 where the alpha is stored, and 0.5 where it defaults to 1.
      EXPECT_EQ(w.drawAlpha, 0.5f * w.alpha);
      EXPECT_EQ(U16(w.title), u"Settings \u00e9");
      EXPECT_EQ(w.skin.is(), c.skin != 0);
      if(c.skin == 1) { const UID id = GuiSkinCache.id(w.skin.get()); EXPECT_EQ(id.b[0], 0x5A); EXPECT_EQ(id.b[3], 0x11); }
      // the bar is laid out again after the older versions: the shown buttons side by side
      const Flt h = 0.05f;                 // the bar's height: rect top minus client top
      // Button 2 moves from its stored 0..0.05 to 0.95..1. Button 0 follows at 0.9..0.95, because
      // the hidden button 1 leaves no gap.
      EXPECT_NEAR(w.buttons[2].rect.max.x, 1, 1e-6f);
      EXPECT_NEAR(w.buttons[2].rect.min.x, 1 - h, 1e-6f);
      EXPECT_NEAR(w.buttons[0].rect.max.x, 1 - h, 1e-6f);
      EXPECT_NEAR(w.buttons[0].rect.max.y, h, 1e-6f);
      EXPECT_EQ(w.buttons[2].subType, 21);
   }
   // version 6 keeps the stored button rectangles
   Win w;
   ASSERT_TRUE(Load(w, Gd::Window(6, Fields())));
   ExpectRect(w.buttons[2].rect, R(0, 0, 0.05f, 0.05f), 0);
}

TEST_F(WindowRecords, aSkinNameThatClimbsOutOfTheDataIsNotFollowed)
{
   Gd::WindowFields in = Fields();
   // The table above loads the same version with a plain name and gets a skin, so the name alone
   // makes the difference here.
   in.skinName = u"../../outside.skin";
   in.buttonVersion = 5;
   Win w;
   // The name does not fail the record: the window loads and is merely left without a skin.
   ASSERT_TRUE(Load(w, Gd::Window(3, in)));
   EXPECT_FALSE(w.skin);
}

TEST_F(WindowRecords, aNewerVersionABadButtonOrAShortRecordClearsTheWindow)
{
   const Gd::Bytes good = Gd::Window(6, Fields());
   Gd::Bytes newer = good;
   const Gd::Bytes object = Gd::Object(4, Fields().object);
   // The object's record comes first, so its size is the index of the byte that follows it. 6 is
   // the newest version that loads.
   newer[object.size()] = 7;               // the window's version byte
   Gd::WindowFields badButton = Fields();
   badButton.buttonVersion = 9;
   Gd::Bytes cut = good;
   cut.resize(good.size() - 3);
   struct Case { const char *name; Gd::Bytes bytes; };
   // The failures strike at different depths: at the window's version, inside a button, at the
   // very end, and ten bytes after the object's part.
   const Case cases[] = {{"version 7", newer}, {"button version 9", Gd::Window(6, badButton)}, {"cut short", cut},
                         {"cut in the head", Gd::Bytes(good.begin(), good.begin() + Long(object.size()) + 10)}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Shown, sized and titled before the load, so that the checks prove a reset and not just
      // fields that were never touched.
      Win w(R(-0.2f, -0.2f, 0.2f, 0.2f));
      w.title = u"kept?";
      EXPECT_FALSE(Load(w, c.bytes));
      EXPECT_EQ(w.type, GO_NONE);
      EXPECT_FALSE(w.visible);
      EXPECT_FALSE(w.title.is());
      // The default flag, while the record holds movable and resizable: nothing read before the
      // failure may remain.
      EXPECT_EQ(w.flags, WIN_MOVABLE);
      EXPECT_EQ(w.level, 0);
      EXPECT_EQ(w.buttons[2].type, GO_NONE);
   }
}

// ---------------------------------------------------------------------------------------------
// drawing without the effect's parameter

void RippleWithoutItsParameter()
{
   // This runs in the child process of the death test, so the changed flags and cache mode do not
   // reach the other tests.
   App.flags |= APP_NO_ERROR_BOX;          // the text goes to the output only
   ShaderFileCache.mode = CACHE_FAIL_NULL; // no "Effects 2D" in the paks: no "Rppl"
   WindowRippleRelease();
   WindowRipple ripple;
   Win w;
   w.effect = &ripple;
   GuiPC gpc;
   gpc.clip = R(-1, -1, 1, 1);
   // Drawing is the step that needs the parameter, and it should end the process here.
   w.draw(gpc);
}

TEST(WindowDeathTest, aRippleWithoutItsParameterDiesWithItsText)
{
   // The pattern is matched against the child's error output. The dot is escaped because it would
   // otherwise match any character.
   EXPECT_DEATH(RippleWithoutItsParameter(), "Shader Param \"Rppl\" not found\\.");
}

} // namespace
} // namespace TG
