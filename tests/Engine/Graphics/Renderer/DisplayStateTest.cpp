// The display state's mirror: the clip, the viewport, the draw colour and the alpha mode record
// into the command buffer only on a change.
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/SRGBTables.h"

#include "StateRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace TG {
namespace {

using Fixture::StateRecorder;

VkRect2D Scissor(Int x, Int y, UInt w, UInt h) { return VkRect2D{{x, y}, {w, h}}; }

// A 200 x 100 render size under the default screen rectangle (-1, -1) .. (1, 1).
// Everything the scissor is converted through is set here and given back after, whatever the
// tests before left: the screen rectangle, the clip, and no bound target (so the render size counts).
class DisplayStateMirror : public ::testing::Test {
protected:
   void SetUp() override
   {
      saved = D.renderSize;
      std::copy(std::begin(D.screenRect), std::end(D.screenRect), savedScreen);
      savedClip = {D.clipOn, D.clipAllowed, D.clipRect};
      std::copy(std::begin(Renderer.cur), std::end(Renderer.cur), savedTargets);
      savedDepth = Renderer.curDepth;
      D.renderSize = {200, 100};
      const Flt screen[4] = {-1, -1, 1, 1};
      std::copy(std::begin(screen), std::end(screen), D.screenRect);
      D.clipOn = false;
      D.clipAllowed = true;
      std::fill(std::begin(Renderer.cur), std::end(Renderer.cur), nullptr);
      Renderer.curDepth = nullptr;
   }
   void TearDown() override
   {
      D.renderSize = saved;
      std::copy(std::begin(savedScreen), std::end(savedScreen), D.screenRect);
      D.clipOn = savedClip.on;
      D.clipAllowed = savedClip.allowed;
      D.clipRect = savedClip.rect;
      std::copy(std::begin(savedTargets), std::end(savedTargets), Renderer.cur);
      Renderer.curDepth = savedDepth;
   }
   struct Clip { Bool on, allowed; Rect rect; };
   Vec2i saved;
   Flt savedScreen[4] = {};
   Clip savedClip{};
   ImageRT *savedTargets[RendererColorTargets] = {};
   ImageRT *savedDepth = nullptr;
   StateRecorder recorder;
   const Rect middle{{-0.5f, -0.5f}, {0.5f, 0.5f}}; // pixels (50, 25) .. (150, 75)
};

TEST_F(DisplayStateMirror, theSameClipTwiceSendsOneScissorAndRemovingAnAbsentClipNothing)
{
   D.clip(nullptr);                        // already off
   EXPECT_TRUE(recorder.scissors.empty());
   D.clip(&middle);
   D.clip(&middle);
   ASSERT_EQ(recorder.scissors.size(), 1u);
   EXPECT_TRUE(Fixture::SameRect(recorder.scissors[0], Scissor(50, 25, 100, 50)));
   EXPECT_TRUE(DisplayStates[0].scissorEnabled);

   DisplayStates[0].setViewport(Recti{{0, 0}, {200, 100}});
   recorder.clear();
   D.clip(nullptr);                        // the scissor goes back to the viewport
   ASSERT_EQ(recorder.scissors.size(), 1u);
   EXPECT_TRUE(Fixture::SameRect(recorder.scissors[0], Scissor(0, 0, 200, 100)));
   D.clip(nullptr);
   EXPECT_EQ(recorder.scissors.size(), 1u);
}

TEST_F(DisplayStateMirror, aClipWhileDisallowedWaitsForClipAllow)
{
   DisplayStates[0].setViewport(Recti{{0, 0}, {200, 100}});
   D.clipAllow(false);
   D.clip(&middle);
   EXPECT_TRUE(recorder.scissors.empty()); // still on the viewport
   EXPECT_FALSE(DisplayStates[0].scissorEnabled);
   D.clipAllow(true);
   ASSERT_EQ(recorder.scissors.size(), 1u);
   EXPECT_TRUE(Fixture::SameRect(recorder.scissors[0], Scissor(50, 25, 100, 50)));
   D.clipAllow(false);                     // forbidding puts the viewport back
   ASSERT_EQ(recorder.scissors.size(), 2u);
   EXPECT_TRUE(Fixture::SameRect(recorder.scissors[1], Scissor(0, 0, 200, 100)));
}

TEST_F(DisplayStateMirror, clipsOutsideTheTargetAreStoredAsTheyConvert)
{
   const struct { Rect clip; Recti stored; VkRect2D sent; } cases[] = {
      {{{0.2f, 0.2f}, {0.2f, 0.6f}}, {{0, 0}, {0, 0}}, Scissor(0, 0, 0, 0)},           // no width: all zeros
      {{{-3, -0.5f}, {0.5f, 0.5f}}, {{-200, 25}, {150, 75}}, Scissor(0, 25, 150, 50)}, // past the left edge: cut there for Vulkan
      {{{-0.5f, -0.5f}, {0.5f, 3}}, {{50, -100}, {150, 75}}, Scissor(50, 0, 100, 75)},  // past the top edge
   };
   for(const auto &c : cases)
   {
      recorder.clear();
      D.clip(&c.clip);
      const Recti &s = DisplayStates[0].scissor;
      EXPECT_EQ(s.min.x, c.stored.min.x); EXPECT_EQ(s.min.y, c.stored.min.y);
      EXPECT_EQ(s.max.x, c.stored.max.x); EXPECT_EQ(s.max.y, c.stored.max.y);
      ASSERT_EQ(recorder.scissors.size(), 1u) << c.clip.min.x;
      EXPECT_TRUE(Fixture::SameRect(recorder.scissors[0], c.sent)) << c.clip.min.x;
   }
}

TEST_F(DisplayStateMirror, viewportsAreSentFlippedOnceAndZeroSizedOnesNotAtAll)
{
   DisplayState &s = DisplayStates[0];
   s.setViewport(Recti{{32, 96}, {160, 224}});
   s.setViewport(Recti{{32, 96}, {160, 224}});
   ASSERT_EQ(recorder.viewports.size(), 1u);
   const VkViewport &v = recorder.viewports[0];
   EXPECT_EQ(v.x, 32); EXPECT_EQ(v.y, 224); EXPECT_EQ(v.width, 128); EXPECT_EQ(v.height, -128);
   EXPECT_EQ(v.minDepth, 0); EXPECT_EQ(v.maxDepth, 1);

   s.setViewport(Recti{{10, 10}, {10, 50}});
   EXPECT_EQ(s.viewport.min.x, 10);         // stored
   EXPECT_EQ(s.viewport.max.y, 50);
   EXPECT_EQ(recorder.viewports.size(), 1u); // not sent
}

TEST_F(DisplayStateMirror, withoutACommandBufferOnlyTheMirrorChanges)
{
   VkCommandRecording = false;
   D.clip(&middle);
   DisplayStates[0].setViewport(Recti{{0, 0}, {20, 20}});
   EXPECT_TRUE(recorder.scissors.empty());
   EXPECT_TRUE(recorder.viewports.empty());
   EXPECT_EQ(DisplayStates[0].scissor.max.x, 150);
   EXPECT_EQ(DisplayStates[0].viewport.max.x, 20);
}

TEST_F(DisplayStateMirror, theDrawColourSetsTheBlendColourFromTheColourTable)
{
   const Flt *const k = DisplayStates[0].render.blendConstants;
   SetDrawColor(Color{255, 128, 0, 51});
   EXPECT_EQ(k[0], SRGBToLinearTable[255]);
   EXPECT_EQ(k[1], SRGBToLinearTable[128]);
   EXPECT_FLOAT_EQ(k[3], 0.2f);
   DisplayStates[0].render.blendConstants[1] = 7; // a second call with the same colour changes nothing
   SetDrawColor(Color{255, 128, 0, 51});
   EXPECT_EQ(k[1], 7);
   D.setColorSpace(false);                 // a linear colour space divides by 255 and recomputes
   EXPECT_EQ(k[1], ByteToFloatTable[128]);
   D.setColorSpace(true);
   EXPECT_EQ(k[1], SRGBToLinearTable[128]);
}

TEST(AlphaMode, blendClassOfEveryMode)
{
   const Int classes[] = {1, 1, 3, 2, 0, 2, 2, 1, 1, 3, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1};
   for(Int mode = 0; mode <= 20; mode++) EXPECT_EQ(AlphaBlendClass(AlphaMode(mode)), classes[mode]) << mode;
   EXPECT_EQ(AlphaBlendClass(255), 1);
}

TEST(AlphaMode, setReturnsTheOldModeAndClearsTheSceneFactorOnce)
{
   const StateRecorder recorder;
   Byte target[ParamBlockBytes] = {};
   Bool changed = false;
   const ParamBlockTranslation whole{0, 0, ParamBlockBytes};
   ParamBlockBinding binding{target, &changed, &whole, 1};
   ParamBlockBinding *const savedTarget = ParamBlockTarget;
   ParamBlockTarget = &binding;

   EXPECT_EQ(SetAlphaMode(ALPHA_PREMULT), ALPHA_BLEND);
   EXPECT_EQ(SetAlphaMode(ALPHA_PREMULT), ALPHA_PREMULT); // unchanged still answers
   EXPECT_EQ(VkRenderState.blend, ALPHA_PREMULT);         // what the next draw's pipeline key reads

   Atmosphere.ParamBlock[SceneFactorFloat] = 0.75f;
   changed = false;
   SetAlphaMode(ALPHA_ADD);
   EXPECT_EQ(Atmosphere.ParamBlock[SceneFactorFloat], 0);
   EXPECT_TRUE(changed);                   // uploaded
   changed = false;
   SetAlphaMode(ALPHA_BLEND);
   EXPECT_FALSE(changed);                  // already zero: no second upload
   ParamBlockTarget = savedTarget;
}

TEST(AlphaMode, theBlendClassParameterIsWrittenOnlyWhileShadersUseIt)
{
   const StateRecorder recorder;
   ShaderBuffer &buffer = *ShaderBuffers.lockedGet("BlendClassTest");
   buffer.create(32);
   ShaderParam &p = *ShaderParams.lockedGet("BlendClassTestParam");
   p.data = buffer.data;
   p.changed = &buffer.changed;
   p.gpuSize = p.cpuSize = 32;             // declared wider than the vector: the rest is written zero
   p.translation.setNum(1);
   p.translation[0] = ShaderParam::Translation{0, 0, 32};
   ShaderParam::optimizeTranslation(p.translation, p.optimizedTranslation);
   const Flt *const stored = reinterpret_cast<const Flt *>(buffer.data);
   const auto value = [&] { return std::vector<Flt>(stored, stored + 8); };
   BlendClassParam = BlendClassParamRecord{};
   BlendClassParam.param = &p;

   buffer.changed = false;
   SetAlphaModeParam(ALPHA_PREMULT);       // no shader reads it
   D.setColorSpace(true);
   EXPECT_FALSE(buffer.changed);
   BlendClassParam.used = true;
   SetAlphaModeParam(ALPHA_PREMULT);
   EXPECT_TRUE(buffer.changed);
   EXPECT_EQ(stored[1], 3);
   buffer.changed = false;
   SetAlphaModeParam(9);                   // the same class
   EXPECT_FALSE(buffer.changed);
   SetAlphaMode(ALPHA_ADD);
   EXPECT_EQ(stored[1], 2);

   // Linking writes the colour space and the current mode's class at once; the colour space follows.
   std::fill(buffer.data, buffer.data + 32, Byte(0xFF));
   const AlphaMode before = SetAlphaMode(ALPHA_PREMULT);
   BlendClassParam = BlendClassParamRecord{};
   D.colorSpaceSRGB = false;
   LinkBlendClassParam(&p);
   EXPECT_EQ(value(), (std::vector<Flt>{0, 3, 0, 0, 0, 0, 0, 0}));
   D.setColorSpace(true);
   EXPECT_EQ(value(), (std::vector<Flt>{1, 3, 0, 0, 0, 0, 0, 0}));
   LinkBlendClassParam(nullptr);           // the shaders went: nothing is written any more
   buffer.changed = false;
   D.setColorSpace(false);
   SetAlphaMode(ALPHA_BLEND);
   EXPECT_FALSE(buffer.changed);
   EXPECT_EQ(stored[0], 1);
   D.setColorSpace(true);
   SetAlphaMode(before);
   BlendClassParam = BlendClassParamRecord{};
}

} // namespace
} // namespace TG
