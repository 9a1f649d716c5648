// The render size, the aspect ratio and screen rectangle, the "Coords" value and the conversions
// between screen units and pixels, with a stand-in desktop and device handle.
#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"

#include "DisplayDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace TG {
namespace {

// D as a 1920 x 1080 monitor's windowed display finds it, restored after each test.
class ScreenCoords : public ::testing::Test {
protected:
   void SetUp() override { reset(); }
   void TearDown() override { reset(); }
   static void reset()
   {
      D.width = D.height = 0;
      D.full = false;
      D.density = 127;
      D.maxTexSize = 16384;
      D.aspectWanted = 0;
      D.aspectMode = 0;
      D.screenScale = 1;
      D.screenRect[0] = D.screenRect[1] = -1; D.screenRect[2] = D.screenRect[3] = 1;
      D.viewport = D.viewportActive = Viewport();
      D.coords = {1, 1, 0, 0};
      D.coordsChanged = false;
      D.screenChanged = nullptr;
      D.temporalSupported = D._temporalScalable = false;
      D._temporalTier = 0;
      D._temporalScale = 0.5f;
      D.renderSize = D.temporalRenderSize = {0, 0};
      for(ImageRT *&t : Renderer.cur) t = nullptr; // no target left from a display case: sizes come from D
      Renderer.curDepth = nullptr;
   }
   // The display at a size on the monitor, its aspect and coordinates worked out.
   static void show(Int width, Int height, Bool full = false, Bool keepGui = true)
   {
      D.width = width;
      D.height = height;
      D.full = full;
      D.updateRenderSize();
      D.updateAspect(keepGui);
   }
   const Fixture::OneMonitor monitor{1920, 1080};
   const Fixture::DeviceHandle device;
};

TEST_F(ScreenCoords, renderSizeFollowsTheDensityAndFitsTheLongestImageSide)
{
   const struct { Int width, height, density, maxTex, renderWidth, renderHeight, finalDensity; } cases[] = {
      {1920, 1080, 127, 16384, 1920, 1080, 127},
      {1920, 1080, 255,  2048, 2040, 1148, 135},  // lowered until the longer side fits
      {1366,  768,  63, 16384,  683,  384,  63},
      {1920, 1080, 255,     0, 3840, 2160, 255},  // no limit known
      {4000, 3000, 127,  2048, 4000, 3000, 127},  // below 128 the density is never lowered
      {   0,    0, 127, 16384,    1,    1, 127},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " density " + std::to_string(c.density));
      D.width = c.width;
      D.height = c.height;
      D.density = Byte(c.density);
      D.maxTexSize = c.maxTex;
      const Vec2i size = D.updateRenderSize();
      EXPECT_EQ(size.x, c.renderWidth);
      EXPECT_EQ(size.y, c.renderHeight);
      EXPECT_EQ(D.density, c.finalDensity);
      EXPECT_EQ(D.temporalRenderSize.x, c.renderWidth);             // without the temporal upscale
   }
}

TEST_F(ScreenCoords, theTemporalRenderSizeScalesOrHalvesWhenTheScalablePathRuns)
{
   D.width = 1366;
   D.height = 768;
   D.temporalSupported = D._temporalScalable = true;
   const struct { Byte tier; Flt scale; Int width, height; } cases[] = {
      {0, 0.75f, 683, 384},                     // no tier: half size, rounded up
      {3, 0.75f, 1025, 576},                    // 1024.5 rounds up
      {6, 0.2f, 683, 384},                      // scales below 0.5 count as 0.5
   };
   for(const auto &c : cases)
   {
      D._temporalTier = c.tier;
      D._temporalScale = c.scale;
      D.updateRenderSize();
      EXPECT_EQ(D.temporalRenderSize.x, c.width) << int(c.tier);
      EXPECT_EQ(D.temporalRenderSize.y, c.height) << int(c.tier);
   }
}

TEST_F(ScreenCoords, theScreenRectangleFollowsAspectModeAndScale)
{
   const struct { const char *name; Int width, height; Bool full; Flt wanted; Byte mode; Flt scale; Flt aspect, pixelAspect, hx, hy; } cases[] = {
      {"windowed 1600x900", 1600, 900, false, 0, 0, 1, 16.0f / 9, 1, 16.0f / 9, 1},
      {"windowed 800x800", 800, 800, false, 0, 0, 1, 1, 1, 1, 1},
      {"full 1280x1024 on a wide monitor", 1280, 1024, true, 0, 0, 1, 16.0f / 9, (16.0f / 9) / 1.25f, 16.0f / 9, 1},
      {"mode 1 at 1.6", 1600, 1000, true, 1.6f, 1, 1, 1.6f, 1, 1, 0.625f},
      {"mode 2 below 1", 500, 1000, true, 0.5f, 2, 1, 0.5f, 1, 1, 2},
      {"mode 2 above 1", 1600, 1000, true, 1.6f, 2, 1, 1.6f, 1, 1.6f, 1},
      {"screen scale 2", 1600, 900, false, 0, 0, 2, 16.0f / 9, 1, 8.0f / 9, 0.5f},
      {"one pixel", 1, 1, false, 0, 0, 1, 1, 1, 1, 1},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      D.aspectWanted = c.wanted;
      D.aspectMode = c.mode;
      D.screenScale = c.scale;
      show(c.width, c.height, c.full);
      EXPECT_FLOAT_EQ(D.aspect, c.aspect);
      EXPECT_FLOAT_EQ(D.pixelAspect, c.pixelAspect);
      EXPECT_FLOAT_EQ(D.screenRect[0], -c.hx);
      EXPECT_FLOAT_EQ(D.screenRect[1], -c.hy);
      EXPECT_FLOAT_EQ(D.screenRect[2], c.hx);
      EXPECT_FLOAT_EQ(D.screenRect[3], c.hy);
      EXPECT_FLOAT_EQ(D.unitPerPixel.x, 2 * c.hx / c.width);
      EXPECT_FLOAT_EQ(D.unitPerPixel.y, 2 * c.hy / c.height);
      EXPECT_TRUE(std::isfinite(D.pixelSnap.x) && std::isfinite(D.pixelSnap.y));
      EXPECT_LT(std::fabs(D.pixelSnap.x), D.screenSize.x);             // moved toward zero
      // The pointer's transform: pixel (0, 0) is the top left corner, (width, height) the bottom right.
      EXPECT_FLOAT_EQ(D.pixelToScreenScale[0] * c.width + D.pixelToScreenOffset[0], c.hx);
      EXPECT_FLOAT_EQ(D.pixelToScreenScale[1] * c.height + D.pixelToScreenOffset[1], -c.hy);
      const Vec2 corner = D.pixelToScreen({0, 0});
      EXPECT_FLOAT_EQ(corner.x, -c.hx);
      EXPECT_FLOAT_EQ(corner.y, c.hy);
   }
}

TEST_F(ScreenCoords, withoutADeviceTheScreenRectangleStays)
{
   VkLogicalDevice = VK_NULL_HANDLE;
   show(1600, 900);
   EXPECT_FLOAT_EQ(D.screenRect[2], 1);
   EXPECT_FLOAT_EQ(D.screenRect[3], 1);
}

TEST_F(ScreenCoords, theGuiAndTheApplicationHearOfAChangeUnlessTheLayoutIsKept)
{
   static std::vector<Vec2> heard;
   heard.clear();
   D.screenChanged = [](Flt x, Flt y) { heard.push_back({x, y}); };
   show(1600, 900, false, true);
   EXPECT_TRUE(heard.empty());
   show(800, 800, false, false);
   ASSERT_EQ(heard.size(), 1u);
   EXPECT_FLOAT_EQ(heard[0].x, 16.0f / 9);                             // the old rectangle's corner
   EXPECT_FLOAT_EQ(heard[0].y, 1);
}

// 512 x 256 at aspect 2: a pixel is exactly 1/128 of a unit, so half-way points are exact.
TEST_F(ScreenCoords, halfWayPointsRoundAwayFromZero)
{
   D.aspectWanted = 2;
   show(512, 256, true);
   const Flt p = 1.0f / 128, h = p / 2;
   const struct { Vec2 in, out; } points[] = {
      {{-2 + h, 1 - h}, {-2 + p, 1 - p}},       // half a pixel inside the top left corner: one pixel in
      {{-2 - h, 1 + h}, {-2 - p, 1 + p}},       // half a pixel outside it: one pixel out
      {{-2 + 3 * p + h * 0.5f, 1 - 3 * p}, {-2 + 3 * p, 1 - 3 * p}},
   };
   for(const auto &c : points)
   {
      const Vec2 aligned = D.screenAlignToPixel(c.in);
      EXPECT_FLOAT_EQ(aligned.x, c.out.x);
      EXPECT_FLOAT_EQ(aligned.y, c.out.y);
      Vec2 inPlace = c.in;
      D.screenAlignToPixel(inPlace);
      EXPECT_FLOAT_EQ(inPlace.x, c.out.x);
   }
   const Rect moved = D.screenRectAlignToPixel({{-2 + h, 0.5f}, {-1, 1 - h}});
   EXPECT_FLOAT_EQ(moved.min.x, -2 + p);
   EXPECT_FLOAT_EQ(moved.max.y, 1 - p);
   EXPECT_FLOAT_EQ(moved.max.x - moved.min.x, 1 - h);                 // the size is kept
   EXPECT_FLOAT_EQ(moved.max.y - moved.min.y, 0.5f - h);
   const Recti pixels = D.screenToPixelI({{-2 + h, -1 + h}, {2 - h, 1 - h}});
   EXPECT_EQ(pixels.min.x, 1);
   EXPECT_EQ(pixels.min.y, 1);
   EXPECT_EQ(pixels.max.x, 512);                                       // 511.5 rounds up
   EXPECT_EQ(pixels.max.y, 256);
   const Recti half = D.screenToPixelI({{-2, -1}, {2, 1}}, {256, 128});
   EXPECT_EQ(half.max.x, 256);
   EXPECT_EQ(half.max.y, 128);
}

TEST_F(ScreenCoords, coordsChangeOnlyWhenAComponentDiffers)
{
   show(1600, 900);
   EXPECT_TRUE(D.coordsChanged);
   EXPECT_FLOAT_EQ(D.coords.x, 9.0f / 16);
   EXPECT_FLOAT_EQ(D.coords.y, 1);
   EXPECT_EQ(D.coords.z, 0);
   D.coordsChanged = false;
   D.setCoords();
   EXPECT_FALSE(D.coordsChanged);
   const struct { Recti rect; Vec4 coords; } views[] = {
      {{{400, 225}, {1200, 675}}, {2 * 9.0f / 16, 2, 0, 0}},           // the middle quarter
      {{{0, 0}, {800, 450}}, {2 * 9.0f / 16, 2, 1, -1}},               // the top left quarter
   };
   for(const auto &v : views)
   {
      D.viewport.full = false;
      D.viewport.setRect(v.rect);
      D.applyViewport();
      EXPECT_TRUE(D.coordsChanged);
      EXPECT_FLOAT_EQ(D.coords.x, v.coords.x);
      EXPECT_FLOAT_EQ(D.coords.y, v.coords.y);
      EXPECT_FLOAT_EQ(D.coords.z, v.coords.z);
      EXPECT_FLOAT_EQ(D.coords.w, v.coords.w);
      D.coordsChanged = false;
      D.applyViewport();
      EXPECT_FALSE(D.coordsChanged);
   }
   D.viewport.setRect({{800, 450}, {800, 900}});                        // empty: no mapping to divide out
   D.applyViewport();
   EXPECT_FALSE(D.coordsChanged);
   EXPECT_FLOAT_EQ(D.coords.z, 1);
   D.viewport.setRect({{0, 0}, {800, 450}});
   D.applyViewport();
   EXPECT_FLOAT_EQ(D.viewRect.min.x, -16.0f / 9);                      // the top left quarter in screen units
   EXPECT_NEAR(D.viewRect.max.x, 0, 1e-6);
   EXPECT_FLOAT_EQ(D.viewRect.min.y, 0);
   EXPECT_FLOAT_EQ(D.viewRect.max.y, 1);
}

TEST_F(ScreenCoords, coordsAndTheFullViewportFollowTheRenderersCurrentTarget)
{
   show(1600, 900);
   ImageRT target;
   target.w = 800;
   target.h = 450;
   Renderer.cur[0] = &target;
   D.setFullViewport();
   EXPECT_EQ(D.viewportActive.rect.max.x, 800);
   EXPECT_EQ(D.viewportActive.rect.max.y, 450);
   D.viewport.full = false;
   D.viewport.setRect({{0, 0}, {400, 225}});                          // the target's top left quarter
   D.applyViewport();
   Renderer.cur[0] = nullptr;
   EXPECT_FLOAT_EQ(D.coords.x, 2 * 9.0f / 16);
   EXPECT_FLOAT_EQ(D.coords.y, 2);
   EXPECT_FLOAT_EQ(D.coords.z, 1);
   EXPECT_FLOAT_EQ(D.coords.w, -1);
}

TEST_F(ScreenCoords, aPartialViewportKeepsItsScreenRectangleWhenTheSizeChanges)
{
   show(1600, 900);
   D.viewport.full = false;
   D.viewport.setRect({{0, 0}, {800, 450}});
   D.applyViewport();
   show(800, 450);
   EXPECT_EQ(D.viewportActive.rect.max.x, 400);
   EXPECT_EQ(D.viewportActive.rect.max.y, 225);
}

} // namespace
} // namespace TG
