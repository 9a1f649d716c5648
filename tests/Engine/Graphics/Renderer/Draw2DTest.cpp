// The 2D drawing functions on the vertices they hand VI, and the rectangle utilities.
#include "Graphics/Renderer/Draw2D.h"

#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace TG {
namespace {

using Floats = std::vector<Flt>;

// Fixture that lets the 2D drawing functions run on a test device and checks them from the CPU
// side: vertices are read back from the mapped buffer behind VI, tints from the shader buffer that
// the two colour parameters write into. No pixels are looked at.
struct Draw2D : GpuTest {
   Image image{};
   ShaderBuffer *colors = nullptr;

   void SetUp() override
   {
      GpuTest::SetUp();
      // A fatal assertion in the base SetUp returns from that function alone, so without this
      // check the setup would go on without a usable device.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr));
      InitVtxInd();                        // VI and the shared grid index buffer
      image.partial = true;                // a 3 x 3 image stored in 4 x 4
      image.partialScale[0] = image.partialScale[1] = 0.75f;
      colors = ShaderBuffers.lockedGet("Draw2DColors");
      // Room for two four-float colours: Color[0] in bytes 0 to 15, Color[1] in bytes 16 to 31.
      colors->create(32);
      constant("Color[0]", 0);
      constant("Color[1]", 16);
   }
   // Runs in reverse dependency order: the parameters hold pointers into the shader buffers and go
   // first, and whatever needs the device goes before the device is released.
   void TearDown() override
   {
      // The shadow test points this at an Image on its own stack, which is gone by now.
      GUI.imageShadow = nullptr;
      ShaderParams.del();
      ShaderBuffers.del();
      ShutVtxInd();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      GpuTest::TearDown();
   }
   // Points a named parameter at 16 bytes of the shared buffer, so a tint set through it lands in
   // colors->data and raises colors->changed, the two things the tests look at.
   void constant(CChar8 *name, Int at)
   {
      ShaderParam &p = *ShaderParams.lockedGet(name);
      p.data = colors->data + at;
      p.changed = &colors->changed;
      p.gpuSize = p.cpuSize = 16;
      p.translation.setNum(1);
      p.translation[0] = ShaderParam::Translation{0, 0, 16};
      ShaderParam::optimizeTranslation(p.translation, p.optimizedTranslation);
   }
   Floats color(Int i)const { const Flt *f = reinterpret_cast<const Flt *>(colors->data + 16 * i); return {f[0], f[1], f[2], f[3]}; }
   // The last n vertices handed to the buffer, the floats of each (the packed colour as one more).
   static std::vector<Floats> drawn(Int n, Int floats) { return drawnFrom(VI.offset - n, n, floats); }
   // A grid drawn without a technique stays where it was written: from the first whole vertex after before.
   static std::vector<Floats> gridAfter(Int before, Int floats) { return drawnFrom((before + VI.stride - 1) / VI.stride, 16, floats); }
   // Reads n vertices starting at vertex number first, counted in the current VI.stride. VI must
   // therefore still have the stride of the type that was drawn, or the reads land between
   // vertices.
   static std::vector<Floats> drawnFrom(Int first, Int n, Int floats)
   {
      std::vector<Floats> out;
      const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(first) * VI.stride;
      for(Int i = 0; i < n; i++, v += VI.stride)
      {
         Floats f(static_cast<size_t>(floats));
         // The bits are copied unchanged, so a packed colour survives in a float slot and can be
         // copied back out as a Color.
         std::memcpy(f.data(), v, size_t(floats) * 4);
         out.push_back(f);
      }
      return out;
   }
   static Int strideOf(Int type) { VI.setType(type, 0); const Int s = VI.stride; VI.end(); return s; }
};

// Two wide and one high, with y pointing up: the top edge is max.y = 0.5.
const Rect Box{{-1, -0.5f}, {1, 0.5f}};

TEST_F(Draw2D, quadsRunTopLeftTopRightBottomLeftBottomRightWithTheUsedFractions)
{
   const Int stride = strideOf(VI_2D_TEX);
   using Quad = std::vector<Floats>;
   // The draw member is a plain function pointer, so the lambdas in the table can't capture
   // anything.
   struct Case { CChar8 *name; void (*draw)(const Image &); Quad uv; };
   const Rect part{{0.25f, 0}, {0.5f, 1}};
   static const Rect *partRect = &part;
   // Fractions of the used part are scaled by 0.75: a part from 0.25 to 0.5 becomes 0.1875 to
   // 0.375. The rotated image is turned a quarter counter-clockwise, so the box's top left corner
   // shows the image's top right, (0.75, 0).
   const Case cases[] = {
      {"DrawImage", [](const Image &i) { DrawImage(i, Box); }, {{0, 0}, {0.75f, 0}, {0, 0.75f}, {0.75f, 0.75f}}},
      {"DrawImageColor", [](const Image &i) { DrawImageColor(i, Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Box); }, {{0, 0}, {0.75f, 0}, {0, 0.75f}, {0.75f, 0.75f}}},
      {"DrawImageRotatedColor", [](const Image &i) { DrawImageRotatedColor(i, Color{255, 255, 255, 255}, Box); }, {{0.75f, 0}, {0.75f, 0.75f}, {0, 0}, {0, 0.75f}}},
      {"DrawImagePartUntinted", [](const Image &i) { DrawImagePartUntinted(i, Box, *partRect); }, {{0.1875f, 0}, {0.375f, 0}, {0.1875f, 0.75f}, {0.375f, 0.75f}}},
      {"DrawImagePart", [](const Image &i) { DrawImagePart(i, Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Box, *partRect); }, {{0.1875f, 0}, {0.375f, 0}, {0.1875f, 0.75f}, {0.375f, 0.75f}}},
   };
   const Floats corners[4] = {{-1, 0.5f}, {1, 0.5f}, {-1, -0.5f}, {1, -0.5f}};
   for(const Case &c : cases)
   {
      c.draw(image);
      EXPECT_EQ(VI.stride, stride) << c.name;
      const std::vector<Floats> v = drawn(4, 4);
      for(Int i = 0; i < 4; i++)
         EXPECT_EQ(v[i], (Floats{corners[i][0], corners[i][1], c.uv[i][0], c.uv[i][1]})) << c.name << " vertex " << i;
      EXPECT_EQ(VI.image, &image) << c.name;
      EXPECT_EQ(VI.type, 0) << c.name;     // ended
   }
}

TEST_F(Draw2D, theTintsAreTheColourTableValues)
{
   DrawImageColor(image, Color{255, 0, 128, 51}, Color{0, 0, 0, 255}, Box);
   // Channels convert independently, so the expected blue and alpha are taken from colours with
   // the other channels at zero.
   EXPECT_EQ(color(0), (Floats{1, 0, ColorToVec4(Color{0, 0, 128, 0}).z, ColorToVec4(Color{0, 0, 0, 51}).w}));
   EXPECT_EQ(color(1), (Floats{0, 0, 0, 1}));
   // The call before left Color[1] at (0, 0, 0, 1), so reading zeros afterwards proves that this
   // function writes it too.
   DrawImageRotatedColor(image, Color{0, 0, 0, 255}, Box);
   EXPECT_EQ(color(1), (Floats{0, 0, 0, 0})); // transparent black added

   // The same tints again leave the buffer unflagged: nothing to upload twice. Either one changed flags it.
   colors->changed = false;
   DrawImageRotatedColor(image, Color{0, 0, 0, 255}, Box);
   EXPECT_FALSE(colors->changed);
   // The order matters, as each row starts from the tints left by the one before: the first
   // changes Color[0] alone, the second Color[1] alone, the third Color[0] again.
   const struct { Color color, add; Floats want0, want1; } cases[] = {
      {{0, 0, 0, 0},     {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0, 0},     {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 1}},
      {{255, 0, 0, 255}, {0, 0, 0, 255}, {1, 0, 0, 1}, {0, 0, 0, 1}},
   };
   for(const auto &c : cases)
   {
      colors->changed = false;
      DrawImageColor(image, c.color, c.add, Box);
      EXPECT_TRUE(colors->changed);
      EXPECT_EQ(color(0), c.want0);
      EXPECT_EQ(color(1), c.want1);
   }
}

TEST_F(Draw2D, fadeSidesClampsItsColumnsAndFadesTheOuterVertices)
{
   const Int before = VI.byteOffset;
   DrawImageFadeSides(image, Color{10, 20, 30, 200}, Box, -2, -0.5f, 3, 0.5f); // x0 and x2 outside: clamped
   VI.setType(VI_2D_TEX_COL, 0);
   // The start is rounded up to a whole vertex: with a stride of 20, an offset of 50 would give
   // (50 + 19) / 20 = 3, which is byte 60.
   const std::vector<Floats> v = gridAfter(before, 5);
   VI.end();
   // -2 is raised to the box's left edge and 3 is brought down to the last column at 0.5, so the
   // two right columns coincide. The rows coincide in pairs as well, leaving no fade at the top or
   // bottom.
   const Flt xs[4] = {-1, -0.5f, 0.5f, 0.5f}, ys[4] = {0.5f, 0.5f, -0.5f, -0.5f}, vs[4] = {0, 0, 0.75f, 0.75f};
   for(Int row = 0; row < 4; row++)
      for(Int col = 0; col < 4; col++)
      {
         const Floats &f = v[size_t(row * 4 + col)];
         EXPECT_EQ(f[0], xs[col]); EXPECT_EQ(f[1], ys[row]);
         // The fraction follows the clamped position: x = -0.5 is a quarter across the box, giving
         // 0.25 * 0.75 = 0.1875.
         EXPECT_FLOAT_EQ(f[2], (xs[col] + 1) / 2 * 0.75f);
         EXPECT_EQ(f[3], vs[row]);
         Color c;
         std::memcpy(&c, &f[4], 4);
         const Bool inner = (row == 1 || row == 2) && (col == 1 || col == 2);
         EXPECT_EQ(c.a, inner ? 200 : 0) << row << ", " << col;
         EXPECT_EQ(c.r, 10);
      }
}

TEST_F(Draw2D, shadowsDrawTheirGridOnlyWithTheShadowImage)
{
   VI.setType(VI_2D_TEX, 0);
   const Int before = VI.byteOffset;
   VI.end();
   DrawShadow(255, Box, 0.25f);            // no shadow image: nothing
   EXPECT_EQ(VI.byteOffset, before);
   EXPECT_EQ(VI.image, nullptr);
   Image shadow{};
   GUI.imageShadow = &shadow;
   DrawShadow(255, Box, 0.25f);
   VI.setType(VI_2D_TEX, 0);
   const std::vector<Floats> v = gridAfter(before, 4);
   VI.end();
   // The box grown by 0.25 on all sides, with the image cut in thirds. Vertex 6 is column 2 of row
   // 1: position (1, 0.5), fractions (2/3, 1/3).
   const Flt xs[4] = {-1.25f, -1, 1, 1.25f}, ys[4] = {0.75f, 0.5f, -0.5f, -0.75f}, thirds[4] = {0, 1 / 3.0f, 2 / 3.0f, 1};
   for(Int i = 0; i < 16; i++) EXPECT_EQ(v[size_t(i)], (Floats{xs[i % 4], ys[i / 4], thirds[i % 4], thirds[i / 4]})) << i;
   EXPECT_EQ(color(0), (Floats{0, 0, 0, 1}));
   DrawShadowBorder(0, Box, 0.25f);
   EXPECT_EQ(color(0)[3], 0);
}

TEST(ShadowAlpha, followsTheInvertedCurve)
{
   // L(0.5) is about 0.214041, which times 4.671999 gives 1, so no opacity means no alpha. At 255
   // the argument reaches 0 and the alpha is 1.
   EXPECT_NEAR(ShadowAlpha(0), 0, 1e-6);
   // Hand-computed in double precision: 1 - L(0.5 - b/510) * 4.671999, where 250 falls on the curve's linear toe.
   const struct { Byte opacity; double alpha; } rows[] = {{64, 0.459455}, {128, 0.764137}, {250, 0.996455}};
   for(const auto &r : rows) EXPECT_NEAR(ShadowAlpha(r.opacity), r.alpha, 2e-6) << int(r.opacity);
   EXPECT_FLOAT_EQ(ShadowAlpha(255), 1);
}

TEST(RectGrid, cellsAsSquareAsTheCountAllows)
{
   // The count along the shorter side is rounded first, and the other is then rounded up so that
   // all cells fit. For 100 in 4 x 1, d = sqrt(100 / 4) = 5, so rows = 5 and columns = 99 / 5 + 1
   // = 20.
   const struct { Rect r; Int count, columns, rows; } cases[] = {
      {{{0, 0}, {4, 1}}, 1, 1, 1},
      {{{0, 0}, {4, 1}}, 2, 2, 1},
      {{{0, 0}, {4, 1}}, 7, 7, 1},
      {{{0, 0}, {4, 1}}, 100, 20, 5},
      {{{0, 0}, {1, 4}}, 1, 1, 1},
      {{{0, 0}, {1, 4}}, 2, 1, 2},
      {{{0, 0}, {1, 4}}, 7, 1, 7},
      {{{0, 0}, {1, 4}}, 100, 5, 20},
      {{{0, 0}, {3, 2}}, 7, 4, 2},          // d = sqrt(7 / 6): rows = round(2.16) = 2, columns = (7 - 1) / 2 + 1
   };
   for(const auto &c : cases)
   {
      RectGrid g;
      g.set(c.r, c.count);
      EXPECT_EQ(g.columns, c.columns) << c.count << " in " << c.r.max.x << " x " << c.r.max.y;
      EXPECT_EQ(g.rows, c.rows) << c.count << " in " << c.r.max.x << " x " << c.r.max.y;
      EXPECT_FLOAT_EQ(g.cellWidth, c.r.max.x / c.columns);
      EXPECT_FLOAT_EQ(g.cellHeight, c.r.max.y / c.rows);
   }
}

TEST(FitRect, modesAndEdgeBits)
{
   const Rect wide{{0, 0}, {4, 2}};         // aspect 2
   // FIT_HEIGHT and FIT_WIDTH name the side that changes. Without an edge bit the result stays
   // centred: aspect 1 by height makes 4 x 4 around y = 1, so -1 to 3. FIT_KEEP_BOTTOM holds y = 0
   // instead, and FIT_KEEP_TOP holds y = 2.
   const struct { Flt aspect; UInt mode; Rect out; } cases[] = {
      {1, FIT_COPY, {{0, 0}, {4, 2}}},
      {1, FIT_INSIDE, {{1, 0}, {3, 2}}},                        // narrower: the width changes
      {4, FIT_INSIDE, {{0, 0.5f}, {4, 1.5f}}},                  // wider: the height changes
      {1, FIT_COVER, {{0, -1}, {4, 3}}},
      {4, FIT_COVER, {{-2, 0}, {6, 2}}},
      {1, FIT_HEIGHT, {{0, -1}, {4, 3}}},
      {1, FIT_HEIGHT | FIT_KEEP_BOTTOM, {{0, 0}, {4, 4}}},
      {1, FIT_HEIGHT | FIT_KEEP_TOP, {{0, -2}, {4, 2}}},
      {1, FIT_WIDTH, {{1, 0}, {3, 2}}},
      {1, 5, {{1, 0}, {3, 2}}},
      {1, 6 | FIT_KEEP_LEFT, {{0, 0}, {2, 2}}},
      {1, 7 | FIT_KEEP_RIGHT, {{2, 0}, {4, 2}}},
   };
   for(const auto &c : cases)
   {
      Rect out;
      FitRect(out, c.aspect, wide, c.mode);
      EXPECT_FLOAT_EQ(out.min.x, c.out.min.x) << c.mode << " at " << c.aspect;
      EXPECT_FLOAT_EQ(out.min.y, c.out.min.y) << c.mode << " at " << c.aspect;
      EXPECT_FLOAT_EQ(out.max.x, c.out.max.x) << c.mode << " at " << c.aspect;
      EXPECT_FLOAT_EQ(out.max.y, c.out.max.y) << c.mode << " at " << c.aspect;
   }
   Rect out;
   // Left means the smaller x, which is max.x here: 0 stays put and min.x moves from 4 to 2.
   FitRect(out, 1, Rect{{4, 2}, {0, 0}}, FIT_WIDTH | FIT_KEEP_LEFT); // given the other way round, back the same way
   EXPECT_FLOAT_EQ(out.min.x, 2); EXPECT_FLOAT_EQ(out.max.x, 0);
   EXPECT_FLOAT_EQ(out.min.y, 2); EXPECT_FLOAT_EQ(out.max.y, 0);
}

TEST(CompareRectI, lexicographicOverTheFourEdges)
{
   const Recti a{{1, 2}, {3, 4}};
   // The first differing edge decides, in the order min.x, min.y, max.x, max.y. In the second row
   // 1 > 0 gives 1, although the remaining edges of b are larger.
   const struct { Recti b; Int result; } cases[] = {
      {{{1, 2}, {3, 4}}, 0}, {{{0, 9}, {9, 9}}, 1}, {{{1, 3}, {0, 0}}, -1}, {{{1, 2}, {2, 9}}, 1}, {{{1, 2}, {3, 5}}, -1},
   };
   for(const auto &c : cases) EXPECT_EQ(CompareRectI(a, c.b), c.result) << c.b.min.x << c.b.min.y << c.b.max.x << c.b.max.y;
}

} // namespace
} // namespace TG
