/*
 * Checks window styles and placement as plain arithmetic on rectangles, without opening a window.
 * Each test feeds a table of flags, sides, sizes and borders to the placement functions and
 * compares the result with numbers for a 1280x720 screen. New windows, mode changes and the pull
 * back into reach are tested separately, though a mode change also applies the reach rule.
 */
#include "Application/WindowPlacement.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

using namespace TG;

namespace {

// Rectangles are left, top, right, bottom, with y growing downwards; right minus left is the
// width.
constexpr WindowRect Screen{0, 0, 1280, 720};
constexpr WindowRect NoFrame{0, 0, 0, 0};
// Offsets from the client rectangle to the window's: a client of 640x360 becomes a window of
// 656x399.
constexpr WindowRect Frame{-8, -31, 8, 8};           // caption 23 and a frame of 8
constexpr Int Button = Platform::CaptionButtonWidth;

// Both rectangles of the area are the full Screen and both borders are equal, so no case here
// tells a work area from its monitor.
WindowArea Area(UInt flags, Int x, Int y, const WindowRect &border = NoFrame)
{
   return {flags, x, y, Screen, Screen, border, border};
}

::testing::AssertionResult Is(const WindowRect &r, Int left, Int top, Int right, Int bottom)
{
   if(r.left == left && r.top == top && r.right == right && r.bottom == bottom) return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

} // namespace

// APP_NO_CLOSE alone drops WS_SYSMENU, but a minimize box brings it back, as Windows shows caption
// buttons only together with that style. Full screen is a bare popup: it loses the thick frame
// even when the window is resizable.
TEST(WindowPlacement, stylesFollowTheFlags)
{
   const struct { UInt flags; UInt normal, full; } cases[] = {
      {0, WS_CAPTION | WS_VISIBLE | WS_SYSMENU, WS_POPUP | WS_VISIBLE | WS_SYSMENU},
      {APP_NO_FRAME | APP_RESIZABLE, WS_POPUP | WS_THICKFRAME | WS_VISIBLE | WS_SYSMENU, WS_POPUP | WS_VISIBLE | WS_SYSMENU},
      {APP_NO_CLOSE, WS_CAPTION | WS_VISIBLE, WS_POPUP | WS_VISIBLE},
      {APP_NO_CLOSE | APP_MINIMIZABLE, WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE | WS_SYSMENU, WS_POPUP | WS_VISIBLE | WS_SYSMENU},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.flags);
      const WindowStyles s = StylesOf(c.flags);
      EXPECT_EQ(s.normal, c.normal);
      EXPECT_EQ(s.maximized, c.normal | WS_MAXIMIZE);
      EXPECT_EQ(s.fullscreen, c.full);
   }
}

// A size of 0x0 asks for half the monitor, 640x360. The side is -1, 0 or 1, with y = 1 at the top.
// It is the client area that lines up, one pixel in from the left, right or bottom edge: with a
// frame, left is 1 - 8 = -7 and right is 1279 + 8 = 1287. At the top the window's own edge is held
// at 0, so the caption stays visible.
TEST(WindowPlacement, newWindowsTakeHalfTheMonitorAtTheirSide)
{
   const struct { const char *name; Int x, y; WindowRect border; WindowRect expect; } cases[] = {
      {"left top, no frame"  , -1,  1, NoFrame, {1, 0, 641, 360}},
      {"centred"             ,  0,  0, NoFrame, {320, 180, 960, 540}},
      {"right bottom"        ,  1, -1, NoFrame, {639, 359, 1279, 719}},
      {"left top with frame" , -1,  1, Frame  , {-7, 0, 649, 399}},
      {"right bottom, frame" ,  1, -1, Frame  , {631, 328, 1287, 727}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const NewWindow w = PlaceNewWindow(Area(0, c.x, c.y, c.border), 0, 0, false);
      EXPECT_EQ(w.mode, WINDOW_NORMAL);
      EXPECT_EQ(w.clientWidth, 640);
      EXPECT_EQ(w.clientHeight, 360);
      EXPECT_TRUE(Is(w.window, c.expect.left, c.expect.top, c.expect.right, c.expect.bottom));
   }
}

// With the frame, the largest client of a normal window is 1280 - 16 = 1264 by 720 - 39 = 681; one
// pixel more starts it maximised. A maximised client is 1280x697 whatever was asked, as only the
// caption of 23 takes space. Without a frame, the exact monitor size means full screen, and
// 1279x719 is still a normal window.
TEST(WindowPlacement, largeRequestsStartMaximisedOrFullScreen)
{
   const struct { const char *name; Int width, height; WindowRect border; WINDOW_MODE mode; Int clientWidth, clientHeight; } cases[] = {
      {"monitor size"               , 1280, 720, NoFrame, WINDOW_FULL     , 1280, 720},
      {"maximised client size"      , 1280, 697, Frame  , WINDOW_MAXIMIZED, 1280, 697},
      {"monitor client size plus 1" , 1265, 682, Frame  , WINDOW_MAXIMIZED, 1280, 697},
      {"monitor client size"        , 1264, 681, Frame  , WINDOW_NORMAL   , 1264, 681},
      {"just below the monitor"     , 1279, 719, NoFrame, WINDOW_NORMAL   , 1279, 719},
      {"cut to the monitor's client", 1270, 695, Frame  , WINDOW_MAXIMIZED, 1280, 697},
      {"smaller"                    , 800 , 600, Frame  , WINDOW_NORMAL   , 800 , 600},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const NewWindow w = PlaceNewWindow(Area(0, -1, 1, c.border), c.width, c.height, false);
      EXPECT_EQ(w.mode, c.mode);
      EXPECT_EQ(w.clientWidth, c.clientWidth);
      EXPECT_EQ(w.clientHeight, c.clientHeight);
   }
   // The last argument asks for full screen outright, even with no size given.
   const NewWindow full = PlaceNewWindow(Area(0, -1, 1), 0, 0, true);
   EXPECT_EQ(full.mode, WINDOW_FULL);
   EXPECT_TRUE(Is(full.window, 0, 0, 1280, 720));
}

// The margin is 32 plus the buttons in the caption. A maximize box counts three buttons, a plain
// caption one, and a window without a frame or with only APP_NO_CLOSE none.
TEST(WindowPlacement, reachableMarginCountsTheCaptionButtons)
{
   EXPECT_EQ(ReachableMargin(APP_NO_FRAME), 32);
   EXPECT_EQ(ReachableMargin(APP_NO_FRAME | APP_MINIMIZABLE), 32);
   EXPECT_EQ(ReachableMargin(0), 32 + Button);
   EXPECT_EQ(ReachableMargin(APP_NO_CLOSE), 32);
   EXPECT_EQ(ReachableMargin(APP_MAXIMIZABLE), 32 + 3 * Button);
}

// Moves the window without resizing it until a strip as wide as the margin is inside. Off the
// left, the right edge goes to 32, so a 400 wide window starts at -368; off the right, the left
// edge goes to 1280 - 32 = 1248.
TEST(WindowPlacement, windowsOffTheWorkAreaComeBackWithinReach)
{
   const struct { const char *name; WindowRect window; Int margin; WindowRect expect; } cases[] = {
      {"off the left, borderless" , {-1000, 100, -600, 400}, 32         , {-368, 100, 32, 400}},
      {"off the left, captioned"  , {-1000, 100, -600, 400}, 32 + Button, {-368 + Button, 100, 32 + Button, 400}},
      {"off the right"            , {1270, 100, 1670, 400} , 32         , {1248, 100, 1648, 400}},
      {"off the top"              , {100, -500, 500, -100} , 32         , {100, -368, 500, 32}},
      {"off the bottom"           , {100, 700, 500, 1000}  , 32         , {100, 688, 500, 988}},
      {"inside stays"             , {100, 100, 500, 400}   , 32         , {100, 100, 500, 400}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(Is(KeepReachable(c.window, Screen, c.margin), c.expect.left, c.expect.top, c.expect.right, c.expect.bottom));
   }
}

// INT_MAX_ marks a coordinate not known yet; the window then goes to its side, for example 1279 -
// 800 = 479 at the right. Known coordinates are used as they are, unless the window would be out
// of reach: -2000 becomes 32 - 800 = -768.
TEST(WindowPlacement, modeChangePlacesUnknownCoordinatesAndKeepsKnownOnes)
{
   const struct { const char *name; Int x, y; Int pos[2]; WindowRect expect; } cases[] = {
      {"unknown, left top"    , -1,  1, {INT_MAX_, INT_MAX_}, {0, 0, 800, 600}},
      {"unknown, right bottom",  1, -1, {INT_MAX_, INT_MAX_}, {479, 119, 1279, 719}},
      {"unknown, centred"     ,  0,  0, {INT_MAX_, INT_MAX_}, {240, 60, 1040, 660}},
      {"known"                , -1,  1, {50, 70}            , {50, 70, 850, 670}},
      {"known, off the left"  , -1,  1, {-2000, 70}         , {-768, 70, 32, 670}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // A copy, because PlaceWindowed writes the coordinates it chose back into the array for the
      // next change of mode.
      Int pos[2] = {c.pos[0], c.pos[1]};
      const WindowRect r = PlaceWindowed(Area(APP_NO_FRAME, c.x, c.y), 800, 600, pos);
      EXPECT_TRUE(Is(r, c.expect.left, c.expect.top, c.expect.right, c.expect.bottom));
      if(c.pos[0] == INT_MAX_) { EXPECT_EQ(pos[0], c.expect.left); }
   }
}
