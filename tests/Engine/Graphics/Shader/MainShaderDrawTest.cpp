// The compiled "Main" drawing: the 2D techniques the immediate-mode buffer takes by default, on a
// real display under the test display, their pixels read back from the X server with the
// validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/PipelineLayer.h"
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

} // namespace
} // namespace TG
