// The compiled "Main" drawing: the 2D techniques the immediate-mode buffer takes by default, on a
// real display under the test display, their pixels read back from the X server with the
// validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Display/RealDisplay.h"
#include "Engine/Graphics/Display/WindowPixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace TG {
namespace {

struct Rgb { int r, g, b; };

class MainShaderDraw : public Fixture::RealDisplay {
protected:
   static void SetUpTestSuite()
   {
      const char *const shared = std::getenv("TG_TEST_DISPLAY");
      if(!shared || !*shared) return;
      const char *const own = Fixture::StartOwnDisplay();
      if(!own) return;
      setenv("DISPLAY", own, 1);
      GpuTestEnv::use();
      if(!Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate("main shaders", 40, 40, Fixture::Width, Fixture::Height,
                                                 Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   }
   static void TearDownTestSuite()
   {
      RealDisplay::TearDownTestSuite();
      Fixture::StopOwnDisplay();
   }
   void SetUp() override
   {
      RealDisplay::SetUp();
      if(IsSkipped()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      ASSERT_TRUE(D.create());
      VkPsoSyncFramesSwitch = -1;          // every pipeline at once: the frame under test draws
      VkPsoSyncFramesRead = true;
      ASSERT_TRUE(file.load("Main"));
      // Clip space straight through: positions below are in -1..1.
      const Flt coords[4] = {1, 1, 0, 0};
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(coords));
   }
   void TearDown() override
   {
      for(const Shader *&t : VIDefaultTechniques) t = nullptr;
      if(VkLogicalDevice)
      {
         VkPreShutdown();
         file.del();                       // the techniques go before the device
      }
      RealDisplay::TearDown();
      Paks.del();
   }
   Rgb shown(Int px, Int py)
   {
      int rgb[3] = {-1, -1, -1};
      Fixture::WindowPixel(App.window.handle, px, py, rgb);
      return {rgb[0], rgb[1], rgb[2]};
   }
   void present()
   {
      const ScopedSyncLock guard(D.GpuLock);
      VulkanEndFrame();
      D.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
   }

   ShaderFile file;
};

::testing::AssertionResult Near(const Rgb &got, const Rgb &want)
{
   if(std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2) return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
}

TEST_F(MainShaderDraw, draw2DShowsColorZeroAndDraw2DColTheVertexColours)
{
   VIDefaultTechniques[VI_2D_FLAT] = file.find("Draw2D");
   VIDefaultTechniques[VI_2D_COL] = file.find("Draw2DCol");
   ASSERT_TRUE(VIDefaultTechniques[VI_2D_FLAT] && VIDefaultTechniques[VI_2D_COL]);
   const Flt green[4] = {0, 1, 0, 1};
   FindShaderParam("Color[0]")->set(static_cast<CPtr>(green));
   {
      const ScopedSyncLock guard(D.GpuLock);
      VI.setType(VI_2D_FLAT, VI_STRIP);    // the left half
      Byte *const flat = VI.addVtx(4);
      ASSERT_NE(flat, nullptr);
      const Flt left[8] = {-1, -1, 0, -1, -1, 1, 0, 1};
      std::memcpy(flat, left, sizeof(left));
      VI.end();
      VI.setType(VI_2D_COL, VI_STRIP);     // the right half, blue
      Byte *const col = VI.addVtx(4);
      ASSERT_NE(col, nullptr);
      const Flt right[4][2] = {{0, -1}, {1, -1}, {0, 1}, {1, 1}};
      const Byte blue[4] = {0, 0, 255, 255};
      for(Int i = 0; i < 4; i++)
      {
         std::memcpy(col + i * VI.stride, right[i], 8);
         std::memcpy(col + i * VI.stride + 8, blue, 4);
      }
      VI.end();
   }
   present();
   EXPECT_TRUE(Near(shown(80, 120), {0, 255, 0}));
   EXPECT_TRUE(Near(shown(240, 120), {0, 0, 255}));
}

} // namespace
} // namespace TG
