#pragma once
// Drawing tests on a real display whose window lives on an X server of the suite's own (parallel
// runs share the test display): the frame presented, and what the window shows read back.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"

#include "RealDisplay.h"
#include "WindowPixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace TG::Fixture {

struct Rgb { int r, g, b; };

inline ::testing::AssertionResult Near(const Rgb &got, const Rgb &want)
{
   if(std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2) return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
}

class OwnDisplayDraw : public RealDisplay {
protected:
   static void StartWindow(const char *title)
   {
      const char *const shared = std::getenv("TG_TEST_DISPLAY");
      if(!shared || !*shared) return;
      const char *const own = StartOwnDisplay();
      if(!own) return;
      PointDisplayAt(own);
      GpuTestEnv::use();
      if(!Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate(title, 40, 40, Width, Height, Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   }
   static void TearDownTestSuite()
   {
      RealDisplay::TearDownTestSuite();
      StopOwnDisplay();
   }
   // The display created with every pipeline made at once, so that the frame under test draws.
   void SetUp() override
   {
      RealDisplay::SetUp();
      if(IsSkipped()) return;
      ASSERT_TRUE(D.create());
      VkPsoSyncFramesSwitch = -1;
      VkPsoSyncFramesRead = true;
   }
   // The default techniques forgotten and the file's techniques released before the display goes.
   static void releaseTechniques(ShaderFile &file)
   {
      for(const Shader *&t : VIDefaultTechniques) t = nullptr;
      if(!VkLogicalDevice) return;
      VkPreShutdown();
      file.del();
   }
   Rgb shown(Int px, Int py)               // what the window shows at (px, py)
   {
      int rgb[3] = {-1, -1, -1};
      WindowPixel(App.window.handle, px, py, rgb);
      return {rgb[0], rgb[1], rgb[2]};
   }
   void present()                          // the open frame
   {
      const ScopedSyncLock guard(D.GpuLock);
      VulkanEndFrame();
      D.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
   }
};

} // namespace TG::Fixture
