// The display's post-process and lighting settings without a device, their shader constants in
// buffers of the test's own: edge smoothing, the reflection fallback, the ambient-occlusion
// switches, the shadow range and the ambient colours.
#include "Graphics/Display/Display.h"
#include "Graphics/Shader/ShaderParam.h"

#include "DisplayDoubles.h"
#include "LogLines.h"
#include "TestParam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace TG {
namespace {

// The setter caps its argument at 2: 7 and 255 both read back as 2, while 0, 1 and 2 are stored as
// given. 255 is the top of the Byte range, so a comparison that wrapped or went signed would show
// up there.
TEST(PostProcess, edgeSmoothingAboveTwoIsStoredAsTwo)
{
   const std::pair<Byte, Byte> cases[] = {{7, 2}, {2, 2}, {1, 1}, {0, 0}, {255, 2}};
   for(const auto &[given, stored] : cases)
   {
      D.setEdgeSmoothing(given);
      EXPECT_EQ(D.edgeSmoothing, stored) << Int(given);
   }
   D.setEdgeSmoothing(0);                  // a later display creation applies what is left here
}

// Asking for a mode other than 0 returns true even though the missing shader file puts ssrMode
// back to 0; asking for 0 returns false and logs nothing. The counts add up over the test, hence
// 1, 2 and still 2.
TEST(PostProcess, missingReflectionVariantsTurnReflectionsOffWarningOncePerAttempt)
{
   const Fixture::DeviceHandle device;     // the "SSR" file is not there
   const Fixture::LogLines log;
   const std::string warning = "Warning: SSR disabled \u2014 missing shader variants in Vulkan .pak";
   EXPECT_TRUE(D.setScreenReflections(1));
   EXPECT_EQ(D.ssrMode, 0);
   EXPECT_EQ(log.count(warning), 1u);
   EXPECT_TRUE(D.setScreenReflections(5));
   EXPECT_EQ(D.ssrMode, 0);
   EXPECT_EQ(log.count(warning), 2u);
   EXPECT_FALSE(D.setScreenReflections(0));
   EXPECT_EQ(log.count(warning), 2u);
}

// Unset variables leave the display's own values, off and 0.92. Any of the tried numbers but 0
// switches occlusion on, and the history weight is held between 0 and 0.98: "2" gives 0.98, "-1"
// gives 0.
TEST(PostProcess, theAmbientOcclusionSwitchesOverrideTheSettingsAtEachCall)
{
   struct Case { std::optional<std::string> on, history; Bool enabled; Flt weight; };
   const Case cases[] = {
      {std::nullopt, std::nullopt, false, 0.92f},
      {"1", "0.5", true, 0.5f},
      {"0", "2", false, 0.98f},
      {"7", "-1", true, 0},
   };
   for(const Case &c : cases)
   {
      if(c.on) setenv("TG_VK_GTAO", c.on->c_str(), 1); else unsetenv("TG_VK_GTAO");
      if(c.history) setenv("TG_VK_GTAO_HISTORY", c.history->c_str(), 1); else unsetenv("TG_VK_GTAO_HISTORY");
      EXPECT_EQ(D.aoEnabled(), c.enabled) << c.on.value_or("unset");
      EXPECT_FLOAT_EQ(D.aoHistoryWeight(), c.weight) << c.history.value_or("unset");
   }
   // The environment belongs to the whole process, so a value left here would reach the tests that
   // follow.
   unsetenv("TG_VK_GTAO");
   unsetenv("TG_VK_GTAO_HISTORY");
}

// The two terms turn a squared distance into a fade: with range 50 and fade start 40 the divisor
// is 2500 - 1600 = 900, so x * x / 900 - 1600 / 900 is 0 at 40 and 1 at 50.
TEST(PostProcess, theShadowFadeNearTheViewRangeGivesTheDefaultTerms)
{
   const TestParam range("ShdRange", 1), mulAdd("ShdRangeMulAdd", 2);
   const Flt savedRange = D.viewportActive.range, savedFraction = D.shadowRangeFraction, savedFade = D.shadowFadeFraction;
   D.viewportActive.range = 100;
   D.shadowRangeFraction = 0.5f;
   D.shadowFadeFraction = 0.8f;            // range 50, fade start 40
   D.setShadowRange();
   EXPECT_FLOAT_EQ(range.at(0), 50);
   EXPECT_FLOAT_EQ(mulAdd.at(0), 1.0f / 900);
   EXPECT_FLOAT_EQ(mulAdd.at(1), -1600.0f / 900);
   D.shadowRangeFraction = 1;
   // The fade starts at 99.995, only 0.005 before the range of 100. The default terms 0 and 1
   // avoid dividing by such a small difference.
   D.shadowFadeFraction = 0.99995f;        // within 1/128 of the view range
   D.setShadowRange();
   EXPECT_FLOAT_EQ(mulAdd.at(0), 0);
   EXPECT_FLOAT_EQ(mulAdd.at(1), 1);
   D.shadowFadeFraction = 0.999f;          // 0.1 short: the terms again, b at least 0.01 past the start
   D.setShadowRange();
   const Flt d = 99.9f, b = 100;
   EXPECT_FLOAT_EQ(mulAdd.at(0), 1 / (b * b - d * d));
   D.viewportActive.range = savedRange;
   D.shadowRangeFraction = savedFraction;
   D.shadowFadeFraction = savedFade;
}

TEST(PostProcess, theNightShadeAddsWhereTheAmbientLeavesRoom)
{
   const TestParam ambient("AmbientColor", 3), night("NightShadeColor", 3), both("AmbientNSColor", 3);
   const Vec savedAmbient = D.ambientColor, savedNight = D.nightShadeColor;
   struct Case { Vec ambient, night, want; };
   const Case cases[] = {
      {{0.2f, 0.5f, 0.4f}, {0.1f, 0.1f, 0.1f}, {0.25f, 0.55f, 0.45f}},
      {{0, 0, 0}, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}},          // no ambient: the whole night shade
      {{1.5f, 0, 0}, {0.1f, 0.1f, 0.1f}, {1.5f, 0, 0}},              // none left
   };
   for(const Case &c : cases)
   {
      D.ambientColor = c.ambient;
      D.nightShadeColor = c.night;
      D.setAmbientParams();
      EXPECT_FLOAT_EQ(both.at(0), c.want.x);
      EXPECT_FLOAT_EQ(both.at(1), c.want.y);
      EXPECT_FLOAT_EQ(both.at(2), c.want.z);
      EXPECT_FLOAT_EQ(ambient.at(1), c.ambient.y);
      EXPECT_FLOAT_EQ(night.at(2), c.night.z);
   }
   D.ambientColor = savedAmbient;
   D.nightShadeColor = savedNight;
}

} // namespace
} // namespace TG
