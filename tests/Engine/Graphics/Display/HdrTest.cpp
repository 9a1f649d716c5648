// HDR output without a device: the swapchain record faked to what an HDR surface would give, the
// luminance switches, the log line and the tone-curve solve.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Swapchain.h"

#include "LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace TG {
namespace {

// These tests share the global D and the global swapchain record, so the fixture puts both into a
// known state before each test and takes the faked output away afterwards.
class Hdr : public ::testing::Test {
protected:
   void SetUp() override
   {
      saved = VkSwapchainFormat;
      unsetenv("TG_VK_HDR_MAX_NITS");
      unsetenv("TG_VK_HDR_WHITE_NITS");
      D.highPrecision = true;
      D.toneRatio = 1;
      D.toneContrast = 1;
      D.toneMapWanted = true;
   }
   void TearDown() override
   {
      // The format and the switches go back first because setupHdr derives its scales from them.
      // toneRatio is set last, since setupHdr can write it: on scRGB with the default luminances
      // it leaves 7.5.
      VkSwapchainFormat = saved;
      unsetenv("TG_VK_HDR_MAX_NITS");
      unsetenv("TG_VK_HDR_WHITE_NITS");
      D.highPrecision = false;
      D.toneMapWanted = false;
      D.setupHdr();
      D.toneRatio = 1;
   }
   static void scRGB() { VkSwapchainFormat = {VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}; }

   VkSurfaceFormatKHR saved{};
};

TEST_F(Hdr, sdrOutputSolvesNothingAndStaysInactive)
{
   VkSwapchainFormat = {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
   // Cleared first, so that the flag still being false after setupHdr shows that no solve
   // succeeded in between.
   D.toneMapValid = false;
   const Fixture::LogLines log;
   D.setupHdr();
   EXPECT_FALSE(D.hdrActive);
   EXPECT_EQ(D.outputKind, 0);
   EXPECT_EQ(D.peakScale, 1);
   EXPECT_EQ(D.whiteScale, 1);
   EXPECT_EQ(D.toneRatio, 1);
   EXPECT_FALSE(D.toneMapValid);
   EXPECT_FALSE(D.toneMapActive);
   EXPECT_EQ(log.count("Vulkan HDR:"), 0u);
   // Ten bits per channel on the same sRGB colour space: the output kind changes to 1, yet HDR
   // stays off.
   VkSwapchainFormat = {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
   D.setupHdr();
   EXPECT_EQ(D.outputKind, 1);
   EXPECT_FALSE(D.hdrActive);
}

TEST_F(Hdr, theDefaultsOnScRGBLogTheirNoteAndTheirSolveFails)
{
   scRGB();
   const Fixture::LogLines log;
   D.setupHdr();
   EXPECT_TRUE(D.hdrActive);
   EXPECT_EQ(D.outputKind, 2);
   // Scales are nits divided by 80: 600 / 80 = 7.5 for the peak and 80 / 80 = 1 for white, which
   // makes the tone ratio 7.5 / 1.
   EXPECT_FLOAT_EQ(D.peakScale, 7.5f);
   EXPECT_FLOAT_EQ(D.whiteScale, 1);
   EXPECT_EQ(D.calibratedPeak, 0);
   EXPECT_FLOAT_EQ(D.toneRatio, 7.5f);
   EXPECT_FALSE(D.toneMapValid);          // l = 9.9: no target
   EXPECT_FALSE(D.toneMapActive);
   EXPECT_TRUE(log.has("Vulkan HDR: linear scRGB, tone-map max=600.000 nits, SDR white=80.000 nits"
                       " (portable defaults; set TG_VK_HDR_MAX_NITS/TG_VK_HDR_WHITE_NITS to calibrate)"));
}

TEST_F(Hdr, theLuminanceSwitchesAreClampedAndAnEmptyPeakCountsAsCalibrated)
{
   struct Case { std::optional<std::string> peak, white; Flt peakNits, whiteNits, calibrated; };
   // The peak is held to 80..10000 and white to 80..peak, so a white of 1000 under the default
   // peak of 600 ends at 600. Text without a number ends at the lower bound of 80, while an empty
   // string keeps 600 but still counts as calibrated.
   const Case cases[] = {
      {"50", std::nullopt, 80, 80, 80},
      {"20000", std::nullopt, 10000, 80, 10000},
      {std::nullopt, "1000", 600, 600, 0},
      {"", std::nullopt, 600, 80, 600},
      {"bright", "40", 80, 80, 80},
      {"1000", "200", 1000, 200, 1000},
   };
   scRGB();
   for(const Case &c : cases)
   {
      const std::string label = c.peak.value_or("unset") + " / " + c.white.value_or("unset");
      // Both variables are written or removed on each pass, so no case inherits a switch from the
      // one before; unset and empty are different inputs here.
      if(c.peak) setenv("TG_VK_HDR_MAX_NITS", c.peak->c_str(), 1); else unsetenv("TG_VK_HDR_MAX_NITS");
      if(c.white) setenv("TG_VK_HDR_WHITE_NITS", c.white->c_str(), 1); else unsetenv("TG_VK_HDR_WHITE_NITS");
      const Fixture::LogLines log;
      D.setupHdr();
      EXPECT_FLOAT_EQ(D.peakScale, c.peakNits / 80) << label;
      EXPECT_FLOAT_EQ(D.whiteScale, c.whiteNits / 80) << label;
      EXPECT_FLOAT_EQ(D.calibratedPeak, c.calibrated) << label;
      const std::string line = log.starting("Vulkan HDR:");
      // The note depends on the peak switch alone: the case with only white set still has it.
      EXPECT_EQ(line.find("portable defaults") != std::string::npos, !c.peak) << label;
   }
   setenv("TG_VK_HDR_MAX_NITS", "", 1);
   unsetenv("TG_VK_HDR_WHITE_NITS");
   const Fixture::LogLines log;
   D.setupHdr();
   // has() compares whole lines, so this passes only if nothing follows the white value.
   EXPECT_TRUE(log.has("Vulkan HDR: linear scRGB, tone-map max=600.000 nits, SDR white=80.000 nits"));
}

TEST_F(Hdr, theToneSolveMeetsItsTargetOrFails)
{
   struct Case { Dbl ratio, contrast; Bool solved; Dbl m; };
   // Without contrast, m solves atan(8m) / m = ratio. For ratio 4, atan(8 * 0.2914) is about
   // 1.1656, and 1.1656 / 0.2914 is 4. At m = 0.0625 the quotient is only about 7.42, so 7.5 would
   // need a smaller m.
   const Case cases[] = {
      {4, 0, true, 0.2914},
      {1, 0, true, 1.4869},
      {7.5, 0, false, 0},                  // atan(8m) / m stays below 8 while m > 0.0625
      {7.5, 1, false, 0},
      {1, 1, true, 1.4869},                // l = c / sqrt(c^2 + 1): h = 1 again
   };
   for(const Case &c : cases)
   {
      Dbl m = -1;
      EXPECT_EQ(SolveToneMapAtanMul(c.ratio, c.contrast, m), c.solved) << c.ratio << " " << c.contrast;
      if(c.solved)
      {
         // The tolerance fits the four decimals of the table; the next check puts m back into the
         // equation and is far stricter.
         EXPECT_NEAR(m, c.m, 5e-5) << c.ratio << " " << c.contrast;
         EXPECT_NEAR(std::atan(8 * m) / m, c.contrast ? 1.0 : c.ratio, 1e-9);
      }
   }
   // Through the display: the ratio is remembered, so the same one solves nothing again.
   D.toneContrast = 0;
   // 4 / 1 differs from the ratio of 1 left by SetUp, which is what makes updateToneMap solve.
   D.peakScale = 4;
   D.whiteScale = 1;
   D.toneMapValid = false;
   D.updateToneMap();
   EXPECT_TRUE(D.toneMapValid);
   EXPECT_TRUE(D.toneMapActive);
   EXPECT_FLOAT_EQ(D.toneRatio, 4);
   // With the ratio still 4, only a new solve could set the flag again.
   D.toneMapValid = false;
   D.updateToneMap();
   EXPECT_FALSE(D.toneMapValid);
}

} // namespace
} // namespace TG
