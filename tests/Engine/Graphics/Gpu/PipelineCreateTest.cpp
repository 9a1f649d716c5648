// Graphics pipeline creation, seen through a shim over vkCreateGraphicsPipelines that keeps what it
// was asked for, and once for real on lavapipe with the validation layer watching.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/SpirvModules.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TG {
namespace {

// What one creation asked for, copied out of its create info.
struct Asked {
   // Read from the first stage alone, so it says nothing about what the other stages were given.
   std::vector<VkSpecializationMapEntry> spec;
   size_t specBytes = 0;
   std::vector<VkShaderStageFlagBits> stages;
   std::vector<VkPipelineColorBlendAttachmentState> blends;
   std::vector<VkVertexInputAttributeDescription> attributes;
   // patchPoints stays 0 when the create info has no tessellation state; the other three are
   // copied on each creation.
   UInt bindings = 0, patchPoints = 0, colors = 0, depthFormat = 0;
   // The MAX_ENUM defaults are not values a pipeline can ask for, so a comparison with a real
   // winding or compare operation fails unless Create filled the field.
   VkFrontFace frontFace = VK_FRONT_FACE_MAX_ENUM;
   VkCompareOp depthCompare = VK_COMPARE_OP_MAX_ENUM;
};

// While one of these lives, the global vkCreateGraphicsPipelines points at Create. The members are
// static because Create must have the plain Vulkan signature and gets no object. Keep only one
// alive at a time: a second would take Create itself for the real function, and forwarding would
// then call itself without end.
struct CreationShim {                      // refuses to reach the driver unless forward is set
   static inline std::vector<Asked> asked;
   static inline bool forward = false;
   static inline VkResult result = VK_SUCCESS;
   // The list is emptied here and not in the destructor, so asked[0] is the first creation since
   // this shim was built.
   CreationShim() : _real(vkCreateGraphicsPipelines) { asked.clear(); Real() = _real; vkCreateGraphicsPipelines = &Create; }
  // forward and result are static and outlive the object, so they are reset here; otherwise a
  // failure result set by one test would also fail the creations of the next.
  ~CreationShim() { vkCreateGraphicsPipelines = _real; forward = false; result = VK_SUCCESS; }
private:
   // Create is static and cannot reach _real, so the constructor leaves a second copy of the
   // pointer here for it.
   static PFN_vkCreateGraphicsPipelines &Real() { static PFN_vkCreateGraphicsPipelines f = nullptr; return f; }
   static VkResult VKAPI_CALL Create(VkDevice d, VkPipelineCache c, uint32_t n, const VkGraphicsPipelineCreateInfo *infos, const VkAllocationCallbacks *a, VkPipeline *out)
   {
      const VkGraphicsPipelineCreateInfo &info = infos[0];
      Asked k;
      // There is no null check: the first stage must carry specialization info even when the
      // shader has no pairs of its own. That holds because constant 60 is added to each list.
      const VkSpecializationInfo *spec = info.pStages[0].pSpecializationInfo;
      k.spec.assign(spec->pMapEntries, spec->pMapEntries + spec->mapEntryCount);
      k.specBytes = spec->dataSize;
      // The order is kept as given, since one test compares the whole stage sequence.
      for(uint32_t i = 0; i < info.stageCount; i++) k.stages.push_back(info.pStages[i].stage);
      k.blends.assign(info.pColorBlendState->pAttachments, info.pColorBlendState->pAttachments + info.pColorBlendState->attachmentCount);
      const VkPipelineVertexInputStateCreateInfo &vi = *info.pVertexInputState;
      k.bindings = vi.vertexBindingDescriptionCount;
      k.attributes.assign(vi.pVertexAttributeDescriptions, vi.pVertexAttributeDescriptions + vi.vertexAttributeDescriptionCount);
      k.patchPoints = info.pTessellationState ? info.pTessellationState->patchControlPoints : 0;
      k.frontFace = info.pRasterizationState->frontFace;
      k.depthCompare = info.pDepthStencilState->depthCompareOp;
      // The cast does not look at sType, so the rendering info has to be the first structure in
      // the pNext chain.
      const auto *rendering = static_cast<const VkPipelineRenderingCreateInfo *>(info.pNext);
      k.colors = rendering->colorAttachmentCount;
      k.depthFormat = rendering->depthAttachmentFormat;
      // Stored before the outcome is chosen, so a creation that is made to fail is still recorded.
      asked.push_back(k);
      if(forward) return Real()(d, c, n, infos, a, out);
      *out = result == VK_SUCCESS ? reinterpret_cast<VkPipeline>(uintptr_t(0x77)) : VK_NULL_HANDLE;
      // On success the caller has received 0x77, which is only good for comparing with null. On
      // failure the output was set to null, as a driver would leave it.
      return result;
   }
   PFN_vkCreateGraphicsPipelines _real;
};

// A technique whose modules and layout are stand-in handles: nothing reaches the driver.
class Creation : public testing::Test {
protected:
   Shader shader;
   CreationShim shim;
   void SetUp() override
   {
      // The device only has to be non-null here, because the shim never uses it unless it
      // forwards.
      VkLogicalDevice = reinterpret_cast<VkDevice>(uintptr_t(1));
      shader.name = "Fixture";
      shader.modules[ST_VS] = reinterpret_cast<VkShaderModule>(uintptr_t(0x10));
      shader.modules[ST_PS] = reinterpret_cast<VkShaderModule>(uintptr_t(0x11));
      shader.pipelineLayout = reinterpret_cast<VkPipelineLayout>(uintptr_t(0x20));
   }
   // Runs before the members are destroyed, so shader no longer holds made-up handles when it
   // goes, and no later test finds the made-up device.
   void TearDown() override
   {
      VkLogicalDevice = VK_NULL_HANDLE;
      shader.modules[ST_VS] = shader.modules[ST_PS] = shader.modules[ST_HS] = shader.modules[ST_DS] = VK_NULL_HANDLE;
      shader.pipelineLayout = VK_NULL_HANDLE;
      // Undoes the 1 that theSpecializationLineIsLoggedWhenAsked sets, as this switch is global.
      VkSpecDebugSwitch = -1;
   }
   // Fills just the first colors formats and leaves every field not named here at its VkPsoKey
   // default; key(0) therefore describes a pipeline without attachments.
   VkPsoKey key(Byte colors = 1)
   {
      VkPsoKey k;
      k.shader = &shader;
      k.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
      k.colorCount = colors;
      for(Byte i = 0; i < colors; i++) k.colorFormats[i] = VK_FORMAT_R8G8B8A8_UNORM;
      return k;
   }
   // Pair i gets id 100 + i and value -i, so spec(2) gives 100=0 and 101=-1. Id and value differ
   // for each pair, which shows up any mix-up of order.
   void spec(Int pairs) { shader.spec.setNum(pairs); for(Int i = 0; i < pairs; i++) shader.spec[i] = SpecConstant{UInt(100 + i), -i}; }
};

// The list holds at most 16 of the shader's pairs, and constant 60 comes after them. With 20
// pairs, 16 are kept and the total is 17; with none, constant 60 stands alone.
TEST_F(Creation, specializationPairsAreCappedAndConstant60Follows)
{
   const struct { Int pairs; UInt entries; } cases[] = {{2, 3}, {20, 17}, {0, 1}};
   for(const auto &c : cases)
   {
      spec(c.pairs);
      VkPsoKey k = key();
      k.spec60 = 1;
      EXPECT_NE(VkCreateGraphicsPipeline(k), VK_NULL_HANDLE);
      const Asked &a = CreationShim::asked.back();
      ASSERT_EQ(a.spec.size(), c.entries) << c.pairs;
      // Each value takes four bytes and they are packed without gaps: 2 pairs make 3 entries and
      // 12 bytes, with constant 60 at offset 8.
      EXPECT_EQ(a.specBytes, c.entries * 4);
      EXPECT_EQ(a.spec.back().constantID, 60u);
      EXPECT_EQ(a.spec.back().offset, (c.entries - 1) * 4);
      // With no pairs the first entry is constant 60 itself, so there is no id 100 to look for.
      if(c.entries > 1) { EXPECT_EQ(a.spec[0].constantID, 100u); }
   }
   // The fragment stage comes first, which means that the shim's pStages[0] is the fragment stage
   // in these tests.
   EXPECT_EQ(CreationShim::asked[0].stages, (std::vector<VkShaderStageFlagBits>{VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_VERTEX_BIT}));
}

TEST_F(Creation, theSpecializationLineIsLoggedWhenAsked)
{
   spec(2);
   VkSpecDebugSwitch = 1;
   // Has to exist before the creation, so that the line is logged during its life.
   const Fixture::LogLines log;
   VkCreateGraphicsPipeline(key());
   EXPECT_TRUE(log.has("[VkSpec] pipeline specialization: id100=0 id101=-1 id60=0"));
}

TEST_F(Creation, blendModeSevenOverridesOnlyTheSecondOfSeveralAttachments)
{
   VkPsoKey k = key(3);
   k.blend = 7;
   VkCreateGraphicsPipeline(k);
   // The same key with a single attachment: there is no second slot, so the override must not
   // appear anywhere.
   k.colorCount = 1;
   VkCreateGraphicsPipeline(k);
   // Taken after both creations on purpose: a push_back into asked may move the records and leave
   // an earlier reference dangling.
   const auto &three = CreationShim::asked[0].blends;
   ASSERT_EQ(three.size(), 3u);
   // Mode 7's own row: SRC_ALPHA, ONE_MINUS_SRC_ALPHA for colour; ZERO, ONE_MINUS_SRC_ALPHA for alpha.
   const auto isRowSeven = [](const VkPipelineColorBlendAttachmentState &s) {
      return s.srcColorBlendFactor == VK_BLEND_FACTOR_SRC_ALPHA && s.dstColorBlendFactor == VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA &&
             s.srcAlphaBlendFactor == VK_BLEND_FACTOR_ZERO && s.dstAlphaBlendFactor == VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
   };
   EXPECT_TRUE(isRowSeven(three[0]));
   EXPECT_TRUE(isRowSeven(three[2]));
   // The second attachment computes source * (1 - destination) + destination. With 0.5 in both,
   // that is 0.5 * 0.5 + 0.5 = 0.75, so the result approaches 1 without passing it.
   EXPECT_EQ(three[1].srcColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR);
   EXPECT_EQ(three[1].dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
   EXPECT_EQ(three[1].srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR);
   EXPECT_EQ(three[1].dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
   EXPECT_EQ(three[1].colorBlendOp, VK_BLEND_OP_ADD);
   EXPECT_EQ(three[1].colorWriteMask, UInt(0xF));
   ASSERT_EQ(CreationShim::asked[1].blends.size(), 1u);
   EXPECT_TRUE(isRowSeven(CreationShim::asked[1].blends[0]));
}

// VkBlendAttachmentState maps a mode to a plain structure, so neither the shim nor a device is
// needed.
TEST(BlendTable, everyModeGivesItsRow)
{
   constexpr VkBlendFactor Z = VK_BLEND_FACTOR_ZERO, O = VK_BLEND_FACTOR_ONE, SA = VK_BLEND_FACTOR_SRC_ALPHA,
                           ISA = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, IDA = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                           DC = VK_BLEND_FACTOR_DST_COLOR, DA = VK_BLEND_FACTOR_DST_ALPHA, CC = VK_BLEND_FACTOR_CONSTANT_COLOR,
                           ICC = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, CA = VK_BLEND_FACTOR_CONSTANT_ALPHA,
                           ICA = VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, ISC = VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                           IDC = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
   // Modes 18, 200 and 255 expect one and the same row, the one for numbers without a row of their
   // own. Mode 0 is missing because it turns blending off and is checked after the loop. Mode 16
   // shows why colour and alpha need separate columns: it keeps the destination colour but
   // replaces its alpha.
   const struct { Byte mode; VkBlendFactor srcColor, dstColor, srcAlpha, dstAlpha; } rows[] = {
      {1, SA, ISA, IDA, O},   {2, O, ISA, IDA, O},   {3, O, O, O, O},        {4, DC, Z, DA, Z},
      {5, O, O, Z, O},        {6, SA, O, Z, O},      {7, SA, ISA, Z, ISA},   {8, SA, ISA, CA, ISA},
      {9, O, ISA, Z, ISA},    {10, SA, O, CA, ISA},  {11, SA, ISA, CA, ISA}, {12, SA, ISA, Z, O},
      {13, CC, ICC, CA, ICA}, {14, CC, ISC, O, ISA}, {15, CC, ISC, Z, ISA},  {16, Z, O, O, Z},
      {17, IDC, Z, IDA, Z},   {18, SA, ISA, O, Z},   {200, SA, ISA, O, Z},   {255, SA, ISA, O, Z}};
   for(const auto &r : rows)
   {
      const VkPipelineColorBlendAttachmentState s = VkBlendAttachmentState(r.mode);
      // The mode is cast to int so that a failure prints a number and not a character.
      EXPECT_EQ(s.blendEnable, VK_TRUE) << int(r.mode);
      EXPECT_EQ(s.srcColorBlendFactor, r.srcColor) << int(r.mode);
      EXPECT_EQ(s.dstColorBlendFactor, r.dstColor) << int(r.mode);
      EXPECT_EQ(s.srcAlphaBlendFactor, r.srcAlpha) << int(r.mode);
      EXPECT_EQ(s.dstAlphaBlendFactor, r.dstAlpha) << int(r.mode);
      EXPECT_EQ(s.colorBlendOp, VK_BLEND_OP_ADD) << int(r.mode);
      EXPECT_EQ(s.alphaBlendOp, VK_BLEND_OP_ADD) << int(r.mode);
      EXPECT_EQ(s.colorWriteMask, r.mode == 5 ? UInt(0x7) : UInt(0xF)) << int(r.mode);  // RGB only for mode 5
   }
   EXPECT_FALSE(VkBlendAttachmentState(0).blendEnable);
   // Even with blending off all four channels must be written; a mask of 0 would make the draw
   // leave no colour.
   EXPECT_EQ(VkBlendAttachmentState(0).colorWriteMask, UInt(0xF));
}

TEST_F(Creation, aHullStageReversesTheWindingAndTakesTrianglePatches)
{
   // Hull and domain modules are set together, and with the vertex and fragment modules they make
   // the four stages expected below.
   shader.modules[ST_HS] = reinterpret_cast<VkShaderModule>(uintptr_t(0x12));
   shader.modules[ST_DS] = reinterpret_cast<VkShaderModule>(uintptr_t(0x13));
   VkPsoKey k = key();
   k.frontFace = 1;
   k.depthCompare = 9;                     // above 4 acts as 4
   VkCreateGraphicsPipeline(k);
   // Valid only until the next creation, which may move the records; hence the later checks call
   // back() again.
   const Asked &a = CreationShim::asked.back();
   EXPECT_EQ(a.frontFace, VK_FRONT_FACE_CLOCKWISE);
   EXPECT_EQ(a.patchPoints, 3u);
   EXPECT_EQ(a.depthCompare, VK_COMPARE_OP_LESS);
   EXPECT_EQ(a.stages.size(), 4u);
   // The key stays the same, so the changed winding and patch size can come only from the shader's
   // modules. Front face 1 means clockwise with a hull stage and counter-clockwise without.
   shader.modules[ST_HS] = shader.modules[ST_DS] = VK_NULL_HANDLE;
   VkCreateGraphicsPipeline(k);
   EXPECT_EQ(CreationShim::asked.back().frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
   EXPECT_EQ(CreationShim::asked.back().patchPoints, 0u);
}

TEST_F(Creation, vertexInputComesFromTheRegistryAndTheShadersReadMask)
{
   // The stride of 20 is 8 + 8 + 4 bytes, which puts the three attributes at offsets 0, 8 and 16.
   const VkVertexInputBindingDescription binding{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
   const VkVertexInputAttributeDescription attributes[] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {4, 0, VK_FORMAT_R32G32_SFLOAT, 8}, {12, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
   VkPsoKey k = key();
   k.vtxFormat = VkRegisterVtxFormat(binding, attributes, 3);
   // Bit n stands for location n. Bits 0 and 12 are set, so the registered attribute at location 4
   // is left out and two of three remain, in their registered order.
   shader.inputMask = (1u << 0) | (1u << 12);
   VkCreateGraphicsPipeline(k);
   const Asked &read = CreationShim::asked.back();
   EXPECT_EQ(read.bindings, 1u);
   ASSERT_EQ(read.attributes.size(), 2u);
   EXPECT_EQ(read.attributes[1].location, 12u);

   k.vtxFormat = UInt(VkVtxFormatCount() + 1); // unknown: no vertex input at all
   VkCreateGraphicsPipeline(k);
   EXPECT_EQ(CreationShim::asked.back().bindings, 0u);
   EXPECT_TRUE(CreationShim::asked.back().attributes.empty());

   // Depth format 0 is VK_FORMAT_UNDEFINED, so this pipeline has neither colour nor depth.
   VkPsoKey bare = key(0);                 // no attachments at all still makes a pipeline
   EXPECT_NE(VkCreateGraphicsPipeline(bare), VK_NULL_HANDLE);
   EXPECT_EQ(CreationShim::asked.back().colors, 0u);
   EXPECT_EQ(CreationShim::asked.back().depthFormat, 0u);
}

// A missing layout or shader is turned down before vkCreateGraphicsPipelines is called, and
// silently. Only an error returned by that call is logged, with the shader's name and the result
// code.
TEST_F(Creation, failuresYieldNullAndOnlyTheDriversIsLogged)
{
   const Fixture::LogLines log;
   shader.pipelineLayout = VK_NULL_HANDLE;
   EXPECT_EQ(VkCreateGraphicsPipeline(key()), VK_NULL_HANDLE);
   // The layout is put back so that the null shader is the only thing wrong in the next case.
   shader.pipelineLayout = reinterpret_cast<VkPipelineLayout>(uintptr_t(0x20));
   VkPsoKey none = key();
   none.shader = nullptr;
   EXPECT_EQ(VkCreateGraphicsPipeline(none), VK_NULL_HANDLE);
   EXPECT_TRUE(CreationShim::asked.empty());
   EXPECT_TRUE(log.all().empty());
   // VK_ERROR_OUT_OF_HOST_MEMORY has the value -1, which is the number expected in the log line.
   // The shim's destructor sets the result back to success.
   CreationShim::result = VK_ERROR_OUT_OF_HOST_MEMORY;
   EXPECT_EQ(VkCreateGraphicsPipeline(key()), VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("VkCreateGraphicsPipeline failed: shader=\"Fixture\" result=-1"));
}

// Reads a two-component position at location 0 and writes (x, y, 0, 1). It uses no other input,
// which is why the real test needs only bit 0 in inputMask.
constexpr CChar8 VertexText[] = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Vertex %main "main" %pos %out
OpDecorate %pos Location 0
OpDecorate %out BuiltIn Position
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%v2 = OpTypeVector %float 2
%v4 = OpTypeVector %float 4
%pIn = OpTypePointer Input %v2
%pOut = OpTypePointer Output %v4
%pos = OpVariable %pIn Input
%out = OpVariable %pOut Output
%f0 = OpConstant %float 0
%f1 = OpConstant %float 1
%main = OpFunction %void None %fn
%e = OpLabel
%p = OpLoad %v2 %pos
%x = OpCompositeExtract %float %p 0
%y = OpCompositeExtract %float %p 1
%v = OpCompositeConstruct %v4 %x %y %f0 %f1
OpStore %out %v
OpReturn
OpFunctionEnd
)";

// Writes the constant (1, 0, 0, 1), opaque red, to colour location 0 and reads no resources at
// all.
constexpr CChar8 PixelText[] = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %out
OpExecutionMode %main OriginUpperLeft
OpDecorate %out Location 0
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%pOut = OpTypePointer Output %v4
%out = OpVariable %pOut Output
%f0 = OpConstant %float 0
%f1 = OpConstant %float 1
%c = OpConstantComposite %v4 %f1 %f0 %f0 %f1
%main = OpFunction %void None %fn
%e = OpLabel
OpStore %out %c
OpReturn
OpFunctionEnd
)";

using RealCreation = Fixture::EngineDevice;

// There is no CreationShim here, so each creation goes through to the driver and needs real
// modules, a real layout and formats that fit together.
TEST_F(RealCreation, lavapipeBuildsEveryVariantWithoutComplaint)
{
   Shader shader;
   shader.name = "Real";
   for(const auto &[stage, text] : {std::pair{ST_VS, VertexText}, std::pair{ST_PS, PixelText}})
   {
      const Fixture::Words words = Fixture::AssembleSpirv(text);
      // An empty result means that the text did not assemble; stopping here keeps it away from
      // vkCreateShaderModule.
      ASSERT_FALSE(words.empty());
      VkShaderModuleCreateInfo info = vkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
      info.codeSize = words.size() * 4;
      info.pCode = words.data();
      ASSERT_EQ(vkCreateShaderModule(VkLogicalDevice, &info, nullptr, &shader.modules[stage]), VK_SUCCESS);
   }
   // No descriptor sets and no push constants, which is enough because neither module uses any.
   const VkPipelineLayoutCreateInfo layout = vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
   ASSERT_EQ(vkCreatePipelineLayout(VkLogicalDevice, &layout, nullptr, &shader.pipelineLayout), VK_SUCCESS);
   shader.spec.setNum(1);
   // Neither module declares a specialization constant. Vulkan ignores map entries whose id a
   // module does not have, so this checks only that the list itself is well formed.
   shader.spec[0] = SpecConstant{5, 1};
   // Leaves only location 0, so the colour at location 12 is dropped from the vertex input
   // although the format has it.
   shader.inputMask = 1;
   const VkVertexInputBindingDescription binding{0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
   const VkVertexInputAttributeDescription attributes[] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {12, 0, VK_FORMAT_R8G8B8A8_UNORM, 8}};
   const UInt format = VkRegisterVtxFormat(binding, attributes, 2);
   // The test device enables neither independent blending nor line polygons: those stay with the shim.
   const struct { Byte blend, colors, depthTest, cull, bias; UInt depth; } variants[] = {
      {0, 1, 0, 0, 0, 0}, {7, 1, 0, 1, 0, 0}, {1, 3, 0, 0, 0, 0}, {13, 1, 1, 0, 1, VK_FORMAT_D32_SFLOAT}, {1, 0, 1, 0, 0, VK_FORMAT_D32_SFLOAT}, {0, 0, 0, 0, 0, 0}};
   // The rows cover plain and blended colour, three attachments, depth with bias, depth alone and
   // no attachments. The row with three attachments uses mode 1 and not 7, because mode 7 gives
   // the second attachment other factors and that needs independent blending.
   for(const auto &v : variants)
   {
      VkPsoKey k;
      k.shader = &shader;
      k.vtxFormat = format;
      k.blend = v.blend;
      k.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
      k.samples = 1;
      k.depthTest = k.depthWrite = v.depthTest;
      k.depthClip = 1;
      k.cullBack = v.cull;
      k.depthBias = v.bias;
      k.colorCount = v.colors;
      for(Byte i = 0; i < v.colors; i++) k.colorFormats[i] = VK_FORMAT_B8G8R8A8_UNORM;
      k.depthFormat = v.depth;
      const VkPipeline p = VkCreateGraphicsPipeline(k);
      EXPECT_NE(p, VK_NULL_HANDLE) << Int(v.blend);
      // Vulkan accepts a null handle here, so a variant that failed does not stop the ones after
      // it.
      vkDestroyPipeline(VkLogicalDevice, p, nullptr);
   }
   vkDestroyPipelineLayout(VkLogicalDevice, shader.pipelineLayout, nullptr);
   for(VkShaderModule m : shader.modules) if(m) vkDestroyShaderModule(VkLogicalDevice, m, nullptr);
   // The handles are cleared once destroyed, so that shader does not go out of scope still holding
   // them.
   shader.pipelineLayout = VK_NULL_HANDLE;
   for(VkShaderModule &m : shader.modules) m = VK_NULL_HANDLE;
}

} // namespace
} // namespace TG
