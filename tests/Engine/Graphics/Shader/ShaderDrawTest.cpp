// The shader draw functions, on the vertices they write into the immediate-mode vertex buffer.
#include "Graphics/Shader/ShaderFile.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace TG {
namespace {

using Pairs = std::vector<std::array<Flt, 4>>; // position x, y, texture u, v

struct ShaderDraw : GpuTest {
   ImageRT target;
   Shader  shader;
   void SetUp() override
   {
      GpuTest::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr));
      VI.create();
      target.w = 200; target.h = 100;
      Renderer.cur[0] = &target;
      D.viewportActive.rect = Recti{{50, 20}, {150, 70}};
      D.viewportActive.full = false;
   }
   void TearDown() override
   {
      Renderer.cur[0] = nullptr;
      D.viewportActive = Viewport{};
      VI.del();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      GpuTest::TearDown();
   }
   // The last n vertices the buffer was handed, read from its mapping.
   static Pairs Drawn(Int n, Int stride)
   {
      Pairs out;
      const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(VI.offset - n) * stride;
      for(Int i = 0; i < n; i++, v += stride)
      {
         std::array<Flt, 4> f{};
         std::memcpy(f.data(), v, size_t(stride == 8 ? 8 : 16));
         out.push_back(f);
      }
      return out;
   }
};

TEST_F(ShaderDraw, fullScreenTriangles)
{
   shader.draw();
   EXPECT_EQ(VI.flags, VI_STRIP);
   EXPECT_EQ(Drawn(3, 8), (Pairs{{-1, 1, 0, 0}, {3, 1, 0, 0}, {-1, -3, 0, 0}}));

   shader.drawUV();                        // partial viewport: the visible part maps onto its pixels
   EXPECT_EQ(VI.stride, 16);
   EXPECT_EQ(Drawn(3, 16), (Pairs{{-1, 1, 0.25f, 0.2f}, {3, 1, 1.25f, 0.2f}, {-1, -3, 0.25f, 1.2f}}));
   D.viewportActive.full = true;
   shader.drawUV();
   EXPECT_EQ(Drawn(3, 16), (Pairs{{-1, 1, 0, 0}, {3, 1, 2, 0}, {-1, -3, 0, 2}}));
}

TEST_F(ShaderDraw, rectanglesMirrorSkipOrCoverTheViewport)
{
   shader.drawRect(Recti{{100, 20}, {150, 45}});
   const Pairs plain = {{0, 1, 0.5f, 0.2f}, {1, 1, 0.75f, 0.2f}, {0, 0, 0.5f, 0.45f}, {1, 0, 0.75f, 0.45f}};
   EXPECT_EQ(Drawn(4, 16), plain);

   shader.drawRect(Recti{{150, 20}, {100, 45}}); // x reversed: clip x swapped, texture coordinates kept
   EXPECT_EQ(Drawn(4, 16), (Pairs{{1, 1, 0.5f, 0.2f}, {0, 1, 0.75f, 0.2f}, {1, 0, 0.5f, 0.45f}, {0, 0, 0.75f, 0.45f}}));

   const Int before = VI.offset;
   shader.drawRect(Recti{{0, 20}, {49, 70}});   // wholly left of the viewport
   EXPECT_EQ(VI.offset, before);

   shader.drawRect(Recti{{0, 0}, {200, 100}});  // covers it: the drawUV triangle
   EXPECT_EQ(VI.offset, before + 3);
   EXPECT_EQ(Drawn(3, 16)[1], (std::array<Flt, 4>{3, 1, 1.25f, 0.2f}));
}

} // namespace
} // namespace TG
