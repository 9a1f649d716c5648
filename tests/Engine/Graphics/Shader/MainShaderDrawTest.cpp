// The compiled "Main" drawing: the 2D techniques the immediate-mode buffer takes by default, on a
// real display under the test display, their pixels read back from the X server with the
// validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

using Fixture::Near;

class MainShaderDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite() { StartWindow("main shaders"); }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));   // the engine pak the build packed
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(file.load("Main"));
      // Clip space straight through: positions below are in -1..1.
      const Flt coords[4] = {1, 1, 0, 0};
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(coords));
   }
   void TearDown() override
   {
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }

   ShaderFile file;
};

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

// Vertex colours are bytes like Color[0]: decoded from sRGB while the colour space says so, a
// premultiplied one (mode 2) through its straight colour, its rgb / a not clamped. Each quad covers
// the frame, cleared black, so the window shows the quad's blend over black.
TEST_F(MainShaderDraw, draw2DColDecodesItsVertexColoursByTheColourSpaceAndTheBlendClass)
{
   ASSERT_TRUE(BlendClassParam.used) << "the display's link finds the blend class in the pak's \"Main\"";
   VIDefaultTechniques[VI_2D_COL] = file.find("Draw2DCol");
   ASSERT_TRUE(VIDefaultTechniques[VI_2D_COL]);
   struct Case { Byte color[4]; AlphaMode mode; Bool srgb; Fixture::Rgb shown; const char *what; };
   const Case cases[] = {
      {{200, 100, 50, 255}, ALPHA_BLEND,   true,  {200, 100, 50}, "opaque: the bytes as given"},
      {{200, 100, 50, 255}, ALPHA_BLEND,   false, {229, 168, 122}, "a linear colour space: the bytes pass as they are"},
      {{200, 100, 50, 128}, ALPHA_BLEND,   true,  {147, 72, 34},  "straight alpha: decoded as it is"},
      {{100, 50, 25, 128},  ALPHA_PREMULT, true,  {146, 71, 34},  "premultiplied: the same colour"},
      {{100, 50, 25, 128},  ALPHA_PREMULT, false, {168, 122, 88}, "premultiplied in a linear colour space"},
      {{100, 50, 25, 64},   ALPHA_PREMULT, true,  {218, 106, 50}, "premultiplied brighter than its alpha: not clamped"},
      {{60, 30, 15, 0},     ALPHA_PREMULT, true,  {60, 30, 15},   "additive, alpha 0: decoded as it is"},
   };
   const AlphaMode before = DisplayStates[0].alphaMode();
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      {
         const ScopedSyncLock guard(D.GpuLock);
         D.setFullViewport();
         D.clear(0, 0, 0, 255);
         D.setColorSpace(c.srgb);
         SetAlphaMode(c.mode);
         VI.setType(VI_2D_COL, VI_STRIP);
         Byte *const v = VI.addVtx(4);
         ASSERT_NE(v, nullptr);
         const Flt corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
         for(Int i = 0; i < 4; i++)
         {
            std::memcpy(v + i * VI.stride, corners[i], 8);
            std::memcpy(v + i * VI.stride + 8, c.color, 4);
         }
         VI.end();
         SetAlphaMode(before);
         D.setColorSpace(true);
      }
      present();
      EXPECT_TRUE(Near(shown(160, 120), c.shown));
   }
}

} // namespace
} // namespace TG
