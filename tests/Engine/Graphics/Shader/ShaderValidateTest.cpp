// A technique's Vulkan objects on lavapipe, with the validation layer watching: per-shader modules
// whose bindings agree with the technique's set layout (a pipeline is built from them), the
// buffer-slot and image numbering across stages, the descriptor kinds, the shared layouts and the
// release.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/VulkanShader.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/Techniques.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::Names;
using Fixture::Stage;
using Fixture::Words;

// Joins a live Vulkan device with a shader file built in memory: technique() fills in a shader
// from two stages, and validate or the file's lookup then makes its modules and layouts.
class ShaderValidate : public Fixture::EngineDevice, public Fixture::TechniqueFile {
protected:
   void TearDown() override
   {
      // Objects made from a device must be destroyed before it, so the shaders go first, then the
      // shared descriptor objects, and the base class takes down the device last.
      file.del();
      VkDestroyDescriptorObjects();
      EngineDevice::TearDown();
   }

   // The pipeline the technique's modules and layout make: the layer checks that they agree.
   Bool buildsPipeline(const Shader &s)
   {
      VkPipelineShaderStageCreateInfo stages[2] = {vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
                                                   vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
      stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;   stages[0].module = s.modules[ST_VS]; stages[0].pName = "main";
      stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT; stages[1].module = s.modules[ST_PS]; stages[1].pName = "main";
      const auto vertexInput = vkInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
      auto assembly = vkInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
      assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
      auto viewport = vkInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
      // Viewport and scissor are dynamic states, so no rectangles are given, but their counts are
      // still required.
      viewport.viewportCount = viewport.scissorCount = 1;
      auto raster = vkInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
      // A line width other than 1 needs a device feature, and the zero of an empty struct would
      // not be valid.
      raster.lineWidth = 1;
      auto multisample = vkInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
      multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
      VkPipelineColorBlendAttachmentState attachment{};
      attachment.colorWriteMask = 0xF;
      auto blend = vkInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
      blend.attachmentCount = 1;
      blend.pAttachments = &attachment;
      const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
      auto dynamic = vkInfo<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
      dynamic.dynamicStateCount = 2;
      dynamic.pDynamicStates = dynamics;
      const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
      auto rendering = vkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
      rendering.colorAttachmentCount = 1;
      rendering.pColorAttachmentFormats = &format;
      auto info = vkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
      // The pipeline has no render pass; the attachment format is given through dynamic rendering
      // instead, and has to be chained here for that.
      info.pNext = &rendering;
      info.stageCount = 2;
      info.pStages = stages;
      info.pVertexInputState = &vertexInput;
      info.pInputAssemblyState = &assembly;
      info.pViewportState = &viewport;
      info.pRasterizationState = &raster;
      info.pMultisampleState = &multisample;
      info.pColorBlendState = &blend;
      info.pDynamicState = &dynamic;
      // This is the point of the function: the modules' bindings are checked against the layout
      // the same technique made.
      info.layout = s.pipelineLayout;
      VkPipeline pipeline = VK_NULL_HANDLE;
      // The pipeline is just a probe, so it is destroyed at once and no handle reaches the caller.
      if(vkCreateGraphicsPipelines(VkLogicalDevice, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) return false;
      vkDestroyPipeline(VkLogicalDevice, pipeline, nullptr);
      return true;
   }

   // Looks the name up in the list merged over the stages. A missing name gives -1, which no
   // expected slot equals, so it fails a comparison and does not index the list with a negative
   // number.
   static Int SlotOf(const Shader &s, CChar8 *name)
   {
      const Int at = VkFindStageBuffer(s.mergedBuffers, name);
      return at < 0 ? -1 : s.mergedBuffers[at].slot;
   }
};

TEST_F(ShaderValidate, buildsModulesAndLayoutsThatMakeAPipelineAndTheLookupFindsIt)
{
   VkRegisterBufferSlot("ValCamera", 20);
   VkRegisterBufferSlot("ValMaterial", 21);
   file.shaders.setNum(1);                     // one named technique: the lookup's sorted table
   Shader &s = technique(0, Stage(true, {"ValCamera"}, {"ValHeight"}), Stage(false, {"ValCamera", "ValMaterial"}, {"ValDiffuse"}));
   // No validate is called in this test, yet the modules and layouts are expected right after this
   // lookup.
   ASSERT_EQ(file.find("Technique0"), &s);
   EXPECT_TRUE(s.modules[ST_VS] && s.modules[ST_PS] && s.setLayout && s.pipelineLayout);
   ASSERT_EQ(s.mergedImages.elms(), 2);         // image indices are given from the pixel stage on
   EXPECT_EQ(s.mergedImages[VkFindStageImage(s.mergedImages, "ValDiffuse")].index, 0);
   EXPECT_EQ(s.mergedImages[VkFindStageImage(s.mergedImages, "ValHeight")].index, 1);
   // The slots 20 and 21 registered above do not decide the binding; the technique numbers its own
   // buffers.
   EXPECT_EQ(SlotOf(s, "ValCamera"), 8);        // discovered buffers take the lowest free slots from 8
   EXPECT_EQ(SlotOf(s, "ValMaterial"), 9);
   EXPECT_TRUE(s.usesDynamicOffsets);
   EXPECT_TRUE(buildsPipeline(s));

   // The handles must be null afterwards and not merely destroyed, since TearDown empties the file
   // again and would otherwise release them twice.
   s.del();
   EXPECT_FALSE(s.modules[ST_VS] || s.modules[ST_PS] || s.setLayout || s.pipelineLayout || s.pipeline);
   EXPECT_EQ(s.mergedImages.elms() + s.mergedBuffers.elms(), 0);
}

// Each stage numbers what it alone discovered; a name an earlier stage numbered keeps that slot
// in later stages too, so that both stages bind it where the set layout has it.
TEST_F(ShaderValidate, aNameTwoStagesDiscoverTakesTheVertexSlotInBoth)
{
   VkRegisterBufferSlot("ValOnlyVertex", 22);
   VkRegisterBufferSlot("ValShared", 23);
   VkRegisterBufferSlot("ValOnlyPixel", 24);
   // The vertex stage takes 8 and 9 in its order. ValShared is first in the pixel stage but keeps
   // 9, and ValOnlyPixel gets the next free slot, 10.
   Shader &s = technique(0, Stage(true, {"ValOnlyVertex", "ValShared"}, {}), Stage(false, {"ValShared", "ValOnlyPixel"}, {}));
   ASSERT_TRUE(s.validate(file));
   EXPECT_EQ(SlotOf(s, "ValOnlyVertex"), 8);
   EXPECT_EQ(SlotOf(s, "ValShared"), 9);
   EXPECT_EQ(SlotOf(s, "ValOnlyPixel"), 10);

   VkStageImages images;
   VkStageBuffers pixel;
   const Mems<BufferLink> *const links[4] = {};
   // Builds the pixel module once more by itself, without links, to see what slots it is given.
   // Numbered alone ValShared would get 8, the first free slot; the merged list passed last is
   // what gives it 9.
   const VkShaderModule m = VkCreatePerShaderModule(file.data[ST_PS][0], links, images, pixel, s.mergedImages, &s.mergedBuffers);
   ASSERT_TRUE(m);
   // This module belongs to the test and not to the technique, so s.del() would not release it.
   vkDestroyShaderModule(VkLogicalDevice, m, nullptr);
   ASSERT_EQ(pixel.elms(), 2);
   EXPECT_EQ(pixel[VkFindStageBuffer(pixel, "ValShared")].slot, 9);
   EXPECT_EQ(pixel[VkFindStageBuffer(pixel, "ValOnlyPixel")].slot, 10);
   EXPECT_TRUE(buildsPipeline(s));
}

TEST_F(ShaderValidate, linkSlotsBelowEightStayEvenWhenSharedAndHigherOnesMoveApart)
{
   // Index 7 is the last letter of the name, so the four buffers are registered at 40 to 43, far
   // from the link slots below, and the two sources of a slot cannot be confused.
   for(CChar8 *name : {"ValLinkA", "ValLinkB", "ValLinkC", "ValLinkD"}) VkRegisterBufferSlot(name, 40 + Int(name[7] - 'A'));
   Shader &s = technique(0, Stage(true, {"ValLinkA", "ValLinkC"}, {}), Stage(false, {"ValLinkB", "ValLinkD"}, {}),
                         {{"ValLinkA", 2}, {"ValLinkB", 2}, {"ValLinkC", 9}, {"ValLinkD", 9}});
   ASSERT_TRUE(s.validate(file));
   EXPECT_EQ(SlotOf(s, "ValLinkA"), 2);
   // A and B belong to different stages and both keep slot 2, as a link below 8 is taken as fixed.
   EXPECT_EQ(SlotOf(s, "ValLinkB"), 2);
   EXPECT_EQ(SlotOf(s, "ValLinkC"), 9);
   EXPECT_EQ(SlotOf(s, "ValLinkD"), 8);         // 9 was taken: the lowest free from 8
}

TEST_F(ShaderValidate, moreThan32ImageNamesKeepTheFirst32FromPixelToVertexAndFail)
{
   Names pixel, vertex;
   // Both stages stay under 32 names by themselves; it is their sum of 40 that is too large.
   for(Int i = 0; i < 20; i++) { pixel.push_back("ValP" + std::to_string(i)); vertex.push_back("ValV" + std::to_string(i)); }
   Shader &s = technique(0, Stage(true, {}, vertex), Stage(false, {}, pixel));
   const Fixture::LogLines log;
   Str message;
   EXPECT_FALSE(s.validate(file, &message));
   // The 20 pixel names come first, then ValV0 to ValV11 fill the remaining 12 places, so ValV12
   // is the first name without a binding.
   EXPECT_TRUE(log.has("Vulkan shader \"Technique0\" cannot bind its image \"ValV12\": no binding left in the scheme"));
   // A failed validation must leave no partly built technique behind.
   EXPECT_FALSE(s.pipelineLayout || s.modules[ST_VS] || s.modules[ST_PS]);
}

TEST_F(ShaderValidate, aDynamicLimitBelowTheBufferCountGivesPlainDescriptors)
{
   const Int saved = VkMaxDynamicUniformBuffers;
   // Both techniques use three buffers, so a limit of 3 still fits and 2 is the first that does
   // not.
   const struct { Int limit; Bool dynamic; } cases[] = {{3, true}, {2, false}};
   Int i = 0;
   for(const auto &c : cases)
   {
      VkMaxDynamicUniformBuffers = c.limit;
      Shader &s = technique(i, Stage(true, {"ValDynA", "ValDynB"}, {}), Stage(false, {"ValDynC"}, {}));
      ASSERT_TRUE(s.validate(file));
      EXPECT_EQ(s.usesDynamicOffsets, c.dynamic) << "limit " << c.limit;
      EXPECT_TRUE(buildsPipeline(s));
      i++;
   }
   // The limit is a global that later tests read as well.
   VkMaxDynamicUniformBuffers = saved;
   // The buffers are the same in both techniques, so the descriptor kind alone must be enough to
   // keep the set layouts apart.
   EXPECT_NE(file.shaders[0].setLayout, file.shaders[1].setLayout);
}

TEST_F(ShaderValidate, aSecondValidationOnlyPrewarmsAndEqualBindingsShareTheSetLayout)
{
   Shader &a = technique(0, Stage(true, {"ValSameA"}, {}), Stage(false, {"ValSameB"}, {"ValSameImage"}));
   Shader &b = technique(1, Stage(true, {"ValSameA"}, {}), Stage(false, {"ValSameB"}, {"ValSameImage"}));
   const ULong before = VkPsoPrewarmCalls;
   ASSERT_TRUE(a.validate(file));
   const VkShaderModule vs = a.modules[ST_VS];
   const VkPipelineLayout layout = a.pipelineLayout;
   ASSERT_TRUE(a.validate(file));
   // Both calls count as a prewarm, including the second, which creates nothing: module and layout
   // keep their handles.
   EXPECT_EQ(VkPsoPrewarmCalls, before + 2);
   EXPECT_EQ(a.modules[ST_VS], vs);
   EXPECT_EQ(a.pipelineLayout, layout);
   ASSERT_TRUE(b.validate(file));
   // Set layouts are shared between techniques with equal bindings, while the pipeline layout
   // belongs to one technique. Releasing a technique must therefore leave the set layout to
   // VkDestroyDescriptorObjects.
   EXPECT_EQ(a.setLayout, b.setLayout);
   EXPECT_NE(a.pipelineLayout, b.pipelineLayout);
}

TEST_F(ShaderValidate, samplersPresentAreBakedAndLoggedOnce)
{
   auto info = vkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
   // The test keeps its own copy of the handles, because the global array is cleared before the
   // samplers are destroyed.
   VkSampler samplers[VkBuiltinSamplerCount] = {};
   for(VkSampler &made : samplers) ASSERT_EQ(vkCreateSampler(VkLogicalDevice, &info, nullptr, &made), VK_SUCCESS);
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) VkBuiltinSamplers[i] = samplers[i];
   VkBakeLogReset();                       // a display created earlier in the process may have written the line
   const Fixture::LogLines log;
   Shader &a = technique(0, Stage(true, {}, {}), Stage(false, {}, {"ValBakedImage"}));
   Shader &b = technique(1, Stage(true, {"ValBakedBuffer"}, {}), Stage(false, {}, {}));
   EXPECT_TRUE(a.validate(file) && b.validate(file));
   EXPECT_TRUE(buildsPipeline(a));
   // Two techniques are validated after the reset, but the line is written for the first one
   // alone.
   EXPECT_EQ(log.count("Vulkan immutable samplers: "), 1u);
   EXPECT_TRUE(log.has("Vulkan immutable samplers: 5/9 baked into set layouts"));
   // Immutable samplers must outlive the set layouts that contain them, so the shaders and the
   // shared layouts go first. The globals are then nulled so that later tests do not bake
   // destroyed samplers, and the samplers go last.
   file.del();
   VkDestroyDescriptorObjects();
   for(VkSampler &s : VkBuiltinSamplers) s = VK_NULL_HANDLE;
   for(VkSampler s : samplers) vkDestroySampler(VkLogicalDevice, s, nullptr);
}

} // namespace
} // namespace TG
