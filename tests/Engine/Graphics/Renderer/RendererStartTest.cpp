// Display creation on a window under the test display, with the build's Bin/Engine.pak: the
// renderer's start-up after the display state, then its fixed targets, the start-up images shown in
// the display states, and a teardown that leaves nothing on the device.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "EngineDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace TG {
namespace {

class RendererStart : public Fixture::EngineDisplay {};

size_t Position(const std::vector<std::string> &lines, const std::string &line)
{
   return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST_F(RendererStart, creationMakesTheTargetsAndShowsTheStartUpImages)
{
   Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   const std::vector<std::string> lines = log.all();
   const size_t state = Position(lines, "DisplayState.create"), create = Position(lines, "RendererClass.create"),
                targets = Position(lines, "RendererClass.rtCreate");
   ASSERT_LT(targets, lines.size());
   EXPECT_LT(state, create);
   EXPECT_LT(create, targets);

   EXPECT_EQ(Renderer.swapchainColor.hwType, IMAGE_B8G8R8A8_SRGB);
   EXPECT_EQ(Renderer.swapchainDepth.hwType, IMAGE_D32);
   EXPECT_EQ(Renderer.swapchainDepth.w, Renderer.swapchainColor.w);
   const Int c = std::min(3 * D.shadowMapSize, D.maxTexSize) / 3;
   EXPECT_EQ(Renderer.shadowDepth.w, 2 * c);
   EXPECT_EQ(Renderer.shadowDepth.h, 3 * c);
   EXPECT_EQ(Renderer.curMain, &Renderer.swapchainColor);

   EXPECT_EQ(Renderer.envDFG.hwType, IMAGE_F16_2);
   EXPECT_EQ(Renderer.blueNoise.w, 128);
   EXPECT_NE(Renderer.environment, nullptr);
   ShaderImage *const dfg = FindShaderImage("EnvDFG"), *const noise = FindShaderImage("ImgNoise");
   ASSERT_TRUE(dfg && noise);
   EXPECT_EQ(dfg->image[0], &Renderer.envDFG);    // the main thread's display state
   EXPECT_EQ(noise->image[0], &Renderer.blueNoise);

   D.del();
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(log.count("[VkResourceTracker] force-destroying"), 0u) << "an image outlived the display";
}

// A new swapchain gets new fixed targets at the next frame begin, before anything is recorded
// into them; the validation layer watches the frames on both sides.
TEST_F(RendererStart, aRecreatedSwapchainGetsTargetsOfItsSize)
{
   ASSERT_TRUE(D.create());
   const auto frame = [] {
      const ScopedSyncLock guard(D.GpuLock);
      Renderer.setMainTargets();           // a scope on the swapchain colour and the main depth
      VulkanEndFrame();
   };
   frame();
   Platform::WindowPlace(App.window.handle, 40, 40, 400, 300);
   Platform::WindowEventsPump();
   // The driver reports the old swapchain out of date at an acquire or a present.
   for(Int i = 0; i < 3; i++) frame();
   EXPECT_FALSE(Renderer.rtRecreate);
   EXPECT_EQ(Renderer.swapchainDepth.w, 400);
   EXPECT_EQ(Renderer.swapchainDepth.h, 300);
   EXPECT_EQ(Renderer.swapchainColor.w, 400);
   EXPECT_EQ(Renderer.curMainDepth, &Renderer.swapchainDepth);
   D.del();
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   Platform::WindowPlace(App.window.handle, 40, 40, Fixture::Width, Fixture::Height);
   Platform::WindowEventsPump();
}

} // namespace
} // namespace TG
