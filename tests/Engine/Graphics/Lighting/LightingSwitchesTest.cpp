// The GI and environment switches, read once per process: each case runs in a process of its own
// with its own environment (see CMakeLists), the expected results passed beside the switches.
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/GI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TG {
namespace {

const char *Expect(const char *name) { return std::getenv(name); }

// "1010000": enabled, capture, relight, adaptive, Chebyshev, ray-traced radiance, ray-traced visibility.
std::string Predicates()
{
   std::string s;
   for(const Bool on : {GI.enabled(), GI.captureEnabled(), GI.relightEnabled(), GI.adaptiveEnabled(),
                        GI.chebyshevEnabled(), GI.raytraceRadianceEnabled(), GI.raytraceEnabled()})
      s += on ? '1' : '0';
   return s;
}

TEST(LightingSwitchesApart, readOnceAsTheEnvironmentSays)
{
   const char *const gi = Expect("LIGHTING_EXPECT_GI"), *const cascades = Expect("LIGHTING_EXPECT_CASCADES"),
              *const debug = Expect("LIGHTING_EXPECT_ENV_DEBUG"), *const dynamic = Expect("LIGHTING_EXPECT_ENV_DYNAMIC"),
              *const vsm = Expect("LIGHTING_EXPECT_VSM_CACHE");
   if(!gi && !cascades && !debug && !dynamic && !vsm) GTEST_SKIP() << "runs only under the ctest entries that set its variables";
   if(gi)
   {
      const Byte saved = GI.enabledSetting;
      GI.enabledSetting = Expect("LIGHTING_GI_SETTING") ? 1 : 0;
      EXPECT_EQ(Predicates(), gi);
      for(const char *name : {"TG_GI", "TG_GI_CAPTURE", "TG_GI_RELIGHT", "TG_GI_NOCHEBYSHEV", "TG_GI_RAYTRACE"})
         setenv(name, "1", 1);             // read once: later changes are not seen
      EXPECT_EQ(Predicates(), gi);
      GI.enabledSetting = saved;
   }
   if(cascades)
   {
      EXPECT_EQ(ScreenShadowWorldCascades(), std::atoi(cascades));
      setenv("TG_SCREEN_SHADOW_WORLD_CASCADES", "4", 1);
      EXPECT_EQ(ScreenShadowWorldCascades(), std::atoi(cascades));
   }
   if(debug) { EXPECT_EQ(EnvState.debugLevel, std::atoi(debug)); }
   if(dynamic)
   {
      const Byte veto = EnvState.flags[3];
      EnvState.flags[3] = Expect("LIGHTING_ENV_VETO") ? 1 : 0;
      EXPECT_EQ(EnvDynamicEnabled(), std::atoi(dynamic) != 0);
      EnvState.flags[3] = veto;
   }
   if(vsm)
   {
      EXPECT_EQ(VsmWorldCacheEnabled(), std::atoi(vsm) != 0);
      setenv("TG_VSM_WORLD_CACHE", std::atoi(vsm) ? "0" : "1", 1);
      EXPECT_EQ(VsmWorldCacheEnabled(), std::atoi(vsm) != 0);
   }
}

} // namespace
} // namespace TG
