// Panel images drawn on a real display under the test display: the vertices and the index list
// each draw hands the GPU, the sampler it draws with, and what the window shows, with the
// validation layer watching. The panel comes from a "PIMG" file of the GUI data writer.
#include "Gui/PanelImage.h"

#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "GuiData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace TG {
namespace {

using Fixture::Near;
using Fixture::Rgb;
namespace Gd = GuiData;
using Floats = std::vector<Flt>;

// The nine cells' colours, row by row from the top. Channels of 0 and 255 show as they are; the
// last cell's 128 is a linear 128 / 255 that the sRGB back buffer shows encoded:
// 1.055 x 0.50196^(1 / 2.4) - 0.055 = 0.7353, 188 of 255.
constexpr Rgb CellColors[3][3] = {
   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
   {{255, 255, 0}, {0, 0, 0}, {255, 0, 255}},
   {{0, 255, 255}, {255, 255, 255}, {255, 128, 0}},
};
constexpr Rgb LastCellShown{255, 188, 0};
// 12 x 12 pixels, 4 x 4 per cell, so that linear filtering leaves each cell's middle pure.
std::array<std::uint8_t, 4> Cells(int x, int y)
{
   const Rgb &c = CellColors[y / 4][x / 4];
   return {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255};
}

// An "IMG" stream whose header says a sampled 2D texture: the display's device loads it into one.
Gd::Bytes TextureStream(const int mips)
{
   Gd::Bytes b = Gd::Image(12, 12, Cells, mips);
   if(b.size() > 18) b[18] = IMAGE_2D;    // "IMG", 0, then version, w, h, d, type and the mode byte
   return b;
}

Gd::PanelImageFields Fields(bool uniform)
{
   Gd::PanelImageFields p;
   p.uniformColumns = uniform;
   p.borders = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
   p.top = p.bottom = 0.2f;
   p.texColumns = {1 / 3.0f, 2 / 3.0f, 1 / 3.0f, 2 / 3.0f, 1 / 3.0f, 2 / 3.0f};
   p.texTop = 1 / 3.0f;
   p.texBottom = 2 / 3.0f;
   p.minSize = {0.6f, 0.6f};
   p.extendSize = {0.1f, 0.1f};
   return p;
}

// What one indexed draw was given: the index buffer, the count, the first vertex, the vertices
// (four floats each) as they were in VI's mapping, and the 2D sampler in its slot.
struct IndexedDraw { VkBuffer indices; uint32_t count; int32_t vertexOffset; std::vector<Floats> vertices; VkSampler sampler; };

struct DrawRecorder {
   static inline std::vector<IndexedDraw> draws;
   static inline VkBuffer bound = VK_NULL_HANDLE;
   static inline Int vertices = 0;

   explicit DrawRecorder(Int vertexCount) : _bind(vkCmdBindIndexBuffer), _draw(vkCmdDrawIndexed)
   {
      draws.clear();
      bound = VK_NULL_HANDLE;
      vertices = vertexCount;
      RealBind() = _bind;
      RealDraw() = _draw;
      vkCmdBindIndexBuffer = &Bind;
      vkCmdDrawIndexed = &Draw;
   }
  ~DrawRecorder() { vkCmdBindIndexBuffer = _bind; vkCmdDrawIndexed = _draw; }
   DrawRecorder(const DrawRecorder &) = delete;
   DrawRecorder &operator=(const DrawRecorder &) = delete;

private:
   static PFN_vkCmdBindIndexBuffer &RealBind() { static PFN_vkCmdBindIndexBuffer f = nullptr; return f; }
   static PFN_vkCmdDrawIndexed &RealDraw() { static PFN_vkCmdDrawIndexed f = nullptr; return f; }
   static void VKAPI_CALL Bind(VkCommandBuffer c, VkBuffer b, VkDeviceSize offset, VkIndexType type) { bound = b; RealBind()(c, b, offset, type); }
   static void VKAPI_CALL Draw(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, int32_t vertexOffset, uint32_t firstInstance)
   {
      IndexedDraw d{bound, count, vertexOffset, {}, VkBuiltinSamplers[2]};
      const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(vertexOffset) * VI.stride;
      for(Int i = 0; i < vertices; i++, v += VI.stride)
      {
         Floats f(4);
         std::memcpy(f.data(), v, 16);
         d.vertices.push_back(f);
      }
      draws.push_back(d);
      RealDraw()(c, count, instances, first, vertexOffset, firstInstance);
   }
   PFN_vkCmdBindIndexBuffer _bind;
   PFN_vkCmdDrawIndexed _draw;
};

class PanelImageDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();                    // the colour table the 2D colours go through, as the process start fills it
      StartWindow("panel images");
   }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(file.load("Main"));
      VIDefaultTexColTechnique = file.find("Draw2DTexC");
      ASSERT_TRUE(VIDefaultTexColTechnique);
      const Flt coords[4] = {1, 1, 0, 0};  // clip space straight through: positions in -1..1, y up
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(coords));
   }
   void TearDown() override
   {
      for(PanelImage *p : {&panel, &vertical}) p->del();
      VIDefaultTexColTechnique = nullptr;
      VkOomInjectCountdown = 0;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   void load(PanelImage &p, bool uniform, int mips = 1)
   {
      const Gd::Bytes bytes = Gd::PanelImage(1, Fields(uniform), TextureStream(mips));
      File f(bytes.data(), Long(bytes.size()));
      const ScopedSyncLock guard(D.GpuLock);
      ASSERT_TRUE(p.load(f));
      ASSERT_EQ(p.image.mode, IMAGE_2D);
   }
   Rgb at(Flt x, Flt y) { return shown(Int((x + 1) / 2 * Fixture::Width), Int((1 - y) / 2 * Fixture::Height)); }

   ShaderFile file;
   PanelImage panel, vertical;
};

const Rect Large{{-0.9f, 0.1f}, {-0.1f, 0.9f}};

TEST_F(PanelImageDraw, theVariantLayoutWritesTwentyVerticesRowByRow)
{
   load(panel, false);
   DrawRecorder recorder(20);
   {
      const ScopedSyncLock guard(D.GpuLock);
      panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
   }
   ASSERT_EQ(recorder.draws.size(), 1u);
   const IndexedDraw &d = recorder.draws[0];
   EXPECT_EQ(d.indices, IndBufNinePatchVariant.gpu()->buffer);
   EXPECT_EQ(d.count, 54u);
   // x lines -0.9, -0.7, -0.3, -0.1 and y lines 0.9, 0.7, 0.3, 0.1; thirds in the texture
   const Flt t = 1 / 3.0f, T = 2 / 3.0f;
   const Floats want[20] = {
      {-0.9f, 0.9f, 0, 0}, {-0.7f, 0.9f, t, 0}, {-0.3f, 0.9f, T, 0}, {-0.1f, 0.9f, 1, 0},
      {-0.9f, 0.7f, 0, t}, {-0.7f, 0.7f, t, t}, {-0.3f, 0.7f, T, t}, {-0.1f, 0.7f, 1, t},
      {-0.7f, 0.7f, t, t}, {-0.3f, 0.7f, T, t},
      {-0.9f, 0.3f, 0, T}, {-0.7f, 0.3f, t, T}, {-0.3f, 0.3f, T, T}, {-0.1f, 0.3f, 1, T},
      {-0.7f, 0.3f, t, T}, {-0.3f, 0.3f, T, T},
      {-0.9f, 0.1f, 0, 1}, {-0.7f, 0.1f, t, 1}, {-0.3f, 0.1f, T, 1}, {-0.1f, 0.1f, 1, 1},
   };
   for(Int i = 0; i < 20; i++)
      for(Int k = 0; k < 4; k++) EXPECT_NEAR(d.vertices[size_t(i)][size_t(k)], want[i][size_t(k)], 1e-6) << "vertex " << i << " float " << k;
   EXPECT_EQ(VI.type, 0);                  // ended
}

TEST_F(PanelImageDraw, rowsWithColumnsOfTheirOwnAndPartialImages)
{
   load(panel, false);
   panel.leftMiddle = 0.1f;  panel.texLeftMiddle = 0.25f;
   panel.rightBottom = 0.3f; panel.texRightBottom = 0.5f;
   panel.image.partial = true;             // as if 12 x 12 were stored in 16 x 16
   panel.image.partialScale[0] = panel.image.partialScale[1] = 0.75f;
   DrawRecorder recorder(20);
   {
      const ScopedSyncLock guard(D.GpuLock);
      panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
   }
   panel.image.partial = false;
   ASSERT_EQ(recorder.draws.size(), 1u);
   const std::vector<Floats> &v = recorder.draws[0].vertices;
   const struct { Int vertex; Flt x, y, u, v; } rows[] = {
      {8, -0.8f, 0.7f, 0.25f * 0.75f, 0.25f},    // the middle row's own inner left line
      {11, -0.8f, 0.3f, 0.25f * 0.75f, 0.5f},
      {15, -0.4f, 0.3f, 0.5f * 0.75f, 0.5f},     // the bottom row's own inner right line
      {18, -0.4f, 0.1f, 0.5f * 0.75f, 0.75f},
      {19, -0.1f, 0.1f, 0.75f, 0.75f},
      {5, -0.7f, 0.7f, 0.25f, 0.25f},            // the top row keeps its own
   };
   for(const auto &r : rows)
   {
      EXPECT_NEAR(v[size_t(r.vertex)][0], r.x, 1e-6) << r.vertex;
      EXPECT_NEAR(v[size_t(r.vertex)][1], r.y, 1e-6) << r.vertex;
      EXPECT_NEAR(v[size_t(r.vertex)][2], r.u, 1e-6) << r.vertex;
      EXPECT_NEAR(v[size_t(r.vertex)][3], r.v, 1e-6) << r.vertex;
   }
}

TEST_F(PanelImageDraw, uniformColumnsDrawTheSixteenVertexGridTurnedOrNot)
{
   load(panel, true);
   DrawRecorder recorder(16);
   {
      const ScopedSyncLock guard(D.GpuLock);
      panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
      panel.drawVertical(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
   }
   ASSERT_EQ(recorder.draws.size(), 2u);
   const Flt xs[4] = {-0.9f, -0.7f, -0.3f, -0.1f}, ys[4] = {0.9f, 0.7f, 0.3f, 0.1f}, uv[4] = {0, 1 / 3.0f, 2 / 3.0f, 1};
   const Flt ups[4] = {0.1f, 0.3f, 0.7f, 0.9f}; // drawVertical's column lines run up from r's bottom
   for(const IndexedDraw &d : recorder.draws)
   {
      EXPECT_EQ(d.indices, IndBufNinePatch.gpu()->buffer);
      EXPECT_EQ(d.count, 54u);
   }
   for(Int row = 0; row < 4; row++)
      for(Int col = 0; col < 4; col++)
      {
         SCOPED_TRACE(testing::Message() << "row " << row << " column " << col);
         const Floats &f = recorder.draws[0].vertices[size_t(row * 4 + col)];
         EXPECT_NEAR(f[0], xs[col], 1e-6); EXPECT_NEAR(f[1], ys[row], 1e-6);
         EXPECT_NEAR(f[2], uv[col], 1e-6); EXPECT_NEAR(f[3], uv[row], 1e-6);
         // turned: the top row along the left side (x from the left), the left column along the bottom
         const Floats &g = recorder.draws[1].vertices[size_t(row * 4 + col)];
         EXPECT_NEAR(g[0], xs[row], 1e-6); EXPECT_NEAR(g[1], ups[col], 1e-6);
         EXPECT_NEAR(g[2], uv[col], 1e-6); EXPECT_NEAR(g[3], uv[row], 1e-6);
      }
}

TEST_F(PanelImageDraw, mipMappedImagesDrawWithTheMipMappedSamplerUntilTheBatchEnds)
{
   load(panel, true, 2);
   ASSERT_EQ(panel.image.mips, 2);
   load(vertical, true, 1);
   ASSERT_TRUE(SamplerAnisoClamp.sampler && SamplerLinearClamp.sampler);
   ASSERT_NE(SamplerAnisoClamp.sampler, SamplerLinearClamp.sampler);
   DrawRecorder recorder(16);
   {
      const ScopedSyncLock guard(D.GpuLock);
      panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
      EXPECT_EQ(VkBuiltinSamplers[2], SamplerLinearClamp.sampler); // restored by end
      vertical.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
   }
   ASSERT_EQ(recorder.draws.size(), 2u);
   EXPECT_EQ(recorder.draws[0].sampler, SamplerAnisoClamp.sampler);
   EXPECT_EQ(recorder.draws[1].sampler, SamplerLinearClamp.sampler);
   EXPECT_EQ(VI.userFlags, 0);
}

TEST_F(PanelImageDraw, aFailedReservationDrawsNothingAndRestoresTheState)
{
   load(panel, false, 2);
   DrawRecorder recorder(20);
   {
      const ScopedSyncLock guard(D.GpuLock);
      VI.unlock();
      VI.offset = VI.byteOffset = 0;       // the next reservation starts the ring again, in a new buffer
      VkOomInjectCountdown = 1;            // whose allocation fails
      panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Large);
      VkOomInjectCountdown = 0;
   }
   EXPECT_TRUE(recorder.draws.empty());
   EXPECT_EQ(VI.type, 0);
   EXPECT_EQ(VI.pending, 0);
   EXPECT_EQ(VI.userFlags, 0);
   EXPECT_EQ(VkBuiltinSamplers[2], SamplerLinearClamp.sampler);
}

// Four panels on a black frame: a large one, one narrower than minSize (s = 0.5), one turned a
// quarter and one reaching extendSize beyond its rectangle; read back at the cells' middles.
TEST_F(PanelImageDraw, theWindowShowsCornersKeptScaledTurnedAndReachingOut)
{
   load(panel, false);
   load(vertical, true);
   const Rect narrow{{0.1f, 0.1f}, {0.4f, 0.9f}}, turned{{-0.9f, -0.9f}, {-0.1f, -0.1f}}, reaching{{0.2f, -0.8f}, {0.8f, -0.2f}};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      const Color white{255, 255, 255, 255}, none{0, 0, 0, 0};
      panel.draw(white, none, Large);
      panel.draw(white, none, narrow);
      vertical.drawVertical(white, none, turned);
      panel.extend = true;
      panel.draw(white, none, reaching);
      panel.extend = false;
   }
   present();
   struct Sample { const char *what; Flt x, y; Int row, col; };
   const Sample samples[] = {
      // large: lines x -0.9, -0.7, -0.3, -0.1 and y 0.9, 0.7, 0.3, 0.1
      {"large top left", -0.8f, 0.8f, 0, 0}, {"large top", -0.5f, 0.8f, 0, 1}, {"large top right", -0.2f, 0.8f, 0, 2},
      {"large left", -0.8f, 0.5f, 1, 0}, {"large centre", -0.5f, 0.5f, 1, 1}, {"large right", -0.2f, 0.5f, 1, 2},
      {"large bottom left", -0.8f, 0.2f, 2, 0}, {"large bottom", -0.5f, 0.2f, 2, 1}, {"large bottom right", -0.2f, 0.2f, 2, 2},
      {"large corner, near its inner edge", -0.74f, 0.74f, 0, 0},
      // narrow: borders halved, lines x 0.1, 0.2, 0.3, 0.4 and y 0.9, 0.8, 0.2, 0.1
      {"narrow top left", 0.15f, 0.85f, 0, 0}, {"narrow top", 0.25f, 0.85f, 0, 1}, {"narrow top right", 0.35f, 0.85f, 0, 2},
      {"narrow left", 0.15f, 0.5f, 1, 0}, {"narrow bottom right", 0.35f, 0.15f, 2, 2},
      // turned: the top row along the left side, the left column along the bottom
      {"turned top left", -0.8f, -0.8f, 0, 0}, {"turned top right", -0.8f, -0.2f, 0, 2}, {"turned bottom left", -0.2f, -0.8f, 2, 0},
      {"turned bottom right", -0.2f, -0.2f, 2, 2}, {"turned left", -0.5f, -0.8f, 1, 0}, {"turned top", -0.8f, -0.5f, 0, 1},
      // reaching: lines x 0.1, 0.4, 0.6, 0.9 and y -0.1, -0.4, -0.6, -0.9
      {"reaching top left", 0.25f, -0.25f, 0, 0}, {"reaching left, outside the rectangle", 0.15f, -0.5f, 1, 0},
      {"reaching bottom right, outside", 0.85f, -0.85f, 2, 2}, {"reaching top, outside", 0.5f, -0.15f, 0, 1},
   };
   for(const Sample &s : samples)
      EXPECT_TRUE(Near(at(s.x, s.y), s.row == 2 && s.col == 2 ? LastCellShown : CellColors[s.row][s.col])) << s.what;
   EXPECT_TRUE(Near(at(0.05f, -0.5f), {0, 0, 0})) << "beyond the reach";
   EXPECT_TRUE(Near(at(0.45f, 0.5f), {0, 0, 0})) << "right of the narrow one";
}

} // namespace
} // namespace TG
