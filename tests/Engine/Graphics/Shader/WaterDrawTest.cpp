// The under-water pass of the engine pak's "Water" on a real display under the test display, with
// the validation layer watching: a plane and a ball drawn over a frame cleared black, what the
// window shows read back and compared with the pass's formula, and the water object's GPU
// objects gone with the display, before its device.
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/Shader/WaterShader.h"
#include "Misc/Color.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "Engine/Graphics/Display/ScopeRecorder.h"
#include "WaterFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace TG {
namespace {

using Fixture::Near;

class WaterDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite() { StartWindow("water"); }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      for(const char *map : {"c.img", "n.img", "e.img"}) write(std::string("Water/") + map, WaterFixtures::Map());
      write("Water/under.wmtrl", WaterFixtures::Write(7, WaterFixtures::Fields{}));
      Water.drawMaterial.require(u"Water/under.wmtrl");
      ASSERT_TRUE(Water.drawMaterial);
      ASSERT_TRUE(Water.drawMaterial->colourMap); // a material with maps
      WaterMtrl &m = *Water.drawMaterial;
      m.underwaterColour = {0.5f, 0.25f, 0.125f};
      m.densityOverride[0] = 0.5f;           // the cover per metre
      m.densityOverride[1] = 0.05f;          // the darkening per metre
      Water.underStep = 1;
      Water.linkShader();
   }
   void TearDown() override
   {
      Water.drawMaterial.clear();
      Water.underStep = 0;
      Water.volume = WaterVolume{};
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   void write(const std::string &name, const WaterFixtures::Bytes &bytes)
   {
      std::filesystem::create_directories((folder.path / name).parent_path());
      std::ofstream(folder.path / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // One frame: cleared black, the pass drawn over it; the view ray's terms as the pass read them.
   void drawFrame()
   {
      {
         const ScopedSyncLock guard(D.GpuLock);
         D.setFullViewport();
         D.clear(0, 0, 0, 255);
         D.viewportActive.setShader();     // as the scene's drawing leaves them for the blend phase
         std::memcpy(viewport, FindShaderParam("Viewport")->data, sizeof(viewport));
         depthScopeOpen = Renderer.curDepth && VkRenderingActive;
         const Fixture::ScopeRecorder scopes(true);
         Water.draw();
         scopeEnds = Fixture::ScopeRecorder::ends;
         scopeBeginsWithDepth = 0;
         for(const auto &b : Fixture::ScopeRecorder::begins) scopeBeginsWithDepth += b.hasDepth;
      }
      present();
   }
   // The pass's formula for d metres of water, blended over black, as the sRGB window shows it.
   static Fixture::Rgb expected(const Flt d)
   {
      const Flt cover = 1 - std::exp(-0.5f * d), dark = std::exp(-0.05f * d);
      const Flt linear[3] = {0.5f * dark * cover, 0.25f * dark * cover, 0.125f * dark * cover};
      Int out[3];
      for(Int i = 0; i < 3; i++) out[i] = Int(std::lround(LinearToSRGB(linear[i]) * 255));
      return {out[0], out[1], out[2]};
   }
   Vec ray(Int px, Int py)const            // the view ray through a pixel's centre, z = 1
   {
      const Flt u = (px + 0.5f) / Fixture::Width, v = (py + 0.5f) / Fixture::Height;
      return {u * viewport[12] + viewport[14], v * viewport[13] + viewport[15], 1};
   }

   Flt  viewport[20] = {};
   Bool depthScopeOpen = false;
   Int  scopeEnds = 0, scopeBeginsWithDepth = 0;
};

TEST_F(WaterDraw, aPlaneBelowTheCameraTintsWhatLiesUnderItsSurfaceOnly)
{
   ASSERT_TRUE(Water.UnderPlane);
   Water.volume.type = SHAPE_PLANE;
   Water.volume.pos = {0, -1, 0};           // one metre below the camera, facing up at it
   Water.volume.normal = {0, 1, 0};
   drawFrame();
   ASSERT_TRUE(depthScopeOpen);
   EXPECT_EQ(scopeEnds, 1);                 // the scope ended and opened again on the same targets
   EXPECT_EQ(scopeBeginsWithDepth, 1);
   EXPECT_TRUE(Near(shown(160, 20), {0, 0, 0})) << "above the horizon no ray meets the water";
   const Vec r = ray(160, 220);
   ASSERT_LT(r.y, 0);
   const Flt range = viewport[1];
   const Flt d = (range - std::min(range, 1 / -r.y)) * std::sqrt(r.x * r.x + r.y * r.y + 1);
   EXPECT_TRUE(Near(shown(160, 220), expected(d)));
}

TEST_F(WaterDraw, aBallAroundTheCameraTintsEveryPixelByItsRadius)
{
   ASSERT_TRUE(Water.UnderBall);
   Water.volume.type = SHAPE_BALL;
   Water.volume.pos = {0, 0, 0};
   Water.volume.radius = 2;
   drawFrame();
   EXPECT_TRUE(Near(shown(160, 120), expected(2)));
   EXPECT_TRUE(Near(shown(10, 10), expected(2)));
}

TEST_F(WaterDraw, theDisplaysTeardownDestroysTheWaterObjectsBeforeItsDevice)
{
   Water.volume.type = SHAPE_PLANE;
   Water.volume.normal = {0, 1, 0};
   drawFrame();                             // the placeholders are made by the material's neighbours
   TG::Image &white = WaterDefaultImage(0), &flat = WaterDefaultImage(1);
   ASSERT_TRUE(white.vkImage && flat.vkImage);
   EXPECT_EQ(Water.grid.vb.vtxs(), 0);      // the display's creation leaves the grid to its first use
   ASSERT_GT(Water.gridRender().vb.vtxs(), 0);
   const Str8 handles[2] = {VkTrackerHandleText(ULong(reinterpret_cast<std::uintptr_t>(white.vkImage))),
                            VkTrackerHandleText(ULong(reinterpret_cast<std::uintptr_t>(flat.vkImage)))};
   Water.drawMaterial.clear();
   const Fixture::LogLines log;
   D.del();
   EXPECT_FALSE(white.vkImage);
   EXPECT_FALSE(flat.vkImage);
   EXPECT_EQ(Water.gridRender().vb.vtxs(), 0);
   EXPECT_FALSE(Water.environment);
   for(const std::string &line : log.all())
      for(const Str8 &h : handles) EXPECT_EQ(line.find(h.data()), std::string::npos) << line; // not left for the tracker
}

} // namespace
} // namespace TG
