// The display's own drawing on a real display with the build's Bin/Engine.pak "Main": the clears
// and the screen fade, presented into a window on an X server of the suite's own and read back,
// with the validation layer watching.
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/ColorTransform.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "OwnDisplayDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace TG {
namespace {

using Fixture::Near;
using Fixture::Rgb;

class ScreenDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();                    // as the program does at start-up
      StartWindow("screen draw");
   }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));   // the engine pak the build packed: its "Main" comes first
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
   }
   void TearDown() override
   {
      if(VkLogicalDevice) VkPreShutdown();
      RealDisplay::TearDown();
      Paks.del();
   }
   void frame(Byte r, Byte g, Byte b)      // the frame cleared, then the display's fade step, as DrawFrame runs them
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.setFullViewport();
      D.clear(r, g, b, 255);
      D.fadeStep();
   }
   // The byte the swapchain shows for a linear mix of two sRGB bytes.
   static int Mixed(Byte from, Byte to, Flt amount)
   {
      const Flt linear = SRGBToLinearTable[from] * amount + SRGBToLinearTable[to] * (1 - amount);
      const Flt encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
      return int(std::lround(encoded * 255));
   }
};

TEST_F(ScreenDraw, aClearShowsTheBytesItWasGiven)
{
   const Rgb cases[] = {{0x0B, 0x0D, 0x12}, {200, 100, 50}, {255, 255, 255}, {1, 128, 254}};
   for(const Rgb &c : cases)
   {
      frame(Byte(c.r), Byte(c.g), Byte(c.b));
      present();
      EXPECT_TRUE(Near(shown(5, 5), c));
      EXPECT_TRUE(Near(shown(Fixture::Width - 1, Fixture::Height - 1), c));
   }
}

TEST_F(ScreenDraw, aPartialViewportIsClearedThroughSetColInsideItOnly)
{
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      D.viewport.full = false;
      D.viewport.setRect(Recti{{32, 96}, {160, 224}});
      D.applyViewport();
      D.clearCol(Color{200, 100, 50, 255});
      D.setFullViewport();
   }
   present();
   const Rgb inside{200, 100, 50};
   EXPECT_TRUE(Near(shown(32, 96), inside));
   EXPECT_TRUE(Near(shown(159, 223), inside));
   EXPECT_TRUE(Near(shown(31, 150), {0, 0, 0}));
   EXPECT_TRUE(Near(shown(160, 150), {0, 0, 0}));
   EXPECT_TRUE(Near(shown(100, 95), {0, 0, 0}));
}

TEST_F(ScreenDraw, aFadeHidesTheNewFrameAtOneCrossFadesAndDropsItsPictureAtZero)
{
   D.fadeSpeed = 1;
   D.fadeWanted = true;
   frame(255, 0, 0);                       // captured: red
   present();
   ASSERT_TRUE(D.fadeImage);
   EXPECT_FALSE(D.fadeWanted);
   EXPECT_EQ(D.fadeProgress, 1);

   frame(0, 0, 255);
   present();
   EXPECT_TRUE(Near(shown(100, 100), {255, 0, 0})) << "progress 1 shows only the captured picture";

   D.fade(0.5);
   frame(0, 0, 255);
   present();
   EXPECT_TRUE(Near(shown(100, 100), {Mixed(255, 0, 0.5f), 0, Mixed(0, 255, 0.5f)}));

   // A new fade while this one runs captures the screen again and starts again at 1; with the
   // running one not drawn, what it captures is the new frame alone.
   const ImageRT *const first = D.fadeImage.get();
   D.fadeAllowed = false;
   D.fadeWanted = true;
   frame(0, 0, 255);
   present();
   D.fadeAllowed = true;
   EXPECT_EQ(D.fadeProgress, 1);
   ASSERT_TRUE(D.fadeImage);
   EXPECT_NE(D.fadeImage.get(), first);
   frame(0, 255, 0);
   present();
   EXPECT_TRUE(Near(shown(100, 100), {0, 0, 255}));

   D.fade(0.75);
   EXPECT_TRUE(D.fadeImage);
   D.fade(0.25);
   EXPECT_FALSE(D.fadeImage);
   EXPECT_EQ(D.fadeProgress, 0);
   frame(0, 255, 0);
   present();
   EXPECT_TRUE(Near(shown(100, 100), {0, 255, 0}));
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// "Temporal000" over two 64 x 64 targets: this frame's red and the history's blue, the history
// weighted 7/8 without a clamp, drawn over the whole window (the targets' texels stretched).
TEST_F(ScreenDraw, theTemporalResolveBlendsTheHistoryOverThisFramesSample)
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.get(u"Temporal", nullptr, false));
   ASSERT_TRUE(file);
   Shader *const resolve = file->get(Str8("Temporal000"));
   ASSERT_TRUE(resolve);
   {
      const ScopedSyncLock guard(D.GpuLock);
      ImageRTDesc desc;
      desc.w = desc.h = 64;
      desc.rtClass = IMAGE_RT_SRGB;
      ImageRTPtr current, history;
      current.get(desc);
      history.get(desc);
      for(const auto &[target, color] : {std::pair{current.get(), Color{255, 0, 0, 255}}, {history.get(), Color{0, 0, 255, 255}}})
      {
         Renderer.setTargets(target, nullptr, nullptr, nullptr, nullptr);
         D.setFullViewport();
         D.clearCol(color);
      }
      Renderer.setMainTargets();
      D.setFullViewport();
      D.clear(0, 0, 0, 255);
      const Flt curPixel[4] = {1.0f / 64, 1.0f / 64, 64, 64}, none[4] = {};
      FindShaderParam("TemporalCurPixel")->set(static_cast<CPtr>(curPixel));
      FindShaderParam("TemporalOffset")->set(static_cast<CPtr>(none));
      FindShaderParam("TemporalOffsetStart")->set(static_cast<CPtr>(none));
      FindShaderImage("Img")->set(current.get());
      FindShaderImage("Img1")->set(history.get());
      resolve->drawUV();
      FindShaderImage("Img")->set(nullptr);
      FindShaderImage("Img1")->set(nullptr);
   }
   present();
   const Rgb expected{Mixed(255, 0, 0.125f), 0, Mixed(0, 255, 0.125f)};
   EXPECT_TRUE(Near(shown(100, 100), expected));
   EXPECT_TRUE(Near(shown(5, Fixture::Height - 5), expected));
}

TEST_F(ScreenDraw, aWindowedSizeChangeAndASyncFlipKeepPresenting)
{
   D.mode(256, 192, 0);
   EXPECT_EQ(D.width, 256);
   EXPECT_FALSE(D.resetting);
   for(Int i = 0; i < 3; i++)              // the swapchain follows the window at a frame begin
   {
      frame(200, 100, 50);
      present();
   }
   EXPECT_EQ(Renderer.swapchainColor.w, 256);
   EXPECT_TRUE(Near(shown(250, 186), {200, 100, 50}));
   D.setSync(!D.sync());
   EXPECT_TRUE(D.swapchainRebuild);
   for(Int i = 0; i < 2; i++)
   {
      frame(50, 100, 200);
      present();
   }
   EXPECT_FALSE(D.swapchainRebuild);
   EXPECT_TRUE(Near(shown(250, 186), {50, 100, 200}));
   D.setSync(!D.sync());
   D.mode(Fixture::Width, Fixture::Height, 0); // the suite's window keeps its size for the next case
   EXPECT_EQ(D.width, Fixture::Width);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

std::vector<Byte> PakFile(const char *name)
{
   File f;
   if(!f.read(Str(name))) return {};
   std::vector<Byte> bytes(size_t(f.size()));
   if(!f.get(bytes.data(), Int(bytes.size()))) return {};
   return bytes;
}

::testing::AssertionResult Within(const Rgb &got, const Rgb &want, int units)
{
   if(std::abs(got.r - want.r) <= units && std::abs(got.g - want.g) <= units && std::abs(got.b - want.b) <= units) return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
}

class ColorLUT : public ScreenDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("colour table");
   }
   void TearDown() override
   {
      Fixture::SetScreenProfile(nullptr, 0);
      D.colorManagement = 0;
      ScreenDraw::TearDown();
   }
   static void monitor(const std::vector<Byte> &icc) { ASSERT_TRUE(Fixture::SetScreenProfile(icc.data(), icc.size())); }
};

TEST_F(ColorLUT, noMonitorProfileOrAnIdentityTransformBuildsNoTable)
{
   D.colorManagement = 2;
   D.updateColorLUT();                     // the plain server has no profile
   EXPECT_FALSE(D.colorCorrection);
   EXPECT_EQ(Renderer.main, &Renderer.swapchainColor);
   const std::vector<Byte> srgb = PakFile("Color/sRGB.icc");
   ASSERT_FALSE(srgb.empty());
   monitor(srgb);
   D.colorManagement = 1;                  // sRGB content on an sRGB monitor
   D.updateColorLUT();
   EXPECT_FALSE(D.colorCorrection);
   EXPECT_FALSE(D.colorLUT.vkImage);
   EXPECT_FALSE(Renderer.lutColor.vkImage);
   EXPECT_EQ(Renderer.main, &Renderer.swapchainColor);
}

TEST_F(ColorLUT, displayP3ContentOnAnSRGBMonitorGoesThroughTheTableOnce)
{
   monitor(PakFile("Color/sRGB.icc"));
   D.colorManagement = 2;
   D.updateColorLUT();
   ASSERT_TRUE(D.colorCorrection);
   EXPECT_EQ(D.colorLUT.w, 64);
   EXPECT_EQ(D.colorLUT.d, 64);
   EXPECT_EQ(Renderer.main, &Renderer.lutColor);
   EXPECT_EQ(Renderer.cur[0], &Renderer.lutColor);
   EXPECT_EQ(Renderer.mainDepth, &Renderer.lutDepth);
   const Int builds = D.lutBuilds;
   D.updateColorLUT();                     // the same profile: nothing is built again
   EXPECT_EQ(D.lutBuilds, builds);

   frame(200, 100, 50);
   present();
   // Display P3 (200, 100, 50) in sRGB by the two spaces' primaries: (214.9, 92.6, 30.9).
   EXPECT_TRUE(Within(shown(100, 100), {215, 93, 31}, 3)) << "through the " << ImageTypeName(Renderer.lutColor.hwType) << " intermediate";

   D.colorManagement = 0;                  // off: straight to the swapchain again
   D.updateColorLUT();
   EXPECT_FALSE(D.colorCorrection);
   EXPECT_EQ(Renderer.main, &Renderer.swapchainColor);
   EXPECT_FALSE(Renderer.lutColor.vkImage);
   EXPECT_EQ(Renderer.cur[0], &Renderer.swapchainColor);
   frame(200, 100, 50);
   present();
   EXPECT_TRUE(Near(shown(100, 100), {200, 100, 50}));
}

// A table that maps every grid point to itself gives back what was drawn, whichever space the
// intermediate target holds its values in.
TEST_F(ColorLUT, anIdentityTableShowsTheColoursAsDrawn)
{
   monitor(PakFile("Color/sRGB.icc"));
   D.colorManagement = 2;
   D.updateColorLUT();
   ASSERT_TRUE(D.colorCorrection);
   ASSERT_EQ(Renderer.main, &Renderer.lutColor);
   Image &lut = D.colorLUT;
   ASSERT_TRUE(lut.lock(LOCK_WRITE));
   for(Int z = 0; z < 64; z++)
      for(Int y = 0; y < 64; y++)
         for(Int x = 0; x < 64; x++)
            SetPixelVec4(lut.lockData + z * lut.pitch2 + y * lut.pitch + x * ImageTypeInfos[lut.hwType].bytePP, lut.type, lut.hwType,
                         Vec4(x / 63.0f, y / 63.0f, z / 63.0f, 1));
   lut.unlock();
   const Rgb cases[] = {{200, 100, 50}, {40, 180, 90}, {128, 128, 128}, {10, 250, 5}};
   for(const Rgb &c : cases)
   {
      frame(Byte(c.r), Byte(c.g), Byte(c.b));
      present();
      EXPECT_TRUE(Near(shown(100, 100), c)) << "through the " << ImageTypeName(Renderer.lutColor.hwType) << " intermediate";
   }
}

// The grid's inputs are step / 63 in 16 bits rounded to nearest: 3 / 63 is 3120.71 units.
TEST(ColorLUTGrid, inputsAreRoundedToTheNearestUnit)
{
   const struct { Int step; UShort units; } cases[] = {{0, 0}, {1, 1040}, {3, 3121}, {32, 33288}, {62, 64495}, {63, 65535}};
   for(const auto &c : cases) EXPECT_EQ(ColorLUTInput(c.step), c.units) << c.step;
}

TEST_F(ColorLUT, aMissingTableVariantDropsTheTable)
{
   Shader *const last = Sh.shader ? Sh.shader->find(Str8("ColorLUT1111")) : nullptr;
   ASSERT_TRUE(last);
   last->name = Str8("ColorLUT1111-"); // still sorted last, no longer found
   monitor(PakFile("Color/sRGB.icc"));
   D.colorManagement = 2;
   D.updateColorLUT();
   last->name = Str8("ColorLUT1111");
   EXPECT_FALSE(D.colorCorrection);
   EXPECT_FALSE(D.colorLUT.vkImage);
   EXPECT_EQ(Renderer.main, &Renderer.swapchainColor);
}

} // namespace
} // namespace TG
