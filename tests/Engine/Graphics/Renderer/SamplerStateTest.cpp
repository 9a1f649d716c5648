// The built-in samplers as the display makes them on lavapipe, the shared buffers' size check with
// its fatal texts, and restore sending the whole state again.
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/RealDisplay.h"
#include "StateRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace TG {
namespace {

using ::testing::HasSubstr;

// Every sampler creation's settings, by the handle it made, passed on to the driver.
struct SamplerInfos {
   // The mode is stored separately because the copied info's pNext still points at the caller's
   // structure, which may be gone once creation returns.
   struct Seen { VkSamplerCreateInfo info; Bool reduced; VkSamplerReductionMode mode; };
   // Static because the hook is a plain function pointer and has no object to reach it through.
   static inline std::map<VkSampler, Seen> made;
   // The driver's function is stored before the hook is installed, so Create has something to
   // forward to from its first call. The map is emptied because the driver may hand out old handle
   // values again.
   SamplerInfos() : _real(vkCreateSampler) { made.clear(); Real() = _real; vkCreateSampler = &Create; }
  ~SamplerInfos() { vkCreateSampler = _real; }
   // Throws for a sampler that was not created while the hook was in place, which fails the test.
   static const Seen &of(const ShaderSampler &s) { return made.at(s.sampler); }

private:
   static PFN_vkCreateSampler &Real() { static PFN_vkCreateSampler f = nullptr; return f; }
   static VkResult VKAPI_CALL Create(VkDevice d, const VkSamplerCreateInfo *info, const VkAllocationCallbacks *a, VkSampler *out)
   {
      const VkResult r = Real()(d, info, a, out);
      // The cast holds as long as a non-null pNext points at a reduction-mode structure.
      const auto *const reduction = static_cast<const VkSamplerReductionModeCreateInfo *>(info->pNext);
      // Recorded after the driver's call, since the handle that serves as key exists only on
      // success.
      if(r == VK_SUCCESS) made[*out] = Seen{*info, reduction != nullptr, reduction ? reduction->reductionMode : VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE};
      return r;
   }
   PFN_vkCreateSampler _real;
};

using SamplerTable = Fixture::RealDisplay;

TEST_F(SamplerTable, createMakesTheTwelveSamplersWithTheTableSettings)
{
   ASSERT_TRUE(D.create());
   const Bool minMax = VkDeviceCaps.samplerMinMax;
   // Installed after the display has come up; the samplers are then made a second time by
   // DisplayState::create, so that their settings pass through the hook.
   const SamplerInfos infos;
   // Distinctive values show where the display's settings end up: the Render row expects
   // anisotropy 4, bias 0.25 and minimum level 1, while the other rows keep their own numbers.
   D.texFilter = 4;
   D.texMipBias = 0.25f;
   D.texMipMin = 1;
   DisplayState::create();

   constexpr auto W = VK_SAMPLER_ADDRESS_MODE_REPEAT, C = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
   constexpr auto L = VK_FILTER_LINEAR, N = VK_FILTER_NEAREST;
   constexpr auto ML = VK_SAMPLER_MIPMAP_MODE_LINEAR, MN = VK_SAMPLER_MIPMAP_MODE_NEAREST;
   // The mag column also stands for the minifying filter, and aniso 0 means that anisotropy is
   // off. AnisoClamp follows the device: a limit of 16 expects 16, a limit of 1 expects it off.
   // These ten rows and the two reduction samplers below make the twelve.
   const struct { const ShaderSampler *s; CChar8 *name; VkFilter mag; VkSamplerMipmapMode mip; VkSamplerAddressMode u, v, w; Flt bias; Flt aniso; Flt minLod; Bool compare; } table[] = {
      {&SamplerRender,      "Render",      L, ML, W, W, W, 0.25f, 4, 1, false},
      {&SamplerPoint,       "Point",       N, MN, C, C, C, 0,     0, 0, false},
      {&SamplerLinearClamp, "LinearClamp", L, ML, C, C, C, -0.5f, 0, 0, false},
      {&SamplerLinearWrap,  "LinearWrap",  L, ML, W, W, W, -0.5f, 0, 0, false},
      {&SamplerShadowMap,   "ShadowMap",   L, MN, C, C, C, 0,     0, 0, true},
      {&SamplerFont,        "Font",        L, ML, C, C, C, -0.5f, 0, 0, false},
      {&SamplerLinearCWW,   "LinearCWW",   L, ML, C, W, W, 0,     0, 0, false},
      {&SamplerLinearWCC,   "LinearWCC",   L, ML, W, C, C, 0,     0, 0, false},
      {&SamplerLinearCWC,   "LinearCWC",   L, ML, C, W, C, 0,     0, 0, false},
      {&SamplerAnisoClamp,  "AnisoClamp",  L, ML, C, C, C, -0.5f, Flt(D.maxAnisotropy > 1 ? D.maxAnisotropy : 0), 0, false},
   };
   for(const auto &t : table)
   {
      ASSERT_TRUE(t.s->sampler) << t.name;
      const VkSamplerCreateInfo &i = SamplerInfos::of(*t.s).info;
      EXPECT_EQ(i.magFilter, t.mag) << t.name;
      EXPECT_EQ(i.minFilter, t.mag) << t.name;
      EXPECT_EQ(i.mipmapMode, t.mip) << t.name;
      EXPECT_EQ(i.addressModeU, t.u) << t.name;
      EXPECT_EQ(i.addressModeV, t.v) << t.name;
      EXPECT_EQ(i.addressModeW, t.w) << t.name;
      EXPECT_EQ(i.mipLodBias, t.bias) << t.name;
      EXPECT_EQ(i.anisotropyEnable, t.aniso > 0) << t.name;
      if(t.aniso > 0) { EXPECT_EQ(i.maxAnisotropy, t.aniso) << t.name; }
      EXPECT_EQ(i.minLod, t.minLod) << t.name;
      EXPECT_EQ(i.maxLod, 1000.0f) << t.name;
      EXPECT_EQ(i.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK) << t.name;
      EXPECT_EQ(i.compareEnable, t.compare) << t.name;
      if(t.compare) { EXPECT_EQ(i.compareOp, VK_COMPARE_OP_GREATER_OR_EQUAL); }
   }
   // Without the device feature both handles stay null, and the table comparison below then
   // expects null in their slots.
   EXPECT_EQ(SamplerMinimum.sampler != VK_NULL_HANDLE, minMax);
   EXPECT_EQ(SamplerMaximum.sampler != VK_NULL_HANDLE, minMax);
   if(minMax)
   {
      EXPECT_EQ(SamplerInfos::of(SamplerMinimum).mode, VK_SAMPLER_REDUCTION_MODE_MIN);
      EXPECT_EQ(SamplerInfos::of(SamplerMaximum).mode, VK_SAMPLER_REDUCTION_MODE_MAX);
   }
   // The shaders' table, bindings 144 onwards, in its fixed order.
   const ShaderSampler *const order[] = {&SamplerRender, &SamplerPoint, &SamplerLinearClamp, &SamplerLinearWrap, &SamplerShadowMap,
                                         &SamplerFont, &SamplerLinearCWW, &SamplerMinimum, &SamplerMaximum};
   // Entry i belongs to binding 144 + i, so SamplerFont at index 5 is binding 149. Changing the
   // order here means changing the shaders' bindings too.
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) EXPECT_EQ(VkBuiltinSamplers[i], order[i]->sampler) << i;

   D.texFilter = 0;                        // nearest magnification, no anisotropy, point mips
   D.texMipFilter = false;
   CreateDefaultSampler();
   const VkSamplerCreateInfo &r = SamplerInfos::of(SamplerRender).info;
   EXPECT_EQ(r.magFilter, VK_FILTER_NEAREST);
   // Only magnification turns nearest; minification stays linear even with the filter setting at
   // 0.
   EXPECT_EQ(r.minFilter, VK_FILTER_LINEAR);
   EXPECT_EQ(r.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
   EXPECT_FALSE(r.anisotropyEnable);
   // The rebuilt sampler has a new handle, and slot 0 must follow it or shaders would go on using
   // the old one.
   EXPECT_EQ(VkBuiltinSamplers[0], SamplerRender.sampler);
   // The display object is global, so the settings are put to these values for the tests that run
   // later in the process.
   D.texFilter = 16; D.texMipFilter = true; D.texMipBias = 0; D.texMipMin = 0;
}

// A registry as "Main" would fill it: the shared parameters and buffers at their sizes.
class BufferSizes : public ::testing::Test {
protected:
   void SetUp() override
   {
      for(CChar8 *name : {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color", "FurVel"})
         ShaderBuffers.lockedGet(name)->create(64);
      // The size-checked buffers are created again over the 64 bytes given above. FurVel is
      // registered both as a buffer of 4096 bytes and as a parameter of 3072, in separate
      // registries.
      ShaderBuffers.lockedGet("ObjMatrix")->create(12288);
      ShaderBuffers.lockedGet("ObjMatrixPrev")->create(12288);
      ShaderBuffers.lockedGet("FurVel")->create(4096);
      param("ViewMatrix", 12288);
      param("ViewMatrixPrev", 12288);
      param("FurVel", 3072);
   }
   void TearDown() override
   {
      // Both registries are global; entries left behind would reach the next test.
      ShaderParams.del();
      ShaderBuffers.del();
   }
   static ShaderParam &param(CChar8 *name, UInt bytes)
   {
      // The entry is made on the first ask for a name; a later call changes its size in place,
      // which the wrong-size cases rely on.
      ShaderParam &p = *ShaderParams.lockedGet(name);
      p.cpuSize = bytes;
      return p;
   }
};

TEST_F(BufferSizes, eachWrongSizeEndsWithItsTextAndLine)
{
   const struct { CChar8 *name; Bool buffer; CChar8 *line; } cases[] = {
      {"ViewMatrix", false, "852"}, {"ViewMatrixPrev", false, "853"}, {"FurVel", false, "854"},
      {"ObjMatrix", true, "856"}, {"ObjMatrixPrev", true, "857"}, {"FurVel", true, "858"},
   };
   for(const auto &c : cases)
   {
      // Matched as a literal substring, not as a regular expression, so one escaped backslash per
      // separator is enough.
      const std::string text = std::string("Unexpected size of '") + c.name + "'\nFile: \"Engine\\Source\\Graphics\\Display State\"\nLine: " + c.line;
      // The wrong size is set inside the death statement, which runs in a child process. The
      // parent's registries keep the right sizes, so each case has a single wrong entry.
      EXPECT_DEATH({
         Fixture::FatalTextToStderr();
         if(c.buffer) ShaderBuffers.lockedGet(c.name)->create(100);
         else         param(c.name, 100);
         DisplayState::checkBufferSizes();
      }, ::testing::HasSubstr(text)) << c.name << (c.buffer ? " buffer" : " parameter");
   }
}

TEST_F(BufferSizes, aMissingDefaultBufferIsFatalAndMatchingSizesRestore)
{
   // The three checked buffers are rebuilt at their right sizes, so the size check passes and the
   // first missing default buffer, "Frame", is what ends the program.
   EXPECT_DEATH({
      Fixture::FatalTextToStderr();
      ShaderBuffers.del();
      for(CChar8 *name : {"ObjMatrix", "ObjMatrixPrev", "FurVel"}) ShaderBuffers.lockedGet(name);
      ShaderBuffers.lockedGet("ObjMatrix")->create(12288);
      ShaderBuffers.lockedGet("ObjMatrixPrev")->create(12288);
      ShaderBuffers.lockedGet("FurVel")->create(4096);
      DisplayState::checkBufferSizes();
   }, HasSubstr("Shader Buffer \"Frame\" not found."));

   // In place before the check, because a passing check goes on to restore, which sends state
   // although this fixture brings up no device.
   const Fixture::StateRecorder recorder;
   DisplayState::checkBufferSizes();       // passes, then restores
   EXPECT_EQ(ViewMatrixParams.current, FindShaderParam("ViewMatrix"));
   EXPECT_EQ(ViewMatrixParams.previous, FindShaderParam("ViewMatrixPrev"));
}

// The eight default buffers with rings of their own that are no real buffers.
TEST_F(BufferSizes, restoreSendsTheStateOnceAndBindsTheDefaultBuffersButPinnedSlots)
{
   // The order is that of the slots: index i is slot i, which puts "Viewport" at 6.
   CChar8 *const names[] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
   VkGpuBuffer rings[8];
   for(Int i = 0; i < 8; i++)
   {
      ShaderBuffer &b = *ShaderBuffers.lockedGet(names[i]);
      // Made-up, distinct handles from 0x1000 to 0x1007; they are compared and not used as real
      // buffers.
      rings[i].buffer = reinterpret_cast<VkBuffer>(UIntPtr(0x1000 + i));
      b.ring = &rings[i];
      b.gpuSize = 64;
   }
   Fixture::StateRecorder recorder;
   DisplayState &s = DisplayStates[0];
   s.setViewport(Recti{{0, 0}, {64, 32}});
   s.scissor = Recti{{4, 4}, {20, 20}};
   s.setScissorEnabled(true);
   SetDrawColor(Color{10, 20, 30, 40});
   s.render.depthTest = 1;
   s.render.blend = ALPHA_ADD;
   VkSlotTable.pinned = 1u << 6;           // "Viewport" is its owner's
   const VkBuffer pinned = reinterpret_cast<VkBuffer>(UIntPtr(0x77));
   VkSlotTable.buffers[6] = VkBufferSlot{pinned, 0, 16};
   // The setup calls above may have been recorded as well; clearing leaves just what restore
   // sends.
   recorder.clear();

   DisplayState::restore();
   EXPECT_EQ(recorder.viewports.size(), 1u);
   ASSERT_EQ(recorder.scissors.size(), 1u); // the scissor once, though it is both stored and switched on
   // Corners 4 and 20 become offset 4 and extent 16.
   EXPECT_TRUE(Fixture::SameRect(recorder.scissors[0], VkRect2D{{4, 4}, {16, 16}}));
   EXPECT_TRUE(s.scissorEnabled);
   EXPECT_EQ(s.render.depthTest, 1);
   EXPECT_EQ(s.render.blend, ALPHA_ADD);
   // Red sits in the lowest byte: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28.
   EXPECT_EQ(s.drawColor, 0x281E140Au);
   for(Int i = 0; i < 8; i++)
      EXPECT_EQ(VkSlotTable.buffers[i].buffer, i == 6 ? pinned : rings[i].buffer) << names[i];
   // Rebound buffers leave the descriptor set out of date, so it must be marked for rewriting.
   EXPECT_TRUE(VkSlotTable.setDirty);
   // The rings live on this function's stack, so they are detached before TearDown deletes the
   // buffers.
   for(Int i = 0; i < 8; i++) ShaderBuffers.lockedGet(names[i])->ring = nullptr;
   // The slot table is global too; resetting it drops the pin and the made-up handles.
   VkSlotTable = VkSlotTableRecord{};
}

} // namespace
} // namespace TG
