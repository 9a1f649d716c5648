// Display creation with the build's Bin/Engine.pak, and 2D drawing through its compiled "Main" into
// a target of the pool, read back from the device with the validation layer watching.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Renderer/Viewport.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"

#include "EngineDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace TG {
namespace {

struct Rgba { int r, g, b, a; };

class MainDraw : public Fixture::EngineDisplay {
protected:
   void SetUp() override
   {
      EngineDisplay::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(D.create());
   }
   void TearDown() override
   {
      target = nullptr;
      for(ImageRT *&t : Renderer.cur) t = nullptr;
      image.del();
      EngineDisplay::TearDown();
   }

   // A 256 x 256 target of the pool made current and cleared to black through the flat technique.
   void drawInto()
   {
      ImageRTDesc desc;
      desc.w = desc.h = 256;
      desc.rtClass = IMAGE_RT_RGBA;
      ASSERT_TRUE(target.find(desc));
      Renderer.setTargets(target.get(), nullptr, nullptr, nullptr, nullptr);
      D.setFullViewport();
      const Flt hx = D.screenRect[2], hy = D.screenRect[3];
      Rect{{-hx, -hy}, {hx, hy}}.draw(Vec4(0, 0, 0, 1));
   }
   // Pixels of the target as screen units: its full viewport spans the screen rectangle.
   static Rect screenOf(Flt x0, Flt y0, Flt x1, Flt y1)
   {
      const Flt hx = D.screenRect[2], hy = D.screenRect[3];
      return Rect{{-hx + 2 * hx * x0 / 256, hy - 2 * hy * y1 / 256}, {-hx + 2 * hx * x1 / 256, hy - 2 * hy * y0 / 256}};
   }
   Rgba at(Int x, Int y)                   // row 0 at the top
   {
      const Byte *const p = target->lockData + y * target->pitch + x * 4;
      const Bool bgra = target->hwType == IMAGE_B8G8R8A8 || target->hwType == IMAGE_B8G8R8A8_SRGB;
      return bgra ? Rgba{p[2], p[1], p[0], p[3]} : Rgba{p[0], p[1], p[2], p[3]};
   }
   static ::testing::AssertionResult Near(const Rgba &got, const Rgba &want, int tolerance)
   {
      if(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance)
         return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
   }

   ImageRTPtr target;
   Image      image;
};

TEST_F(MainDraw, creationChecksTheSharedBuffersAndBindsOneObjectMatrix)
{
   // The sizes were checked against the parameters the view matrices are written through.
   EXPECT_EQ(ViewMatrixParams.current, FindShaderParam("ViewMatrix"));
   EXPECT_EQ(ViewMatrixParams.previous, FindShaderParam("ViewMatrixPrev"));
   EXPECT_EQ(DisplayStates[0].matrixCount, 1);
   for(CChar8 *name : {"ObjMatrix", "ObjMatrixPrev"})
   {
      const ShaderBuffer &b = *FindShaderBuffer(name);
      EXPECT_EQ(b.size, 12288) << name;
      EXPECT_EQ(b.gpuSize, 48) << name;
      EXPECT_EQ(VkSlotTable.buffers[b.bindSlot].range, 48u) << name;
   }
   // The current and previous views went into the first entries.
   const struct { const ShaderParam *param; const ViewMatrix3x4 &view; } views[] = {
      {ViewMatrixParams.current, ViewMatrixCur}, {ViewMatrixParams.previous, ViewMatrixPrev}};
   for(const auto &v : views)
   {
      ASSERT_TRUE(v.param && v.param->data);
      EXPECT_EQ(std::memcmp(v.param->data, v.view.row, sizeof(v.view.row)), 0);
   }
   // The immediate-mode buffer's types draw with the pak's techniques.
   EXPECT_EQ(VIDefaultTechniques[VI_2D_FLAT], Sh.Draw2D);
   EXPECT_EQ(VIDefaultTechniques[VI_2D_TEX], Sh.Draw2DTex);
   EXPECT_EQ(VIDefaultTechniques[VI_2D_TEX_COL], Sh.Draw2DTexCol);
   EXPECT_NE(Sh.Draw2DTex, nullptr);
}

TEST_F(MainDraw, aTwoByTwoImageDrawnAt64ShowsItsFourColoursWithVZeroAtTheTop)
{
   ASSERT_TRUE(image.create(2, 2, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
   ASSERT_TRUE(image.lock(LOCK_WRITE));
   const Byte texels[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}},    // memory row 0: the image's top
                                 {{0, 0, 255, 255}, {255, 255, 255, 255}}};
   for(Int y = 0; y < 2; y++) std::memcpy(image.lockData + y * image.pitch, texels[y], 8);
   image.unlock();
   {
      const ScopedSyncLock guard(D.GpuLock);
      drawInto();
      DrawImage(image, screenOf(32, 32, 96, 96));
   }
   endFrame();
   ASSERT_TRUE(target->lock(LOCK_READ));
   // Quadrant centres: linear filtering between two texels leaves them a few steps off.
   EXPECT_TRUE(Near(at(48, 48), {255, 0, 0, 255}, 8)) << "top left";
   EXPECT_TRUE(Near(at(80, 48), {0, 255, 0, 255}, 8)) << "top right";
   EXPECT_TRUE(Near(at(48, 80), {0, 0, 255, 255}, 8)) << "bottom left";
   EXPECT_TRUE(Near(at(80, 80), {255, 255, 255, 255}, 8)) << "bottom right";
   const Int outside[][2] = {{31, 48}, {96, 48}, {48, 31}, {48, 96}, {200, 200}};
   for(const auto &[x, y] : outside)
      EXPECT_TRUE(Near(at(x, y), {0, 0, 0, 255}, 0)) << x << ", " << y << " lies outside the 64 x 64 square";
   target->unlock();
}

} // namespace
} // namespace TG
