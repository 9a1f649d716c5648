// Panels drawn on a real display under the test display, the validation layer watching: every draw
// a panel hands the GPU (its vertices as VI's mapping held them, the index list, the colour
// constants, the 2D sampler, the blend mode and the target), and what the window shows.
#include "Gui/Panel.h"

#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace TG {
namespace {

using Fixture::Near;
using Fixture::Rgb;
namespace Gd = GuiData;
using Floats = std::vector<Flt>;

// One draw call with the state it depended on. Vertices and constants are copied, because later
// draws may overwrite them; the buffer, sampler, target and technique are kept as handles or
// pointers, for comparing identity only.
struct Recorded {
   Bool       indexed;
   // Filled for plain draws as well, with whatever index buffer was bound last, so it says
   // something only when indexed is true.
   VkBuffer   indices;                     // indexed draws
   uint32_t   count;                       // indices or vertices
   VI_TYPE    type;
   std::vector<Floats> vertices;           // stride / 4 floats each
   Vec4       color0, color1;              // "Color[0]" and "Color[1]" as the draw saw them
   VkSampler  sampler;                     // the 2D linear-clamp slot
   AlphaMode  alpha;
   ImageRT   *target;
   const Shader *technique;
};

// Index 0 reads "Color[0]" and any other index "Color[1]". A parameter that is not found gives
// four zeros, which a test expecting a colour will notice.
Vec4 ColorConstant(Int i)
{
   Vec4 v{0, 0, 0, 0};
   if(ShaderParam *const p = FindShaderParam(i ? "Color[1]" : "Color[0]")) std::memcpy(&v, p->data, sizeof(v));
   return v;
}

// vkCmdDraw and vkCmdDrawIndexed wrapped for the length of a scope.
struct DrawRecorder {
   // Static because the replaced Vulkan entry points are plain functions with no object to reach.
   // The list outlives a recorder and is cleared when the next one is constructed.
   static inline std::vector<Recorded> draws;
   static inline VkBuffer bound = VK_NULL_HANDLE;

   DrawRecorder() : _bind(vkCmdBindIndexBuffer), _indexed(vkCmdDrawIndexed), _plain(vkCmdDraw)
   {
      draws.clear();
      bound = VK_NULL_HANDLE;
      // The real functions have to be stored before the wrappers go in, since each wrapper
      // forwards through them.
      RealBind() = _bind; RealIndexed() = _indexed; RealPlain() = _plain;
      vkCmdBindIndexBuffer = &Bind; vkCmdDrawIndexed = &Indexed; vkCmdDraw = &Plain;
   }
  // Puts back the pointers found at construction, so recording ends with the scope even when a
  // failed assertion leaves the test early.
  ~DrawRecorder() { vkCmdBindIndexBuffer = _bind; vkCmdDrawIndexed = _indexed; vkCmdDraw = _plain; }
   // A copy would put the pointers back when it died and so end the recording while the original
   // still counted on it.
   DrawRecorder(const DrawRecorder &) = delete;
   DrawRecorder &operator=(const DrawRecorder &) = delete;

   // The draws of one kind of vertex, in order.
   static std::vector<const Recorded *> of(VI_TYPE type)
   {
      // The pointers lead into the recorded list, so they hold only until another draw is added or
      // the list is cleared.
      std::vector<const Recorded *> out;
      for(const Recorded &r : draws) if(r.type == type) out.push_back(&r);
      return out;
   }

private:
   static PFN_vkCmdBindIndexBuffer &RealBind() { static PFN_vkCmdBindIndexBuffer f = nullptr; return f; }
   static PFN_vkCmdDrawIndexed &RealIndexed() { static PFN_vkCmdDrawIndexed f = nullptr; return f; }
   static PFN_vkCmdDraw &RealPlain() { static PFN_vkCmdDraw f = nullptr; return f; }
   // Runs before the real draw call is made, at the moment when the engine's state and the mapped
   // vertices are those this draw will use.
   static void record(Bool indexed, uint32_t count, Long first, Int vertices)
   {
      Recorded d{indexed, bound, count, VI_TYPE(VI.type), {}, ColorConstant(0), ColorConstant(1), VkBuiltinSamplers[2],
                 DisplayStates[0].alphaMode(), Renderer.cur[0], VI.technique};
      // The first vertex counts from the start of the mapped buffer in whole vertices: with a
      // stride of 16, first 10 begins at byte 160.
      const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + first * VI.stride;
      for(Int i = 0; i < vertices; i++, v += VI.stride)
      {
         // The bytes are copied raw, so a member of the vertex that is not a float appears as a
         // float with the same bits.
         Floats f(size_t(VI.stride / 4));
         std::memcpy(f.data(), v, f.size() * 4);
         d.vertices.push_back(f);
      }
      draws.push_back(d);
   }
   // An indexed draw call tells the number of indices but not of vertices, so it is worked out
   // from the bound index buffer. The three fixed lists use 10, 8 and 16 vertices; anything else
   // is taken as quads, where 12 indices mean 8 vertices.
   static Int IndexedVertices(uint32_t count)
   {
      if(bound == IndBufFrameOffset.gpu()->buffer) return 10;
      if(bound == IndBufFrame.gpu()->buffer) return 8;
      if(bound == IndBufNinePatch.gpu()->buffer) return 16;
      return Int(count / 6 * 4);
   }
   // The draw call does not name its index buffer, so it is remembered here. The signature and
   // calling convention have to match Vulkan's own type for the pointer.
   static void VKAPI_CALL Bind(VkCommandBuffer c, VkBuffer b, VkDeviceSize offset, VkIndexType type) { bound = b; RealBind()(c, b, offset, type); }
   static void VKAPI_CALL Indexed(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, int32_t vertexOffset, uint32_t firstInstance)
   {
      // vertexOffset is what places the vertices of the draw in the buffer; the first index and
      // the instance values are passed on but not recorded.
      record(true, count, vertexOffset, IndexedVertices(count));
      RealIndexed()(c, count, instances, first, vertexOffset, firstInstance);
   }
   static void VKAPI_CALL Plain(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, uint32_t firstInstance)
   {
      record(false, count, first, Int(count));
      RealPlain()(c, count, instances, first, firstInstance);
   }
   PFN_vkCmdBindIndexBuffer _bind;
   PFN_vkCmdDrawIndexed _indexed;
   PFN_vkCmdDraw _plain;
};

// An "IMG" stream whose header says a sampled 2D texture: the display's device loads it into one.
Gd::Bytes Texture(int w, int h, Gd::PixelFunc pixel)
{
   // The image writer's stream is patched in place, so the offset has to follow its header: should
   // the layout change, this would overwrite another field. The size check keeps a short stream
   // from being written past its end.
   Gd::Bytes b = Gd::Image(w, h, pixel);
   if(b.size() > 18) b[18] = IMAGE_2D;    // "IMG", 0, then version, w, h, d, type and the mode byte
   return b;
}
// The solid images differ in colour so that a pixel read from the window names the part of the
// panel it came from.
std::array<std::uint8_t, 4> Black(int, int) { return {0, 0, 0, 255}; }
std::array<std::uint8_t, 4> Red(int, int) { return {255, 0, 0, 255}; }
std::array<std::uint8_t, 4> Green(int, int) { return {0, 255, 0, 255}; }
std::array<std::uint8_t, 4> Blue(int, int) { return {0, 0, 255, 255}; }
std::array<std::uint8_t, 4> Yellow(int, int) { return {255, 255, 0, 255}; }
std::array<std::uint8_t, 4> Cyan(int, int) { return {0, 255, 255, 255}; }
std::array<std::uint8_t, 4> Magenta(int, int) { return {255, 0, 255, 255}; }
// Top half white, bottom half black: shows which way up an image is drawn.
std::array<std::uint8_t, 4> WhiteOverBlack(int, int y) { return y < 4 ? std::array<std::uint8_t, 4>{255, 255, 255, 255} : std::array<std::uint8_t, 4>{0, 0, 0, 255}; }

// One window serves the whole suite, while the paks, shaders, textures and shadow image are set up
// anew for each test. The tests draw under D.GpuLock; those that read pixels release it, call
// present() and then look at the window.
class PanelDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();                    // the colour table the 2D colours go through, as the process start fills it
      StartWindow("panels");
   }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      OwnDisplayDraw::SetUp();
      // A skip or a fatal failure in the base's SetUp returns only from that function, so it has
      // to be checked here before the device is used.
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(file.load("Main"));
      // Kept so that TearDown can put back the links replaced below.
      saved = Sh;
      for(const auto &[type, name] : {std::pair{VI_2D_FLAT, "Draw2D"}, {VI_2D_TEX, "Draw2DTex"}, {VI_2D_TEX_COL, "Draw2DTexCol"}})
      {
         // Each vertex type gets the technique that its draws use by default; a draw of one of
         // these types depends on its entry being set.
         VIDefaultTechniques[type] = file.find(name);
         ASSERT_TRUE(VIDefaultTechniques[type]) << name;
      }
      VIDefaultTexColTechnique = file.find("Draw2DTexC");
      // Both blur slots are filled with different techniques, which lets a test tell from the
      // technique alone which slot the panel chose.
      Sh.BlurX[1] = file.find("BlurX6"); Sh.BlurY[1] = file.find("BlurY6"); Sh.DrawC = file.find("DrawC");
      Sh.BlurX[0] = file.find("BlurX4"); Sh.BlurY[0] = file.find("BlurY4");
      ASSERT_TRUE(VIDefaultTexColTechnique && Sh.BlurX[1] && Sh.BlurY[1] && Sh.DrawC && Sh.BlurX[0] && Sh.BlurY[0]);
      // Screen units as the display maps them.
      const Vec4 coords{1 / D.screenRect[2], 1 / D.screenRect[3], 0, 0};
      // The scale is one over the half extents, so a point at the right or upper edge of the
      // screen rectangle comes out as 1, and no offset is added.
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(&coords));
      std::vector<PakWriter::Item> items;
      const auto add = [&](const char *name, Gd::PixelFunc pixel, int w, int h) {
         PakWriter::Item i; i.path = name; i.data = Texture(w, h, pixel); items.push_back(std::move(i));
      };
      // 16 x 8 gives an aspect of 2, so a test notices when width and height are swapped or the
      // aspect is ignored.
      add("t/wide-red.img", Red, 16, 8);
      add("t/wide-green.img", Green, 16, 8);
      add("t/blue.img", Blue, 8, 8);
      add("t/yellow.img", Yellow, 8, 8);
      add("t/cyan.img", Cyan, 8, 8);
      add("t/magenta.img", Magenta, 8, 8);
      add("t/upright.img", WhiteOverBlack, 8, 8);
      std::string error;
      const std::string pak = folder / "panel-textures.pak";
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      // The pak has to be written in full before it is mounted; the "t/..." names that the tests
      // ask the cache for are found through it.
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
      const ScopedSyncLock guard(D.GpuLock);
      load(shadow, Black);
      // The manager now points at a member of this fixture, so TearDown has to clear the pointer
      // before the image is deleted.
      GUI.imageShadow = &shadow;
   }
   // The panels of the tests are locals, so the images they hold are let go before TearDown
   // empties the cache.
   static ImagePtr cached(const char16_t *name) { ImagePtr p; p.requireName(reinterpret_cast<CChar *>(name)); return p; }
   void TearDown() override
   {
      GUI.imageShadow = nullptr;
      {
         const ScopedSyncLock guard(D.GpuLock);
         shadow.del();
      }
      ImageCache.del();
      ImageCache.mode = CACHE_FAIL_NULL;
      // The links go back before the techniques are released, so that none of them is left
      // pointing into the shader file.
      Sh.BlurX[0] = saved.BlurX[0]; Sh.BlurX[1] = saved.BlurX[1]; Sh.BlurY[0] = saved.BlurY[0]; Sh.BlurY[1] = saved.BlurY[1];
      Sh.DrawC = saved.DrawC;
      VIDefaultTexColTechnique = nullptr;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   // A failed assertion returns from this helper only; the caller goes on with an image that did
   // not load.
   static void load(Image &image, Gd::PixelFunc pixel, int w = 8, int h = 8)
   {
      const Gd::Bytes b = Texture(w, h, pixel);
      File f(b.data(), Long(b.size()));
      ASSERT_TRUE(image.load(f));
   }
   // The screen point's pixel in the window.
   static Vec2i pixelOf(Flt x, Flt y)
   {
      // Screen units grow upwards and window rows downwards, hence the minus for y. The point (0,
      // 0) falls on the middle of the window and the upper edge of the screen on row 0.
      return {Int((x / D.screenRect[2] + 1) / 2 * Fixture::Width), Int((1 - y / D.screenRect[3]) / 2 * Fixture::Height)};
   }
   // Reads what the window shows, so the frame has to be presented first.
   Rgb at(Flt x, Flt y) { const Vec2i p = pixelOf(x, y); return shown(p.x, p.y); }

   ShaderFile file;
   MainShaderLinks saved;
   Image shadow;
};

// 0.8 wide, 0.6 high and centred on the origin; the coordinates expected in the tests are this
// rectangle moved by the panel's sizes.
const Rect Box{{-0.4f, -0.3f}, {0.4f, 0.3f}};
constexpr Color White{255, 255, 255, 255};

void ExpectVec4(const Vec4 &got, Flt x, Flt y, Flt z, Flt w)
{
   EXPECT_NEAR(got.x, x, 1e-5); EXPECT_NEAR(got.y, y, 1e-5); EXPECT_NEAR(got.z, z, 1e-5); EXPECT_NEAR(got.w, w, 1e-5);
}

TEST_F(PanelDraw, aDefaultPanelDrawsAShadowRingAWhiteFillAndAnOutline)
{
   Panel p;
   DrawRecorder recorder;
   {
      const ScopedSyncLock guard(D.GpuLock);
      p.draw(Box);
   }
   ASSERT_EQ(recorder.draws.size(), 3u);
   // The order matters, as later draws cover earlier ones: the shadow lies lowest, the fill over
   // it and the outline on top.
   const Recorded &ring = recorder.draws[0], &fill = recorder.draws[1], &outline = recorder.draws[2];
   EXPECT_TRUE(ring.indexed);
   EXPECT_EQ(ring.indices, IndBufNinePatch.gpu()->buffer);
   // Nine cells less the centre are eight, at two triangles or six indices each: 8 x 6 = 48.
   EXPECT_EQ(ring.count, 48u);            // the frame's cells without the centre
   ExpectVec4(ring.color0, 0, 0, 0, ShadowAlpha(170));
   // The ring reaches 0.035 beyond the box on every side. Four columns and four rows, counted from
   // the top left, give the 16 vertices: number 6 is column 2, row 1, at (0.4, 0.3).
   const Flt xs[4] = {-0.435f, -0.4f, 0.4f, 0.435f}, ys[4] = {0.335f, 0.3f, -0.3f, -0.335f};
   for(Int i = 0; i < 16; i++)
   {
      EXPECT_NEAR(ring.vertices[size_t(i)][0], xs[i % 4], 1e-6) << i;
      EXPECT_NEAR(ring.vertices[size_t(i)][1], ys[i / 4], 1e-6) << i;
   }
   EXPECT_FALSE(fill.indexed);
   EXPECT_EQ(fill.type, VI_2D_FLAT);
   ASSERT_EQ(fill.count, 4u);
   ExpectVec4(fill.color0, 1, 1, 1, 1);
   const Flt corners[4][2] = {{-0.4f, 0.3f}, {0.4f, 0.3f}, {-0.4f, -0.3f}, {0.4f, -0.3f}};
   for(Int i = 0; i < 4; i++) { EXPECT_FLOAT_EQ(fill.vertices[size_t(i)][0], corners[i][0]); EXPECT_FLOAT_EQ(fill.vertices[size_t(i)][1], corners[i][1]); }
   EXPECT_EQ(outline.type, VI_2D_FLAT);
   // Four corners and the first one again to close the strip.
   EXPECT_EQ(outline.count, 5u);          // a closed line strip through the pixel centres
   ExpectVec4(outline.color0, 1, 1, 1, 1);
   // Half a pixel inside the upper edge, which puts the line on the pixels' centres.
   EXPECT_NEAR(outline.vertices[1][1], 0.3f - D.unitPerPixelHalf.y, 1e-6);
}

TEST_F(PanelDraw, aTintScalesEveryColourAndTheShadowOpacity)
{
   Panel p;
   p.centerColor = Color{200, 100, 50, 255};
   DrawRecorder recorder;
   {
      const ScopedSyncLock guard(D.GpuLock);
      p.draw(Color{255, 255, 255, 128}, Box);
      p.draw(Color{128, 255, 0, 255}, Box);
   }
   // Each panel gives three draws, so 0 to 2 belong to the half-transparent tint and 3 to 5 to the
   // coloured one.
   ASSERT_EQ(recorder.draws.size(), 6u);
   EXPECT_NEAR(recorder.draws[0].color0.w, ShadowAlpha(85), 1e-6); // floor((170 x 128 + 128) / 255) = 85
   EXPECT_NEAR(recorder.draws[1].color0.w, 128 / 255.0f, 1e-6);
   const Flt *const table = ColorTable();
   ExpectVec4(recorder.draws[4].color0, table[100], table[100], 0, 1); // 200 x 128 -> 100, 100 x 255 -> 100, 50 x 0 -> 0
   // An opaque tint leaves the shadow as it was: floor((170 x 255 + 128) / 255) = 170. Its colour
   // plays no part in the opacity.
   EXPECT_NEAR(recorder.draws[3].color0.w, ShadowAlpha(170), 1e-6);
}

TEST_F(PanelDraw, theBarLowersTheOutlinesTopAndFillsTheTop)
{
   Panel p;
   p.shadowOpacity = 0;
   p.barHeight = 0.05f;
   p.barColor = Color{0, 0, 255, 255};
   DrawRecorder recorder;
   {
      const ScopedSyncLock guard(D.GpuLock);
      p.draw(Box);
   }
   ASSERT_EQ(recorder.draws.size(), 3u);
   // Draw 0 is the centre's fill; with the shadow's opacity at 0 there is no ring before it.
   const Recorded &bar = recorder.draws[1], &outline = recorder.draws[2];
   ExpectVec4(bar.color0, 0, 0, 1, 1);
   EXPECT_FLOAT_EQ(bar.vertices[0][1], 0.3f);
   EXPECT_FLOAT_EQ(bar.vertices[2][1], 0.25f);
   // The outline starts below the bar, at 0.3 - 0.05 = 0.25, while its lower edge stays on the
   // box.
   EXPECT_NEAR(outline.vertices[1][1], 0.25f - D.unitPerPixelHalf.y, 1e-6);
   EXPECT_NEAR(outline.vertices[0][1], -0.3f + D.unitPerPixelHalf.y, 1e-6);
}

TEST_F(PanelDraw, flatBordersFrameTheRectangleOutwardsOrInwards)
{
   Panel p;
   p.shadowOpacity = 0;
   // A centre with alpha 0 is not drawn, and a border with a size replaces the thin outline, so
   // the frame is the only draw.
   p.centerColor.a = 0;
   p.borderColor = Color{0, 255, 0, 255};
   for(Flt C : {0.05f, -0.05f})
   {
      SCOPED_TRACE(C);
      p.borderSize = C;
      DrawRecorder recorder;
      {
         const ScopedSyncLock guard(D.GpuLock);
         p.draw(Box);
      }
      ASSERT_EQ(recorder.draws.size(), 1u);
      const Recorded &d = recorder.draws[0];
      EXPECT_EQ(d.indices, IndBufFrame.gpu()->buffer);
      EXPECT_EQ(d.count, 24u);
      ExpectVec4(d.color0, 0, 1, 0, 1);
      // The first four corners are the box moved out by C and the last four the box itself. With
      // 0.05 the first is (-0.45, -0.35); with -0.05 it is (-0.35, -0.25), which puts the frame
      // inside.
      const Flt want[8][2] = {{-0.4f - C, -0.3f - C}, {-0.4f - C, 0.3f + C}, {0.4f + C, 0.3f + C}, {0.4f + C, -0.3f - C},
                              {-0.4f, -0.3f}, {-0.4f, 0.3f}, {0.4f, 0.3f}, {0.4f, -0.3f}};
      for(Int i = 0; i < 8; i++) { EXPECT_NEAR(d.vertices[size_t(i)][0], want[i][0], 1e-6) << i; EXPECT_NEAR(d.vertices[size_t(i)][1], want[i][1], 1e-6) << i; }
   }
}

TEST_F(PanelDraw, theBorderImageRingRepeatsAlongTheSides)
{
   Panel p;
   p.shadowOpacity = 0;
   p.centerColor.a = 0;
   p.borderSize = 0.05f;
   p.borderImage = cached(u"t/wide-red.img"); // aspect 2
   ASSERT_TRUE(p.borderImage);
   const ScopedSyncLock guard(D.GpuLock);
   // One repeat is the border's thickness times the image's aspect, 0.05 x 2 = 0.1, so the top
   // side holds 0.8 / 0.1 = 8 repeats and the left side 6.
   const Flt C = 0.05f, L = 2 * C, W = 0.8f, H = 0.6f;
   {
      DrawRecorder recorder;
      p.draw(Box);
      ASSERT_EQ(recorder.draws.size(), 1u);
      const Recorded &d = recorder.draws[0];
      EXPECT_EQ(d.indices, IndBufFrameOffset.gpu()->buffer);
      EXPECT_EQ(d.count, 24u);
      EXPECT_EQ(d.sampler, SamplerLinearWCC.sampler);
      // Ten vertices and not eight, because the lower right corner needs two values of u. Down the
      // right side u goes from 8 to 2, and along the bottom from 6 at the left to -2 at the right.
      // The rows hold x, y, u and v, with v 1 at the box and 0 at the outer edge.
      const Flt want[10][4] = {
         {-0.4f, 0.3f, 0, 1}, {0.4f, 0.3f, W / L, 1}, {0.4f, -0.3f, (W - H) / L, 1}, {-0.4f, -0.3f, H / L, 1},
         {-0.45f, 0.35f, -C / L, 0}, {0.45f, 0.35f, (W + C) / L, 0}, {0.45f, -0.35f, (W - H - C) / L, 0}, {-0.45f, -0.35f, (H + C) / L, 0},
         {0.4f, -0.3f, (H - W) / L, 1}, {0.45f, -0.35f, (H - W - C) / L, 0},
      };
      for(Int i = 0; i < 10; i++)
         for(Int k = 0; k < 4; k++) EXPECT_NEAR(d.vertices[size_t(i)][size_t(k)], want[i][k], 1e-5) << "vertex " << i << " float " << k;
   }
   // The wrapping sampler is put into the slot for the draw only; left there, it would make later
   // 2D draws repeat at their edges.
   EXPECT_EQ(VkBuiltinSamplers[2], SamplerLinearClamp.sampler);
   p.borderSize = 0;                       // no area, no repeat length: nothing, rather than NaN coordinates
   {
      DrawRecorder recorder;
      p.draw(Box);
      EXPECT_TRUE(recorder.draws.empty());
   }
}

TEST_F(PanelDraw, slotOneBlursForAnyBlurByteSlotZeroForColourOnly)
{
   Panel p;
   // A black blur colour with an alpha of 1 is the least that can ask for a blur, which is where
   // the two ways of drawing differ.
   p.blurColor = Color{0, 0, 0, 1};
   p.centerColor.a = 0;
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   std::vector<Recorded> one, zero;
   {
      DrawRecorder recorder;
      const ScopedSyncLock guard(D.GpuLock);
      p.draw(Box);
      // The recorded list is shared, and the next recorder clears it, so the draws are copied out
      // first.
      one = recorder.draws;
      DrawRecorder again;
      p.draw(White, Box);
      zero = again.draws;
   }
   // The backdrop blitted from the window's image into the first half-size target (no draw), blurred
   // across into the second and back down into the first, then drawn tinted into the main target.
   ASSERT_EQ(one.size(), 3u);
   // The first pass draws into the second target and the next one back into the first, so the two
   // are found in the opposite order.
   ImageRT *const first = one[1].target, *const second = one[0].target;
   ASSERT_TRUE(first && second);
   EXPECT_NE(first, second);
   for(ImageRT *t : {first, second})
   {
      EXPECT_EQ(t->w, Fixture::Width / 2);
      EXPECT_EQ(t->h, Fixture::Height / 2);
      EXPECT_EQ(t->refs, 0);               // both back in the pool
   }
   EXPECT_EQ(one[0].technique, Sh.BlurX[1]);
   EXPECT_EQ(one[1].technique, Sh.BlurY[1]);
   // A blur pass overwrites its target. Blending would mix in whatever the pooled target held
   // before.
   EXPECT_EQ(one[0].alpha, ALPHA_NONE);
   EXPECT_EQ(one[2].technique, Sh.DrawC);
   EXPECT_EQ(one[2].target, Renderer.curMain);
   EXPECT_EQ(one[2].alpha, ALPHA_BLEND);
   ExpectVec4(one[2].color0, 0, 0, 0, 0);  // the blur colour's (0, 0, 0)
   // The centre's colour still reaches the shader with a weight of 0, so only the blurred backdrop
   // contributes.
   ExpectVec4(one[2].color1, 1, 1, 1, 0);  // the centre, weighted by its alpha 0
   EXPECT_EQ(Renderer.cur[0], Renderer.curMain);
   EXPECT_TRUE(zero.empty());              // tinted, the blur's colour is black: no blur, and no centre
}

// Drawn into another target, the panel also copies the backdrop under it into the main target and
// draws the blurred copy there, blended by the centre's alpha through the draw colour.
TEST_F(PanelDraw, anOffScreenBlurCopiesIntoTheMainTargetAndBlendsByTheDrawColour)
{
   Panel p;
   p.blurColor = Color{255, 0, 0, 0};
   p.centerColor = Color{0, 0, 255, 64};
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   std::vector<Recorded> draws;
   ImageRT *main = nullptr;
   {
      const ScopedSyncLock guard(D.GpuLock);
      // Fetched before the targets are replaced, as the draws are compared with it once the other
      // target is gone.
      main = Renderer.curMain;
      ASSERT_TRUE(main);
      ImageRTDesc desc;
      desc.w = main->w; desc.h = main->h;
      // The other target has the main target's size and colour class, so only its identity
      // differs.
      desc.rtClass = ColorTargetClass(*main);
      ImageRTPtr other;
      other.get(desc);
      Renderer.setTargets(other.get(), nullptr, nullptr, nullptr, nullptr);
      DrawRecorder recorder;
      p.draw(Box);
      draws = recorder.draws;
      // The centre's alpha of 64 fills the three colour bytes and the top byte is 255: the blend
      // weight travels as a grey draw colour.
      EXPECT_EQ(DisplayStates[0].drawColor, (UInt(64) | UInt(64) << 8 | UInt(64) << 16 | UInt(255) << 24));
   }
   ASSERT_EQ(draws.size(), 5u);            // both copies, both passes, the tinted draw
   EXPECT_EQ(draws[1].target, main);       // the part under the panel, into the main target
   EXPECT_EQ(draws[4].technique, Sh.DrawC);
   EXPECT_EQ(draws[4].target, main);
   EXPECT_EQ(draws[4].alpha, 13);
   ExpectVec4(draws[4].color0, 1, 0, 0, 0);
   // The centre's colour comes at full weight here, since its alpha is already in the draw colour;
   // using it in both places would weaken it twice.
   ExpectVec4(draws[4].color1, 0, 0, 1, 1);
   // The panel leaves the main target bound, not the one that was current when it was called.
   EXPECT_EQ(Renderer.cur[0], main);
}

TEST_F(PanelDraw, aTiledCentreRepeatsByItsScaleAndAspect)
{
   Panel p;
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   p.centerImage = cached(u"t/wide-green.img"); // aspect 2
   ASSERT_TRUE(p.centerImage);
   const ScopedSyncLock guard(D.GpuLock);
   p.centerScale = 3;
   {
      DrawRecorder recorder;
      p.draw(Box);
      ASSERT_EQ(recorder.draws.size(), 1u);
      const Recorded &d = recorder.draws[0];
      EXPECT_EQ(d.sampler, SamplerLinearWrap.sampler);
      // At scale 3 a tile is 1/3 wide, and the aspect of 2 makes it 1/6 high. The box thus holds
      // 0.8 x 3 = 2.4 tiles across and 0.6 x 6 = 3.6 down.
      const Flt U = 0.8f * 3, V = 2 * 0.6f * 3;
      const Flt want[4][4] = {{-0.4f, 0.3f, 0, 0}, {0.4f, 0.3f, U, 0}, {-0.4f, -0.3f, 0, V}, {0.4f, -0.3f, U, V}};
      for(Int i = 0; i < 4; i++)
         for(Int k = 0; k < 4; k++) EXPECT_NEAR(d.vertices[size_t(i)][size_t(k)], want[i][k], 1e-5) << i << " " << k;
   }
   EXPECT_EQ(VkBuiltinSamplers[2], SamplerLinearClamp.sampler);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

TEST_F(PanelDraw, aBottomImageLikeTheTopOneIsDrawnUpsideDownAndTheLeftSideMirrored)
{
   Panel p;
   p.shadowOpacity = 0;
   p.centerColor.a = p.borderColor.a = 0;
   // One square image for all three, so with the default height of 0.1 the top and bottom pieces
   // are 0.1 wide, from -0.05 to 0.05.
   p.topImage = p.bottomImage = p.sideImage = cached(u"t/upright.img"); // 8 x 8
   ASSERT_TRUE(p.topImage);
   DrawRecorder recorder;
   {
      const ScopedSyncLock guard(D.GpuLock);
      p.draw(Box);
   }
   ASSERT_EQ(recorder.draws.size(), 4u);   // top, bottom, right and left side
   const std::vector<Floats> &top = recorder.draws[0].vertices, &bottom = recorder.draws[1].vertices;
   // strip order: top-left, top-right, bottom-left, bottom-right; v 0 is the image's top row
   EXPECT_NEAR(top[0][1], 0.4f, 1e-6);    EXPECT_EQ(top[0][3], 0);
   EXPECT_NEAR(top[2][1], 0.3f, 1e-6);    EXPECT_EQ(top[2][3], 1);
   // The coordinates of the image are the same as for the top piece; it is the rectangle that is
   // turned over, its first row lying at the lower edge.
   EXPECT_NEAR(bottom[0][1], -0.4f, 1e-6); EXPECT_EQ(bottom[0][3], 0); // the top row at the lower edge
   EXPECT_NEAR(bottom[2][1], -0.3f, 1e-6); EXPECT_EQ(bottom[2][3], 1);
   EXPECT_NEAR(bottom[0][0], -0.05f, 1e-6); EXPECT_NEAR(bottom[1][0], 0.05f, 1e-6);
   const std::vector<Floats> &right = recorder.draws[2].vertices, &left = recorder.draws[3].vertices;
   EXPECT_NEAR(right[0][0], 0.4f, 1e-6);  EXPECT_NEAR(right[1][0], 0.5f, 1e-6); EXPECT_EQ(right[0][2], 0);
   // The left piece runs from the box outwards, to the smaller x, so the same u 0 to 1 gives a
   // mirrored picture.
   EXPECT_NEAR(left[0][0], -0.4f, 1e-6);  EXPECT_NEAR(left[1][0], -0.5f, 1e-6); EXPECT_EQ(left[0][2], 0); // u 0 at the rectangle
   EXPECT_NEAR(right[0][1], 0.05f, 1e-6); EXPECT_NEAR(right[2][1], -0.05f, 1e-6); // fitted about the middle
}

// Every vertex a panel hands the GPU lies inside its extended rectangle.
TEST_F(PanelDraw, theExtendedRectangleHoldsEveryVertexDrawn)
{
   // A label for the trace and a function that changes a default panel, so each case names only
   // what differs from the defaults.
   struct Case { const char *what; std::function<void(Panel &)> set; };
   const Case cases[] = {
      {"default", [](Panel &) {}},
      {"shifted shadow", [](Panel &p) { p.shadowShifted = true; p.shadowOffset = 0.05f; p.shadowSize = 0.02f; }},
      {"a ring with an offset it does not use", [](Panel &p) { p.shadowOffset = 0.05f; }},
      {"outward border", [](Panel &p) { p.borderSize = 0.07f; p.barHeight = 0.05f; p.barColor.a = 255; }},
      {"wide fading top and bottom", [](Panel &p) {
          p.topImage = p.bottomImage = cached(u"t/wide-red.img"); p.topHeight = p.bottomHeight = 0.6f; p.topOffset = 0.02f; p.bottomOffset = -0.03f;
       }},
      {"shrunk top", [](Panel &p) { p.topImage = cached(u"t/wide-red.img"); p.topHeight = 0.6f; p.imageMinScale = 0.5f; p.topOffset = 0.1f; }},
      {"stretched edges and sides", [](Panel &p) {
          // The cases with imageMode 1 stretch the pieces and those with 2 tile them; the others
          // keep the default, which fits them.
          p.imageMode = 1; p.topImage = cached(u"t/blue.img"); p.bottomImage = cached(u"t/cyan.img"); p.sideImage = cached(u"t/yellow.img");
          p.sideOffset = Vec2{0.02f, 0.1f};
       }},
      {"tiled edges and sides", [](Panel &p) {
          p.imageMode = 2; p.topImage = cached(u"t/blue.img"); p.sideImage = cached(u"t/wide-green.img"); p.sideWidth = 0.2f;
       }},
      {"fitted sides and corners", [](Panel &p) {
          p.sideImage = cached(u"t/wide-green.img"); p.sideOffset = Vec2{0.03f, -0.05f};
          p.topCornerImage = cached(u"t/wide-red.img"); p.topCornerOffset = Vec2{-0.02f, 0.04f};
          p.bottomCornerImage = cached(u"t/magenta.img"); p.bottomCornerOffset = Vec2{0.05f, -0.02f}; p.bottomCornerHeight = 0.2f;
       }},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      Panel p;
      c.set(p);
      // Asked before the drawing and with the same rectangle, as a caller would do to learn how
      // much room the panel needs.
      const Rect e = p.extendedRect(Box);
      DrawRecorder recorder;
      {
         const ScopedSyncLock guard(D.GpuLock);
         p.draw(Box);
      }
      // Without this a panel that drew nothing would pass the loop below.
      ASSERT_FALSE(recorder.draws.empty());
      for(const Recorded &d : recorder.draws)
         for(const Floats &v : d.vertices)
         {
            // Position comes first in each kind of vertex recorded here, so x and y can be read
            // without looking at the type.
            EXPECT_GE(v[0], e.min.x - 1e-5f); EXPECT_LE(v[0], e.max.x + 1e-5f);
            EXPECT_GE(v[1], e.min.y - 1e-5f); EXPECT_LE(v[1], e.max.y + 1e-5f);
         }
   }
}

// The checker the window shows behind the panels: cells of `cell` screen units.
struct Checker {
   Flt cell;
   Color a, b;
   // floor and not a plain conversion to Int: at x = -0.05 with cells of 0.1 it gives -1, while
   // cutting off the fraction would give 0 and join the cells on both sides of the axis.
   Bool odd(Flt x, Flt y)const { return (Int(std::floor(x / cell)) + Int(std::floor(y / cell))) & 1; }
   Rgb  at (Flt x, Flt y)const { const Color &c = odd(x, y) ? b : a; return {c.r, c.g, c.b}; }
   void draw()const
   {
      const Flt hx = D.screenRect[2], hy = D.screenRect[3];
      // Starts on the multiple of the cell at or below the edge, so the drawn cells line up with
      // odd(). The colour is asked for at a cell's middle, where rounding cannot pick its
      // neighbour.
      for(Flt y = std::floor(-hy / cell) * cell; y < hy; y += cell)
         for(Flt x = std::floor(-hx / cell) * cell; x < hx; x += cell)
            Rect{{x, y}, {x + cell, y + cell}}.draw(odd(x + cell / 2, y + cell / 2) ? b : a);
   }
};

TEST_F(PanelDraw, theWindowShowsEveryPartWhereTheRectanglesPlaceIt)
{
   const Checker checker{0.1f, {0, 255, 0, 255}, {255, 0, 255, 255}};
   Panel p;
   p.shadowShifted = true; p.shadowOffset = 0.06f;
   p.barImage = cached(u"t/blue.img"); p.barColor = White; p.barHeight = 0.08f;
   // The border covers 0.04 outside the box, from 0.3 to 0.34 at the top, while the bar covers
   // 0.22 to 0.3 inside it; the points below lie within these bands.
   p.borderImage = cached(u"t/wide-red.img"); p.borderSize = 0.04f;
   p.topImage = cached(u"t/yellow.img"); p.topHeight = 0.1f; p.topOffset = 0.05f;
   // Pushed out by 0.06 and 0.06 wide, the right piece spans 0.46 to 0.52, and 0.49 is its middle.
   // The top corner has the same numbers across and spans 0.36 to 0.42 in height.
   p.sideImage = cached(u"t/cyan.img"); p.sideWidth = 0.06f; p.sideOffset = Vec2{0.06f, 0};
   p.topCornerImage = cached(u"t/magenta.img"); p.topCornerHeight = 0.06f; p.topCornerOffset = Vec2{0.06f, 0.06f};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      checker.draw();
      p.draw(Box);
   }
   // Comes after the lock's scope, and before any pixel is read.
   present();
   const Rect top = p.topImageRect(Box), e = p.extendedRect(Box);
   const struct { const char *what; Flt x, y; Rgb want; } parts[] = {
      {"centre", 0.1f, -0.1f, {255, 255, 255}},
      {"bar", 0.1f, 0.26f, {0, 0, 255}},
      {"border above", 0.1f, 0.32f, {255, 0, 0}},
      {"border left", -0.42f, 0.0f, {255, 0, 0}},
      {"top image", (top.min.x + top.max.x) / 2, (top.min.y + top.max.y) / 2, {255, 255, 0}},
      {"right side", 0.49f, 0.01f, {0, 255, 255}},
      {"left side", -0.49f, 0.01f, {0, 255, 255}},
      {"right top corner", 0.49f, 0.39f, {255, 0, 255}},
      {"left top corner", -0.49f, 0.39f, {255, 0, 255}},
   };
   for(const auto &s : parts) EXPECT_TRUE(Near(at(s.x, s.y), s.want)) << s.what;
   // The shifted shadow darkens the checker below and right of the border.
   const Rgb shadowed = at(0.23f, -0.37f), under = checker.at(0.23f, -0.37f);
   EXPECT_FALSE(Near(shadowed, under)) << "shadow";
   EXPECT_LE(shadowed.r, under.r); EXPECT_LE(shadowed.g, under.g);
   // Beyond the extended rectangle the checker shows as drawn.
   const Flt step = 3 * D.unitPerPixel.x;
   for(const Vec2 &v : {Vec2{e.max.x + step, -0.13f}, Vec2{e.min.x - step, 0.17f}, Vec2{0.07f, e.max.y + step}, Vec2{-0.13f, e.min.y - step}})
      EXPECT_TRUE(Near(at(v.x, v.y), checker.at(v.x, v.y))) << v.x << ", " << v.y;
}

TEST_F(PanelDraw, aBlurPanelMixesTheCheckerInsideAndLeavesItOutside)
{
   const Checker checker{0.05f, {255, 255, 255, 255}, {0, 0, 0, 255}};
   Panel p;
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   p.centerColor.a = 0;
   p.blurColor = Color{255, 0, 0, 0};
   // The edges fall on multiples of the cell, so no cell is partly covered and the middles checked
   // below start at -0.3 + 0.025 and -0.2 + 0.025.
   const Rect inside{{-0.3f, -0.2f}, {0.3f, 0.2f}};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      checker.draw();
      p.draw(inside);
   }
   present();
   for(Flt y = -0.175f; y < 0.2f; y += 0.05f)
      for(Flt x = -0.275f; x < 0.3f; x += 0.05f)  // every cell's middle
      {
         const Rgb got = at(x, y);
         EXPECT_GT(got.r, 20) << x << ", " << y;  // neither white nor black: mixed with the neighbours
         EXPECT_LT(got.r, 235) << x << ", " << y;
         EXPECT_LE(got.g, 2) << x << ", " << y;   // tinted red
         EXPECT_LE(got.b, 2) << x << ", " << y;
      }
   // Middles of cells outside the panel, one at each side and one past a corner, where the checker
   // has to keep its full black and white.
   for(const Vec2 &v : {Vec2{-0.375f, 0.025f}, Vec2{0.375f, -0.125f}, Vec2{0.025f, 0.275f}, Vec2{-0.125f, -0.275f}, Vec2{0.325f, 0.225f}})
      EXPECT_TRUE(Near(at(v.x, v.y), checker.at(v.x, v.y))) << v.x << ", " << v.y;
}

// The blur follows what lies under the panel: white under its left half, black under the right.
// Far from the edge between them each side keeps its own brightness; at the edge they mix.
TEST_F(PanelDraw, aBlurPanelShowsTheBackdropUnderItBlurred)
{
   Panel p;
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   p.centerColor.a = 0;
   p.blurColor = Color{255, 0, 0, 0};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      // The clear has made everything black, so drawing white up to x = 0 is enough to put the
      // edge under the panel's middle.
      Rect{{-0.3f, -0.2f}, {0, 0.2f}}.draw(White);
      p.draw(Rect{{-0.3f, -0.2f}, {0.3f, 0.2f}});
   }
   present();
   // At 0.1 from the edge the blur no longer reaches across, so white and black stay nearly whole.
   // At the edge any value from 20 to 235 will do, as only the mixing is checked.
   const struct { Flt x; int low, high; } rows[] = {{-0.2f, 250, 255}, {-0.1f, 250, 255}, {0, 20, 235}, {0.1f, 0, 5}, {0.2f, 0, 5}};
   for(const auto &row : rows)
      for(const Flt y : {-0.1f, 0.f, 0.1f})
      {
         const Rgb got = at(row.x, y);
         EXPECT_GE(got.r, row.low) << row.x << ", " << y;
         EXPECT_LE(got.r, row.high) << row.x << ", " << y;
         // The red tint takes green and blue out even over white; the limit is for the two added
         // together.
         EXPECT_LE(got.g + got.b, 4) << row.x << ", " << y;
      }
}

} // namespace
} // namespace TG
