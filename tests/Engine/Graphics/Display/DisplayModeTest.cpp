// Display mode changes over a device handle that stands for a device, the render-target creation
// seamed: the fitting to the monitor's modes, the no-op cases, the rollback and the fatal text when
// neither mode applies, and vertical sync asking for a swapchain only on a change.
#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Swapchain.h"

#include "DisplayDoubles.h"
#include "FatalText.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace TG {
namespace {

// Stands in for the render-target creation through DisplaySeam. failures is the number of coming
// calls that fail: 1 fails the new mode and lets the way back succeed, 2 fails both.
struct RtCreates {
   static inline Int calls = 0, failures = 0;
   static inline Bool sawResetting = false;
   static Bool Create()
   {
      calls++;
      // Kept from inside the call, because modeTry has cleared D.resetting again by the time it
      // returns.
      sawResetting = D.resetting;
      if(failures > 0) { failures--; return false; }
      return true;
   }
};

// D and App are process-wide, so SetUp saves what the tests change and TearDown puts it back. Each
// test starts as an 800 x 600 window on a 1920 x 1080 screen whose work area is 40 lower.
class DisplayMode : public ::testing::Test {
protected:
   void SetUp() override
   {
      saved = {D.width, D.height, D.full};
      savedModes = std::move(D.modes);
      savedScreen = {App.screen[0], App.screen[1], App.workArea};
      App.screen[0] = 1920;                // no monitor record: the start-up measures
      App.screen[1] = 1080;
      App.workArea = WindowRect{0, 0, 1920, 1040};
      D.width = 800;
      D.height = 600;
      D.full = false;
      // The counters are static and outlive a test, so each one starts them from zero.
      RtCreates::calls = RtCreates::failures = 0;
      DisplaySeam.rtCreate = RtCreates::Create;
   }
   void TearDown() override
   {
      DisplaySeam.rtCreate = nullptr;
      App.screen[0] = savedScreen.w;
      App.screen[1] = savedScreen.h;
      App.workArea = savedScreen.work;
      D.modes = std::move(savedModes);
      D.width = saved.w;
      D.height = saved.h;
      D.full = saved.full;
   }
   // Replaces the whole list of modes. The order given is kept, and it decides between two modes
   // that are equally near.
   static void modes(const std::vector<std::pair<Int, Int>> &list)
   {
      D.modes.setNum(Int(list.size()));
      for(size_t i = 0; i < list.size(); i++) D.modes[Int(i)] = MonitorMode{list[i].first, list[i].second};
   }

   struct { Int w, h; Bool full; } saved{};
   struct { Int w, h; WindowRect work; } savedScreen{};
   Mems<MonitorMode> savedModes;
   // A member, so the handle is set before SetUp runs and cleared after TearDown.
   Fixture::DeviceHandle device;
};

// Nearness is measured in pixels of area: 1366 x 768 is 1,049,088, and 1280 x 720 with 921,600
// comes closest. An exact match wins with a difference of zero.
TEST_F(DisplayMode, fullScreenTakesTheWantedModeOrTheNearestAreaAndTheLaterOfATie)
{
   struct Case { std::vector<std::pair<Int, Int>> list; Int w, h, wantW, wantH; };
   const Case cases[] = {
      {{{1920, 1080}, {1280, 720}, {1600, 900}}, 1366, 768, 1280, 720}, // differences 1,024,512, 127,488, 390,912
      {{{100, 100}, {300, 100}}, 200, 100, 300, 100},                    // both 10,000 off: the later entry
      {{{1920, 1080}, {1280, 720}, {1600, 900}}, 1600, 900, 1600, 900},
   };
   for(const Case &c : cases)
   {
      // The case before left D full screen in its own mode; starting from the window again makes
      // each case a real change with one creation to count.
      D.width = 800; D.height = 600; D.full = false;
      modes(c.list);
      RtCreates::calls = 0;
      EXPECT_EQ(D.modeTry(c.w, c.h, 1), RESET_OK);
      EXPECT_TRUE(D.full);
      EXPECT_EQ(D.width, c.wantW) << c.w << "x" << c.h;
      EXPECT_EQ(D.height, c.wantH) << c.w << "x" << c.h;
      EXPECT_EQ(RtCreates::calls, 1);
      EXPECT_TRUE(RtCreates::sawResetting);
      EXPECT_FALSE(D.resetting);
   }
}

// The size is cut only when the request reaches the work area: 3000 x 2000 becomes 1920 x 1040.
TEST_F(DisplayMode, aWindowReachingTheWorkAreaTakesItsLargestClientSizeAndFitGoesFullScreen)
{
   EXPECT_EQ(D.modeTry(1920, 1040, 0), RESET_OK);
   EXPECT_EQ(D.width, 1920);
   EXPECT_EQ(D.height, 1040);
   EXPECT_EQ(D.modeTry(3000, 2000, 0), RESET_OK);
   EXPECT_EQ(D.width, 1920);
   EXPECT_EQ(D.height, 1040);
   EXPECT_FALSE(D.full);
   EXPECT_EQ(D.modeTry(1919, 1040, 0), RESET_OK); // one short of the width: kept
   EXPECT_EQ(D.width, 1919);
   modes({{1280, 720}, {1920, 1080}});
   // With the last argument true, the same kind of oversized window request ends in full screen,
   // here in the listed 1920 x 1080 mode, although the third argument asks for a window.
   EXPECT_EQ(D.modeTry(1920, 1080, 0, true), RESET_OK);
   EXPECT_TRUE(D.full);
   EXPECT_EQ(D.width, 1920);
   EXPECT_EQ(D.height, 1080);
}

TEST_F(DisplayMode, theCurrentModeAndKeptArgumentsDoNoWork)
{
   // A size of 0 and a full-screen argument of -1 mean "keep the current value", so this asks for
   // the mode already set.
   EXPECT_EQ(D.modeTry(0, 0, -1), RESET_OK);
   EXPECT_EQ(D.modeTry(800, 600, 0), RESET_OK);
   EXPECT_EQ(RtCreates::calls, 0);
   EXPECT_EQ(D.modeTry(640, 0, -1), RESET_OK); // the height kept
   EXPECT_EQ(D.width, 640);
   EXPECT_EQ(D.height, 600);
   EXPECT_EQ(RtCreates::calls, 1);
}

TEST_F(DisplayMode, aFailedChangeGoesBackToThePreviousModeSilently)
{
   // With an empty list the try fails before it reaches the render targets, hence no creation is
   // counted.
   modes({});
   EXPECT_EQ(D.modeTry(1024, 768, 1), RESET_ERROR_NOT_CREATED); // full screen without modes
   EXPECT_EQ(RtCreates::calls, 0);
   // Set by hand, so that mode() has the window to go back to whatever the failed try left in D.
   D.width = 800; D.height = 600; D.full = false;
   D.mode(1024, 768, 1);
   EXPECT_FALSE(D.full);
   EXPECT_EQ(D.width, 800);
   EXPECT_EQ(D.height, 600);

   // The creation for 1024 x 700 fails and the one for the old 800 x 600 succeeds, which makes two
   // calls.
   RtCreates::failures = 1;
   RtCreates::calls = 0;
   D.mode(1024, 700, 0);
   EXPECT_EQ(RtCreates::calls, 2);
   EXPECT_EQ(D.width, 800);
   EXPECT_EQ(D.height, 600);
   EXPECT_FALSE(D.resetting);
}

TEST_F(DisplayMode, whenNeitherModeAppliesTheProcessEndsNamingBoth)
{
   // This style runs the test binary anew for the child, which goes through SetUp itself. The
   // failures set inside the statement stay in the child.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT({
      Fixture::FatalTextToStderr();
      RtCreates::failures = 2;
      D.mode(1024, 700, 0);
   }, ::testing::ExitedWithCode(255),
      "Can't set new display mode: RESET_ERROR_RENDER_TARGET_CREATE\nCan't set old display mode: RESET_ERROR_RENDER_TARGET_CREATE");
   EXPECT_EXIT({
      Fixture::FatalTextToStderr();
      DisplayModeError(RESET_ERROR_NOT_CREATED, RESET_OK, true);
   }, ::testing::ExitedWithCode(255), "Can't set display mode: RESET_ERROR_NOT_CREATED");
}

TEST_F(DisplayMode, theResultNamesFollowTheTable)
{
   // 7 and -1 lie on either side of the known codes and share the fallback name.
   const std::pair<Int, const char *> cases[] = {{0, "RESET_OK"}, {1, "RESET_ERROR_NOT_CREATED"}, {5, "RESET_ERROR_RESIZE_BUFFERS"},
                                                {6, "RESET_ERROR_RENDER_TARGET_CREATE"}, {7, "RESET_UNKNOWN"}, {-1, "RESET_UNKNOWN"}};
   for(const auto &[result, name] : cases) EXPECT_STREQ(ResetResultName(result), name);
}

TEST_F(DisplayMode, verticalSyncAsksForASwapchainOnlyWhenItChanges)
{
   const VkSwapchainKHR savedSwapchain = VkSwapchainHandle;
   // Only a marker that a swapchain exists. It must be put back before anything hands it to
   // Vulkan.
   VkSwapchainHandle = reinterpret_cast<VkSwapchainKHR>(size_t(0x2000));
   D.vSync = true;
   D.swapchainRebuild = false;
   // Sync is on already, so asking for it again must leave the rebuild flag alone.
   D.setSync(true);
   EXPECT_FALSE(D.swapchainRebuild);
   D.setSync(false);
   EXPECT_TRUE(D.swapchainRebuild);
   EXPECT_FALSE(D.vSync);
   D.swapchainRebuild = false;
   D.setSync(true);
   VkSwapchainHandle = savedSwapchain;
   EXPECT_TRUE(D.swapchainRebuild);
   D.swapchainRebuild = false;
}

TEST_F(DisplayMode, withoutADeviceFullScreenOnlyFlips)
{
   // Undoes what the fixture's handle set. Both values of the argument flip the flag, while the
   // size stays and no render target is made.
   VkLogicalDevice = VK_NULL_HANDLE;
   D.toggleFullscreen(false);
   EXPECT_TRUE(D.full);
   EXPECT_EQ(D.width, 800);
   D.toggleFullscreen(true);
   EXPECT_FALSE(D.full);
   EXPECT_EQ(RtCreates::calls, 0);
}

} // namespace
} // namespace TG
