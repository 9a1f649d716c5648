// Drawing through the immediate-mode buffer on a real display: the frame is presented into the
// window under the test display and its pixels are read back from the X server, with the
// validation layer watching the whole road (key, pipeline, descriptor set, draw, teardown).
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderParam.h"

#include "OwnDisplayDraw.h"
#include "Techniques.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

namespace TG {
namespace {

using Fixture::Words;

// A vertex stage: position at location 0 and, unless location is negative, a float2 or float4 at
// that location handed on as the colour (a float2 as red and green).
Words VertexStage(Int location, Bool pair)
{
   // SPIR-V wants an entry point to list its input variables, so %col may be named here only when
   // it is declared below. The module also has a fixed section order (entry point, decorations,
   // types and variables, code), which is why the optional input is added in several separate
   // places.
   const std::string in = location < 0 ? "" : " %col";
   std::string text = "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %main \"main\" %pos %out %vary" + in + "\n"
      "OpDecorate %pos Location 0\nOpDecorate %out BuiltIn Position\nOpDecorate %vary Location 0\n";
   if(location >= 0) text += "OpDecorate %col Location " + std::to_string(location) + "\n";
   text += "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v2 = OpTypeVector %float 2\n%v4 = OpTypeVector %float 4\n"
      "%pIn2 = OpTypePointer Input %v2\n%pIn4 = OpTypePointer Input %v4\n%pOut = OpTypePointer Output %v4\n"
      "%pos = OpVariable %pIn2 Input\n%out = OpVariable %pOut Output\n%vary = OpVariable %pOut Output\n"
      "%f0 = OpConstant %float 0\n%f1 = OpConstant %float 1\n%white = OpConstantComposite %v4 %f1 %f1 %f1 %f1\n";
   if(location >= 0) text += std::string("%col = OpVariable ") + (pair ? "%pIn2" : "%pIn4") + " Input\n";
   text += "%main = OpFunction %void None %fn\n%e = OpLabel\n%p = OpLoad %v2 %pos\n%x = OpCompositeExtract %float %p 0\n"
      "%y = OpCompositeExtract %float %p 1\n%v = OpCompositeConstruct %v4 %x %y %f0 %f1\nOpStore %out %v\n";
   // Without a colour input the stage hands on constant white; a float2 is filled up with blue 0
   // and alpha 1.
   if(location < 0) text += "OpStore %vary %white\n";
   else if(pair) text += "%c = OpLoad %v2 %col\n%u = OpCompositeExtract %float %c 0\n%w = OpCompositeExtract %float %c 1\n"
                         "%cv = OpCompositeConstruct %v4 %u %w %f0 %f1\nOpStore %vary %cv\n";
   else text += "%c = OpLoad %v4 %col\nOpStore %vary %c\n";
   return Fixture::AssembleSpirv(text + "OpReturn\nOpFunctionEnd\n");
}

Words PixelStage()                         // the vertex stage's colour
{
   // Input location 0 matches the location of %vary in VertexStage, so the two stages can be
   // linked in one pipeline.
   return Fixture::AssembleSpirv("OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %in %out\n"
      "OpExecutionMode %main OriginUpperLeft\nOpDecorate %in Location 0\nOpDecorate %out Location 0\n"
      "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
      "%pIn = OpTypePointer Input %v4\n%pOut = OpTypePointer Output %v4\n%in = OpVariable %pIn Input\n%out = OpVariable %pOut Output\n"
      "%main = OpFunction %void None %fn\n%e = OpLabel\n%c = OpLoad %v4 %in\nOpStore %out %c\nOpReturn\nOpFunctionEnd\n");
}

using Fixture::Near;
using Fixture::Rgb;

// The display's window, shown, on an X server of the suite's own.
class ImmediateDraw : public Fixture::OwnDisplayDraw, public Fixture::TechniqueFile {
protected:
   static void SetUpTestSuite() { StartWindow("immediate"); }
   void TearDown() override
   {
      for(ImageRT *&t : Renderer.cur) t = nullptr; // the swapchain's target goes with the display
      // The techniques are released while the logical device still exists; the base class takes
      // the display down after that, and only then can the resource counts be expected to be zero.
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      if(!IsSkipped()) { EXPECT_EQ(VkResourceTracker.buffers.elms() + VkResourceTracker.images.elms(), 0); }
   }
   // Puts the two stages into the file's technique i and validates it. A failed validation is
   // recorded, but the technique is still returned and the test goes on.
   Shader &make(Int i, const Words &vs, const Words &ps)
   {
      Shader &s = technique(i, vs, ps);
      EXPECT_TRUE(s.validate(file));
      return s;
   }
   // Writes four vertices of stride bytes each: an 8-byte position at the start and a 4-byte
   // colour at colorAt. Bytes between them stay unwritten: with colorAt 16 these are 8 to 15,
   // which the stages used here do not read.
   static void quad(Byte *v, Int stride, Flt x0, Flt y0, Flt x1, Flt y1, const Byte (*colors)[4], Int colorAt)
   {
      const Flt corners[4][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}; // as the shared quad index buffer orders them
      for(Int i = 0; i < 4; i++, v += stride)
      {
         std::memcpy(v, corners[i], 8);
         std::memcpy(v + colorAt, colors[i], 4);
      }
   }
};

// Swaps the two global Vulkan function pointers for counting versions while an object lives. The
// replacements are lambdas without captures, as a plain function pointer requires, so their state
// has to be static, and only one object may exist at a time.
struct DrawCalls {                         // set writes and depth-bias slopes, passed on
   static inline Int updates = 0;
   static inline std::vector<Flt> slopes;
   static inline PFN_vkUpdateDescriptorSets realUpdate = nullptr;
   static inline PFN_vkCmdSetDepthBias      realBias = nullptr;
   DrawCalls()
   {
      updates = 0;
      slopes.clear();
      // The real pointers are saved before they are replaced; the other way round the lambdas
      // would call themselves.
      realUpdate = vkUpdateDescriptorSets; realBias = vkCmdSetDepthBias;
      // Counts calls, not the n writes that one call may carry.
      vkUpdateDescriptorSets = [](VkDevice d, UInt n, const VkWriteDescriptorSet *w, UInt c, const VkCopyDescriptorSet *cp) { updates++; realUpdate(d, n, w, c, cp); };
      vkCmdSetDepthBias = [](VkCommandBuffer cb, Flt constant, Flt clamp, Flt slope) { slopes.push_back(slope); realBias(cb, constant, clamp, slope); };
   }
  ~DrawCalls() { vkUpdateDescriptorSets = realUpdate; vkCmdSetDepthBias = realBias; }
};

TEST_F(ImmediateDraw, quadsOfTheColourTypesShowTheirVertexColours)
{
   // The immediate-mode buffer draws a vertex type with the technique in its slot of this table,
   // so each of the two types gets one with the colour at location 12.
   VIDefaultTechniques[VI_2D_COL] = &make(0, VertexStage(12, false), PixelStage());
   VIDefaultTechniques[VI_2D_TEX_COL] = &make(1, VertexStage(12, false), PixelStage());
   const Byte red[4][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
   const Byte blue[4][4] = {{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
   {
      // The lock covers the recording only; present() takes it itself.
      const ScopedSyncLock guard(D.GpuLock);
      VI.setType(VI_2D_COL, VI_QUAD_IND);
      Byte *const left = VI.addVtx(4);
      ASSERT_NE(left, nullptr);
      // The left half of clip space, x from -1 to 0; the colour directly follows the 8-byte
      // position.
      quad(left, VI.stride, -1, -1, 0, 1, red, 8);
      VI.end();
      VI.setType(VI_2D_TEX_COL, VI_QUAD_IND);
      Byte *const right = VI.addVtx(4);
      ASSERT_NE(right, nullptr);
      quad(right, VI.stride, 0, -1, 1, 1, blue, 16);
      VI.end();
   }
   // Read after both draws are recorded, so the final check shows that presenting creates no
   // further draw pipeline.
   const UInt created = VkPsoStats.drawCreations;
   present();
   // Clip x from -1 to 0 covers columns 0 to 159 of 320, so columns 80 and 240 lie in the middle
   // of the two halves, far from the shared edge.
   EXPECT_TRUE(Near(shown(80, 120), {255, 0, 0}));
   EXPECT_TRUE(Near(shown(240, 120), {0, 0, 255}));
   EXPECT_EQ(VkPsoStats.drawCreations, created);
}

TEST_F(ImmediateDraw, twoIdenticalDrawsWriteOneSetAndBiasModeThreeHasANegativeZeroSlope)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet("DrawTwiceColor");
   // 16 bytes hold one float4 colour.
   b.create(16);
   Shader &s = make(4, VertexStage(-1, false), Fixture::Stage(false, {"DrawTwiceColor"}, {}));
   s.buffers.setNum(1);
   s.buffers[0] = &b;
   VIDefaultTechniques[VI_2D_FLAT] = &s;
   const Byte savedBias = VkRenderState.depthBias;
   // Counting starts after the technique is made, so what is counted comes from the draws below.
   const DrawCalls calls;
   {
      const ScopedSyncLock guard(D.GpuLock);
      VkRenderState.depthBias = 3;
      // Each pass ends its own batch with the same type, technique, buffer and bias, so the second
      // draw has nothing new to bind.
      for(Int i = 0; i < 2; i++)
      {
         VI.setType(VI_2D_FLAT, VI_STRIP);
         Byte *const v = VI.addVtx(3);
         ASSERT_NE(v, nullptr);
         const Flt triangle[6] = {-1, -1, 1, -1, -1, 1};
         std::memcpy(v, triangle, sizeof(triangle));
         VI.end();
      }
   }
   // One write for two draws: the second reuses the descriptor set of the first.
   EXPECT_EQ(DrawCalls::updates, 1);
   ASSERT_EQ(DrawCalls::slopes.size(), 1u); // recorded on change only
   // 0.0f and -0.0f compare equal, so this check accepts either sign and signbit has to tell them
   // apart.
   EXPECT_EQ(DrawCalls::slopes[0], 0.0f);
   EXPECT_TRUE(std::signbit(DrawCalls::slopes[0]));
   // The render state is global and would carry the bias into later draws.
   VkRenderState.depthBias = savedBias;
   present();
}

TEST_F(ImmediateDraw, aColourRectangleTouchingTheViewportIsDrawnAndOneOutsideIsNot)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet("DrawRectColor");
   b.create(16);
   ShaderParam &color = *ShaderParams.lockedGet("Color[0]");
   // The parameter is tied to the buffer by hand: its data and changed flag point into the buffer,
   // so a colour set through the parameter lands there and marks the buffer as changed.
   color.data = b.data;
   color.changed = &b.changed;
   color.cpuSize = color.gpuSize = 16;
   color.translation.setNum(1);
   color.translation[0] = ShaderParam::Translation{0, 0, 16};
   // The optimized list is derived from the plain one, so the single 16-byte entry must be filled
   // in first.
   ShaderParam::optimizeTranslation(color.translation, color.optimizedTranslation);
   Shader &s = make(2, VertexStage(-1, false), Fixture::Stage(false, {"DrawRectColor"}, {}));
   s.buffers.setNum(1);
   s.buffers[0] = &b;
   VIDefaultTechniques[VI_2D_FLAT] = &s;
   const Flt hx = D.screenRect[2], hy = D.screenRect[3];
   {
      const ScopedSyncLock guard(D.GpuLock);
      // Screen coordinates run from -hx to hx and from -hy to hy, with y upwards. This rectangle
      // covers columns 0 to 79 and rows 0 to 119 of 320 by 240, so (70, 110) is inside and (200,
      // 180) is not.
      const Rect touching{{-hx, 0}, {-hx / 2, hy}}; // the upper left quarter from the left edge
      DrawColorRect(Vec4(0, 1, 0, 1), &touching);
      // Starts at 1.5 hx, beyond the right edge at hx, with no overlap at all.
      const Rect outside{{hx * 1.5f, -hy}, {hx * 2, hy}};
      // The offset moves on when vertices are added, so an unchanged value shows that the
      // rectangle was rejected before any were written.
      const Int drawnBefore = VI.offset;
      DrawColorRect(Vec4(1, 0, 0, 1), &outside);
      EXPECT_EQ(VI.offset, drawnBefore);   // nothing was even written
   }
   present();
   EXPECT_TRUE(Near(shown(2, 2), {0, 255, 0}));
   EXPECT_TRUE(Near(shown(70, 110), {0, 255, 0}));
   EXPECT_FALSE(Near(shown(200, 180), {0, 255, 0}));
}

TEST_F(ImmediateDraw, aRectangleWithReversedCornersIsDrawnMirrored)
{
   Shader &s = make(3, VertexStage(4, true), PixelStage()); // texture coordinates shown as red and green
   // The rectangle is drawn into the swapchain's image; TearDown clears this pointer again.
   Renderer.cur[0] = &Renderer.swapchainColor;
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.viewportActive.full = false;
      D.viewportActive.rect = Recti{{0, 0}, {320, 240}};
      s.drawRect(Recti{{0, 0}, {160, 240}});  // left half, plain
      // The first corner's x of 320 is larger than the second's 160; the rectangle covers the same
      // columns as {160..320} but its u runs backwards.
      s.drawRect(Recti{{320, 0}, {160, 240}}); // right half, x reversed
   }
   present();
   // Samples 10 pixels inside the outer and middle edges. Only their order is compared, so the
   // exact colour values do not matter.
   const Rgb plainLeft = shown(10, 120), plainRight = shown(150, 120), mirroredLeft = shown(170, 120), mirroredRight = shown(310, 120);
   EXPECT_LT(plainLeft.r, plainRight.r);   // u grows to the right
   EXPECT_GT(mirroredLeft.r, mirroredRight.r); // and to the left where mirrored
   D.viewportActive.full = true;
}

// The display state's viewport and clip on real pixels: rows counted from the top of the window.
TEST_F(ImmediateDraw, aViewportBelowTheTopDrawsExactlyIntoItsRows)
{
   VIDefaultTechniques[VI_2D_FLAT] = &make(5, VertexStage(-1, false), PixelStage()); // white wherever drawn
   Renderer.cur[0] = &Renderer.swapchainColor;
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.viewport.full = false;
      // The second corner is exclusive: columns 32 to 159 and rows 96 to 223.
      D.viewport.setRect(Recti{{32, 96}, {160, 224}});
      D.applyViewport();
      VI.setType(VI_2D_FLAT, VI_STRIP);
      Byte *const v = VI.addVtx(4);
      ASSERT_NE(v, nullptr);
      // In strip order, the two triangles share the diagonal from the second to the third corner
      // and together fill the viewport.
      const Flt corners[8] = {-1, 1, 1, 1, -1, -1, 1, -1}; // the whole viewport in clip space
      std::memcpy(v, corners, sizeof(corners));
      VI.end();
   }
   present();
   const Rgb white{255, 255, 255};
   // Each pair of samples straddles one edge by a single pixel. Rows counted from the bottom would
   // give 16 to 143 instead, making row 95 white and row 223 not.
   EXPECT_FALSE(Near(shown(100, 95), white));
   EXPECT_TRUE(Near(shown(100, 96), white));
   EXPECT_TRUE(Near(shown(100, 223), white));
   EXPECT_FALSE(Near(shown(100, 224), white));
   EXPECT_FALSE(Near(shown(31, 150), white));
   EXPECT_TRUE(Near(shown(32, 150), white));
   EXPECT_TRUE(Near(shown(159, 150), white));
   EXPECT_FALSE(Near(shown(160, 150), white));
   // D outlives the test, so the smaller viewport must not stay behind.
   D.setFullViewport();
}

TEST_F(ImmediateDraw, aClipRectangleKeepsAFullScreenRectangleInside)
{
   VIDefaultTechniques[VI_2D_FLAT] = &make(5, VertexStage(-1, false), PixelStage());
   Renderer.cur[0] = &Renderer.swapchainColor;
   const Flt hx = D.screenRect[2], hy = D.screenRect[3];
   {
      const ScopedSyncLock guard(D.GpuLock);
      // Covers columns 0 to 159 and rows 0 to 119.
      const Rect upperLeft{{-hx, 0}, {0, hy}};
      D.clip(&upperLeft);
      // The rectangle spans the whole screen, so whatever is missing from the picture was cut by
      // the clip. The clip is removed only after the draw.
      Rect{{-hx, -hy}, {hx, hy}}.draw(Vec4(1, 1, 1, 1));
      D.clip(nullptr);
   }
   present();
   const Rgb white{255, 255, 255};
   EXPECT_TRUE(Near(shown(80, 60), white));
   // The last pixel inside the clip; the checks at 161 and 121 lie just past its right and lower
   // edges.
   EXPECT_TRUE(Near(shown(159, 119), white));
   EXPECT_FALSE(Near(shown(161, 60), white));
   EXPECT_FALSE(Near(shown(80, 121), white));
   EXPECT_FALSE(Near(shown(240, 180), white));
}

} // namespace
} // namespace TG
