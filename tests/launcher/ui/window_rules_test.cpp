/*
 * Checks the launcher's window rules as functions of plain values, without opening a window. The
 * frame mode, scale and size are worked out separately and then handed together to the function
 * that formats the chrome line. Most cases sit in tables that compare the result and its exact
 * reason or log text, so a change of wording fails here too. Dragging is the one rule that keeps
 * state between calls, so its test depends on the order begin, follow, end.
 */
#include "ui/launcher_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Only the first character decides: "10" gives the same mode and the same reason text as "1". Any
// other value, an empty string and an unset switch all fall back to borderless with the reason
// "default".
TEST(WindowRules, frameModeByTheFirstCharacterOfTheSwitch)
{
   struct Case { const char *value; bool borderless; const char *reason; };
   const Case cases[] = {
      {"1", false, "VNH_LAUNCHER_OS_FRAME=1"},
      {"10", false, "VNH_LAUNCHER_OS_FRAME=1"},
      {"0", true, "VNH_LAUNCHER_OS_FRAME=0 (forced, bypasses the known-bad list)"},
      {"2", true, "default"},
      {"", true, "default"},
      {nullptr, true, "default"},
   };
   for(const Case &c : cases)
   {
      const WindowFrameMode mode = windowFrameMode(c.value);
      EXPECT_EQ(mode.borderless, c.borderless) << (c.value ? c.value : "(unset)");
      EXPECT_EQ(mode.reason, c.reason) << (c.value ? c.value : "(unset)");
   }
}

TEST(WindowRules, scaleFromTheSwitchTheHarnessOrTheWorkArea)
{
   struct Case { const char *setting; bool harness; int workRows, desktopRows; float scale; const char *source; int width, height; };
   // The sources are tried in order: a setting from 0.5 to 3 inclusive, then the harness, then the
   // row count. A setting that is out of range or not a number is passed over, so "3.01" ends at
   // the work area and "0.49" with the harness at 1.0. The pairs 1619/1620 and 2339/2340 pin two
   // edges of the steps, and 5000 rows give no more than 2.0.
   const Case cases[] = {
      {"0.5", false, 1080, 1080, 0.5f, "VNH_LAUNCHER_SCALE", 640, 380},
      {"3", true, 1080, 1080, 3.0f, "VNH_LAUNCHER_SCALE", 3840, 2280},
      {"3.01", false, 1080, 1080, 1.0f, "work area 1080 rows", 1280, 760},
      {"0.49", true, 2160, 2160, 1.0f, "harness", 1280, 760},
      {"big", false, 2160, 2160, 1.5f, "work area 2160 rows", 1920, 1140},
      {nullptr, true, 2880, 2880, 1.0f, "harness", 1280, 760},
      {nullptr, false, 2880, 2880, 2.0f, "work area 2880 rows", 2560, 1520},
      {nullptr, false, 1619, 0, 1.0f, "work area 1619 rows", 1280, 760},
      {nullptr, false, 1620, 0, 1.25f, "work area 1620 rows", 1600, 950},
      {nullptr, false, 2339, 0, 1.5f, "work area 2339 rows", 1920, 1140},
      {nullptr, false, 2340, 0, 1.75f, "work area 2340 rows", 2240, 1330},
      {nullptr, false, 5000, 0, 2.0f, "work area 5000 rows", 2560, 1520},
      {nullptr, false, 0, 1440, 1.0f, "work area 1440 rows", 1280, 760},   // no work area: the desktop's height
      {nullptr, false, 0, 0, 1.0f, "no desktop size", 1280, 760},
   };
   for(const Case &c : cases)
   {
      const LauncherScale scale = launcherScaleFor(c.setting, c.harness, c.workRows, c.desktopRows);
      // Many rows share the unset setting, so the label adds the work area's rows to tell them
      // apart.
      const std::string label = std::string(c.setting ? c.setting : "(unset)") + " " + std::to_string(c.workRows);
      EXPECT_FLOAT_EQ(scale.scale, c.scale) << label;
      EXPECT_EQ(scale.source, c.source) << label;
      // The size is 1280x760 times the scale, for example 1.75 gives 2240x1330.
      const WindowSize size = launcherWindowSize(scale.scale);
      EXPECT_EQ(size.width, c.width) << label;
      EXPECT_EQ(size.height, c.height) << label;
   }
}

TEST(WindowRules, dragStripFollowsTheScale)
{
   // The strip is 44 rows at scale 1, so 1.25 gives 44 * 1.25 = 55.
   EXPECT_EQ(dragStripRows(1.0f), 44);
   EXPECT_EQ(dragStripRows(1.25f), 55);
   EXPECT_EQ(dragStripRows(2.0f), 88);
}

TEST(WindowRules, chromeAndStateLines)
{
   EXPECT_EQ(windowChromeLine(windowFrameMode(nullptr), launcherWindowSize(1.25f), LauncherScale{1.25f, "work area 1620 rows"}),
             "[window] chrome=borderless (default) size=1600x950 scale=1.250 (work area 1620 rows) backing=1.000");
   EXPECT_EQ(windowChromeLine(windowFrameMode("1"), launcherWindowSize(1.0f), LauncherScale{1.0f, "harness"}),
             "[window] chrome=os-frame (VNH_LAUNCHER_OS_FRAME=1) size=1280x760 scale=1.000 (harness) backing=1.000");
   // Widths and heights are right minus left and bottom minus top: 1600 - 320 = 1280 and 920 - 160
   // = 760. The res pair comes from the last two arguments, not from the rectangles.
   EXPECT_EQ(windowStateLine("shown", {320, 160, 1600, 920}, {320, 160, 1600, 920}, {0, 0, 1920, 1080}, 1280, 760),
             "[window] shown: rect=(320,160)-(1600,920) 1280x760 client=(320,160)-(1600,920) 1280x760 "
             "desktop=(0,0)-(1920,1080) 1920x1080 res=1280x760");
}

TEST(WindowRules, firstPlacementBySwitchOrCentredInTheWorkArea)
{
   const TG::WindowRect area{0, 0, 1920, 1080};
   const TG::WindowRect window{0, 0, 1280, 760};
   struct Case { const char *setting; TG::WindowRect area, window; DesktopPos current; std::optional<DesktopPos> to; const char *line; };
   // A valid switch wins even when both rectangles are empty, as with "-5,7"; one that does not
   // parse as two numbers falls through to centring. Centring gives (1920 - 1280) / 2 = 320 and
   // (1080 - 760) / 2 = 160. In the last row 1921 / 2 rounds to 961 and 1281 / 2 truncates to 640,
   // which leaves 321; on the negative area -0.5 rounds to -1, less 1 gives -2.
   const Case cases[] = {
      {"100,200", area, window, {0, 0}, DesktopPos{100, 200}, "[window] placed by VNH_LAUNCHER_WINDOW_POS: 0,0 -> 100,200"},
      {"-5,7", {}, {}, {3, 4}, DesktopPos{-5, 7}, "[window] placed by VNH_LAUNCHER_WINDOW_POS: 3,4 -> -5,7"},
      {"100", area, window, {0, 0}, DesktopPos{320, 160}, "[window] centred: 0,0 -> 320,160"},
      {"x,y", area, window, {0, 0}, DesktopPos{320, 160}, "[window] centred: 0,0 -> 320,160"},
      {nullptr, area, {320, 160, 1600, 920}, {320, 160}, std::nullopt, ""},   // already centred: stays, no line
      {nullptr, {}, window, {0, 0}, std::nullopt, ""},                           // no work area
      {nullptr, area, {}, {0, 0}, std::nullopt, ""},                             // window rectangle unknown
      // Odd sums: halves away from zero, then integer halves of the window's size.
      {nullptr, {-1, -1, 0, 0}, {0, 0, 3, 3}, {9, 9}, DesktopPos{-2, -2}, "[window] centred: 9,9 -> -2,-2"},
      {nullptr, {0, 0, 1921, 1081}, {0, 0, 1281, 761}, {0, 0}, DesktopPos{321, 161}, "[window] centred: 0,0 -> 321,161"},
   };
   for(const Case &c : cases)
   {
      const std::optional<WindowPlacement> place = firstPlacement(c.setting, c.area, c.window, c.current);
      const std::string label = c.setting ? c.setting : "(unset)";
      // An empty result means the window stays where it is. Past this assertion both sides are
      // present or both are absent, so c.to can be dereferenced after the check of place.
      ASSERT_EQ(place.has_value(), c.to.has_value()) << label;
      if(!place) continue;
      EXPECT_EQ(place->to, *c.to) << label;
      EXPECT_EQ(place->line, c.line) << label;
   }
}

TEST(WindowRules, dragFollowsTheCursorAndEndsWhereTheWindowIs)
{
   WindowDrag drag;
   EXPECT_FALSE(drag.active());
   EXPECT_EQ(drag.begin({400, 170}, {320, 160}), "[window] drag begin: cursor=400,170 pos=320,160");
   EXPECT_TRUE(drag.active());
   EXPECT_EQ(drag.follow({400, 170}), std::nullopt);   // not moved yet
   // The window keeps its offset from the cursor at the start of the drag: the cursor went by
   // 50,-30, so 320,160 becomes 370,130.
   EXPECT_EQ(drag.follow({450, 140}), (DesktopPos{370, 130}));
   EXPECT_EQ(drag.follow({450, 140}), std::nullopt);   // where it was last put
   // The movement is counted from the point given to begin, not from the last follow.
   EXPECT_EQ(drag.end({450, 140}, {370, 130}), "[window] drag end: pos=370,130 cursor-moved=50,-30");
   EXPECT_FALSE(drag.active());

   // The same object is used again, so nothing of the first drag may leak into the second one's
   // movement.
   drag.begin({10, 10}, {0, 0});
   EXPECT_EQ(drag.end({10, 10}, {0, 0}), "[window] drag end: pos=0,0 cursor-moved=0,0");
}

} // namespace
