// The switches of the meshlet unified resolve and the shadow atlas size, read once per process: each
// case runs under a ctest entry of its own with its variables and what it expects.
#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TG {
namespace {

TEST(MeshletSwitchesApart, theUnifiedResolveFollowsItsSwitchAndTheRenderPath)
{
   const char *expect = std::getenv("LIGHTING_EXPECT_UNI");
   if(!expect) GTEST_SKIP() << "runs only under the ctest entries that set its variables";
   const char *path = std::getenv("LIGHTING_RENDER_PATH");
   const Int saved = Renderer.renderPath;
   Renderer.renderPath = path ? std::atoi(path) : 1;
   EXPECT_EQ(GpuMeshlet.unifiedResolveEnabled(), expect[0] == '1');
   EXPECT_EQ(GpuMeshlet.unifiedResolveEnabled(), expect[0] == '1') << "the cached switch gives the same";
   Renderer.renderPath = saved;
}

TEST(MeshletSwitchesApart, theAtlasTilesFollowTheDeviceAndTheSwitches)
{
   const char *expect = std::getenv("LIGHTING_EXPECT_TILES"), *dimension = std::getenv("LIGHTING_MAX_DIMENSION");
   if(!expect || !dimension) GTEST_SKIP() << "runs only under the ctest entries that set its variables";
   const Int saved = D.maxTexSize;
   D.maxTexSize = std::atoi(dimension);
   EXPECT_EQ(VSM.atlasTiles(), std::atoi(expect));
   D.maxTexSize = saved;
}

} // namespace
} // namespace TG
