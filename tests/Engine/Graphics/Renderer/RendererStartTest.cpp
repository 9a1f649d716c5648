// Display creation on a window under the test display, with the build's Bin/Engine.pak: the
// renderer's start-up after the display state, then its fixed targets, the start-up images shown in
// the display states, and a teardown that leaves nothing on the device.
#include "Animation/Particles.h"
#include "File/Caches.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/RenderData.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "EngineDisplay.h"
#include "Engine/TempFolder.h"
#include "ParticlesFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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
   ASSERT_GE(DrawContextCount, 1);
   for(Int i = 0; i < DrawContextCount; i++) { // every display state in use
      EXPECT_EQ(dfg->image[i], &Renderer.envDFG) << i;
      EXPECT_EQ(noise->image[i], &Renderer.blueNoise) << i;
   }
   const ImageCacheElm *const environment = static_cast<const ImageCacheElm *>(Renderer.environment);
   EXPECT_EQ(environment->image.mode, IMAGE_CUBE);
   ShaderImage *const fur = FindShaderImage("FurCol");
   ASSERT_TRUE(fur && fur->image[0]);
   EXPECT_NE(fur->image[0]->vkImage, nullptr);
   EXPECT_NE(MaterialChanged, nullptr);   // the material cache tells the renderer of changed materials
   EXPECT_EQ(Renderer.defaultShaders[0].deferred, nullptr); // the built "Main" has no deferred techniques: the sets stay empty
   EXPECT_GE(Renderer.instances[1].maxElms(), 16u);

   D.del();
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(log.count("[VkResourceTracker] force-destroying"), 0u) << "an image outlived the display";
}

// Particles hold "Image" references: the renderer's shut-down empties their cache, so a texture
// they name does not outlive the device.
TEST_F(RendererStart, particlesLoadedBeforeTheTeardownLeaveNoImageBehind)
{
   struct ImageCacheMode {                 // the image's require switches the cache to dummies for good
     ~ImageCacheMode() { ImageCache.lockMain(); ImageCache.mode = CACHE_FAIL_NULL; ImageCache.unlockMain(); }
   } const restore;
   Fixture::TempFolder folder;
   Fixture::LogLines log;
   ASSERT_TRUE(D.create());

   PrtcFx::Prtc prtc;
   prtc.image[0] = 9;
   UID id;
   std::memcpy(id.b, prtc.image.data(), 16);
   Char text[25];
   std::string idName;
   for(const Char *c = id.asShortText(text); *c; c++) idName += char(*c);
   Image pixels;
   ASSERT_TRUE(pixels.createMemory(4, 4, IMAGE_R8G8B8A8));
   File image;
   image.writeMemBlocks(256);
   ASSERT_TRUE(pixels.save(image));
   PrtcFx::Bytes stored(size_t(image.size()));
   image.setPos(0);
   image.readBytes(stored.data(), Int(stored.size()));
   stored[18] = IMAGE_2D;                  // the stored mode byte: a texture on the device, not a memory image
   std::ofstream(folder / idName, std::ios::binary).write(reinterpret_cast<const char *>(stored.data()), std::streamsize(stored.size()));
   const PrtcFx::Bytes bytes = PrtcFx::Write(prtc);
   std::ofstream(folder / "smoke.prtc", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

   const auto *const particles = static_cast<const Particles *>(ParticlesCache.get(Str((folder / "smoke.prtc").c_str()).data(), nullptr, false));
   ASSERT_NE(particles, nullptr);
   ASSERT_TRUE(particles->image.is());
   EXPECT_NE(particles->image->vkImage, nullptr);

   D.del();
   ParticlesCache.lockMain();
   EXPECT_EQ(ParticlesCache.elms(), 0);
   ParticlesCache.unlockMain();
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

// The start-up images over a shader set of the test's own (RealDisplay's synthetic "Main", which
// declares no "EnvDFG" and no "ImgNoise") in a data folder with or without the image files.
class RendererStartImages : public Fixture::RealDisplay {};

TEST_F(RendererStartImages, aLoadedImageWithoutItsShaderImageEndsTheProgram)
{
   std::filesystem::create_directories(folder.path / "Img");
   std::filesystem::copy_file(std::filesystem::path(ENGINE_DATA) / "Img" / "Environment DFG.img", folder.path / "Img" / "Environment DFG.img");
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); D.create(); }, "Shader Image \"EnvDFG\" not found\\.");
}

TEST_F(RendererStartImages, aMissingImageFileLeavesItsSlotUnbound)
{
   ASSERT_TRUE(D.create());                // none of the start-up images is in the data folder
   EXPECT_EQ(Renderer.envDFG.vkImage, nullptr);
   EXPECT_EQ(Renderer.blueNoise.vkImage, nullptr);
   EXPECT_EQ(FindShaderImage("EnvDFG"), nullptr);
   D.del();
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
}

} // namespace
} // namespace TG
