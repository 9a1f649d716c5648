// The shader draw functions, on what they hand the immediate-mode vertex buffer.
#include "Graphics/Shader/ShaderFile.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

using Pairs = std::vector<std::array<Flt, 4>>; // position x, y, texture u, v

Pairs Drawn()
{
   Pairs out;
   for(const VIVertex &v : VI.vertices) out.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y});
   return out;
}

struct ShaderDraw : testing::Test {
   ImageRT target;
   Shader  shader;
   void SetUp() override
   {
      target.w = 200; target.h = 100;
      Renderer.cur[0] = &target;
      D.viewportActive.rect = Recti{{50, 20}, {150, 70}};
      D.viewportActive.full = false;
      VI = VIClass{};
   }
   void TearDown() override { Renderer.cur[0] = nullptr; D.viewportActive = Viewport{}; }
};

TEST_F(ShaderDraw, fullScreenTriangles)
{
   shader.draw();
   EXPECT_EQ(VI.shaderUsed, &shader);
   EXPECT_EQ(VI.type, 1);
   EXPECT_EQ(VI.flags, 2);
   EXPECT_EQ(Drawn(), (Pairs{{-1, 1, 0, 0}, {3, 1, 0, 0}, {-1, -3, 0, 0}}));
   EXPECT_EQ(VI.ends, 1);

   shader.drawUV();                        // partial viewport: the visible part maps onto its pixels
   EXPECT_EQ(VI.type, 3);
   EXPECT_EQ(Drawn(), (Pairs{{-1, 1, 0.25f, 0.2f}, {3, 1, 1.25f, 0.2f}, {-1, -3, 0.25f, 1.2f}}));
   D.viewportActive.full = true;
   shader.drawUV();
   EXPECT_EQ(Drawn(), (Pairs{{-1, 1, 0, 0}, {3, 1, 2, 0}, {-1, -3, 0, 2}}));
}

TEST_F(ShaderDraw, rectanglesMirrorSkipOrCoverTheViewport)
{
   shader.drawRect(Recti{{100, 20}, {150, 45}});
   const Pairs plain = {{0, 1, 0.5f, 0.2f}, {1, 1, 0.75f, 0.2f}, {0, 0, 0.5f, 0.45f}, {1, 0, 0.75f, 0.45f}};
   EXPECT_EQ(Drawn(), plain);

   shader.drawRect(Recti{{150, 20}, {100, 45}}); // x reversed: clip x swapped, texture coordinates kept
   EXPECT_EQ(Drawn(), (Pairs{{1, 1, 0.5f, 0.2f}, {0, 1, 0.75f, 0.2f}, {1, 0, 0.5f, 0.45f}, {0, 0, 0.75f, 0.45f}}));

   VI = VIClass{};
   shader.drawRect(Recti{{0, 20}, {49, 70}});   // wholly left of the viewport
   EXPECT_EQ(VI.ends, 0);

   shader.drawRect(Recti{{0, 0}, {200, 100}});  // covers it: the drawUV triangle
   EXPECT_EQ(VI.vertices.size(), 3u);
   EXPECT_EQ(Drawn()[1], (std::array<Flt, 4>{3, 1, 1.25f, 0.2f}));
}

} // namespace
} // namespace TG
