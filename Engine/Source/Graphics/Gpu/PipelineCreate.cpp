/*
 * Translates a VkPsoKey into the Vulkan structures of a graphics pipeline and has the driver build
 * it. The key's technique supplies the shader modules, specialization values, vertex input mask
 * and pipeline layout; the remaining fields choose the fixed-function state and the attachment
 * formats. Helper structures hold the arrays Vulkan reads through pointers, so they stay on the
 * creating function's stack until the driver call returns. The result is handed back without being
 * entered in the cache, and a failure gives a null handle.
 */
#include "Graphics/Gpu/PipelineCache.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

Int VkSpecDebugSwitch = -1;

namespace {

// Technique pairs past the sixteenth are dropped. The arrays below have one more element, so the
// constant with id 60 fits even when all 16 places are taken.
constexpr Int MaxSpecPairs = 16;
constexpr UInt DepthBiasSpecId = 60;

struct BlendRow { VkBlendFactor srcColor, dstColor, srcAlpha, dstAlpha; };

// Mode 0 is handled by the caller and means no blending, so the default row serves modes above 17.
// Modes 8, 10, 11, 13, 14 and 15 use the blend constants, which are dynamic state: a draw with
// them depends on the constants set in the command buffer.
BlendRow BlendFactors(Byte mode)
{
   switch(mode)
   {
      // The alpha factors accumulate coverage: source 0.5 over destination 0.5 gives 0.5 * (1 -
      // 0.5) + 0.5 = 0.75.
      case 1:  return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE};
      case 2:  return {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE};
      case 3:  return {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE};
      // Multiplies the target by the source, since the destination term is zero.
      case 4:  return {VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ZERO};
      case 5:  return {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE};
      case 6:  return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE};
      case 7:  return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      case 8:
      case 11: return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      case 9:  return {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      case 10: return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      case 12: return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE};
      case 13: return {VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA};
      case 14: return {VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      case 15: return {VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
      // Keeps the target's colour and replaces only its alpha.
      case 16: return {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO};
      // Gives source * (1 - destination), so a source of 1 inverts the target.
      case 17: return {VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ZERO};
      default: return {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO};
   }
}

// The index is a numbering of its own and can't be cast to VkCompareOp: 1 means EQUAL here, while
// Vulkan's EQUAL is 2. The clamp keeps a larger byte inside the table, so 7 reads entry 4, LESS.
VkCompareOp DepthCompare(Byte index)
{
   static constexpr VkCompareOp Ops[] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS};
   return Ops[std::min<Int>(index, 4)];
}

// The variable is read while the switch is negative, and the answer is kept as 0 or 1. An absent
// variable counts as off, and a switch already set to 0 or more bypasses the environment.
Bool SpecDebug()
{
   if(VkSpecDebugSwitch < 0)
   {
      CChar8 *const text = Platform::GetEnv("TG_VK_SPEC_DEBUG");
      VkSpecDebugSwitch = text && TextToInt(text) != 0;
   }
   return VkSpecDebugSwitch != 0;
}

// The info points into this object's own arrays, so the object must outlive the creation call and
// must not be copied: a copy would still point at the first one's arrays. Sharing it between
// stages works because Vulkan ignores map entries whose id a module does not declare.
struct Specialization {                    // one VkSpecializationInfo shared by every stage
   VkSpecializationMapEntry entries[MaxSpecPairs + 1];
   UInt                     data[MaxSpecPairs + 1];
   VkSpecializationInfo     info{};

   explicit Specialization(const VkPsoKey &key)
   {
      const Shader &shader = *key.shader;
      const Int n = std::min(shader.spec.elms(), MaxSpecPairs);
      for(Int i = 0; i < n; i++)
      {
         // Values are packed as 4-byte words, so pair 2 sits at offset 8.
         entries[i] = {shader.spec[i].id, UInt(i * 4), 4};
         data[i] = UInt(shader.spec[i].value);
      }
      // This entry follows the technique's pairs: with 3 pairs it sits at offset 12 and the data
      // is 16 bytes long. Its value comes from spec60, not from the key's depthBias byte.
      entries[n] = {DepthBiasSpecId, UInt(n * 4), 4};
      data[n] = key.spec60 ? 1 : 0;
      info.mapEntryCount = UInt(n + 1);
      info.pMapEntries = entries;
      info.dataSize = size_t(n + 1) * 4;
      info.pData = data;
   }
   void log()const
   {
      Str line("[VkSpec] pipeline specialization:");
      for(UInt i = 0; i < info.mapEntryCount; i++) line = line + " id" + entries[i].constantID + "=" + Int(data[i]);
      LogLine(line);
   }
};

// Like the specialization, the info points at members of the same object and is valid only while
// that object stays in place.
struct VertexInput {
   VkVertexInputBindingDescription   binding{};
   VkVertexInputAttributeDescription attributes[16];
   VkPipelineVertexInputStateCreateInfo info = VkInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);

   VertexInput(UInt id, UInt inputMask)
   {
      VtxFormatEntry entry;
      // Leaving here keeps both counts at zero, which is a valid pipeline without vertex buffers.
      // An unknown id therefore ends up the same as id 0.
      if(!id || !VkVtxFormatLookup(id, entry) || !entry.attributes.elms()) return;
      binding = entry.binding;
      UInt count = 0;
      for(Int i = 0; i < entry.attributes.elms() && count < 16; i++)
      {
         const VkVertexInputAttributeDescription &a = entry.attributes[i];
         // A zero mask disables the filter and keeps every attribute. With mask 5, locations 0 and
         // 2 stay and location 1 is skipped. The test against 32 comes first because shifting a
         // 32-bit value that far is undefined.
         if(inputMask && (a.location >= 32 || !(inputMask & (1u << a.location)))) continue; // the shader never reads it
         attributes[count++] = a;
      }
      info.vertexBindingDescriptionCount = 1;
      info.pVertexBindingDescriptions = &binding;
      info.vertexAttributeDescriptionCount = count;
      info.pVertexAttributeDescriptions = attributes;
   }
};

} // namespace

// Mode 0 returns with blending disabled but all channels writable; leaving the write mask at zero
// would discard the colour output.
VkPipelineColorBlendAttachmentState VkBlendAttachmentState(Byte mode)
{
   VkPipelineColorBlendAttachmentState state{};
   // Mode 5 leaves the target's alpha unwritten, whatever its alpha factors yield.
   state.colorWriteMask = mode == 5 ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT
                                    : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
   if(!mode) return state;
   const BlendRow row = BlendFactors(mode);
   state.blendEnable = VK_TRUE;
   state.srcColorBlendFactor = row.srcColor;
   state.dstColorBlendFactor = row.dstColor;
   state.srcAlphaBlendFactor = row.srcAlpha;
   state.dstAlphaBlendFactor = row.dstAlpha;
   state.colorBlendOp = state.alphaBlendOp = VK_BLEND_OP_ADD;
   return state;
}

// Builds the state on the stack, then makes a single driver call. A missing device, technique,
// shader module or layout returns null silently; only a failed driver call is logged.
VkPipeline VkCreateGraphicsPipeline(const VkPsoKey &key)
{
   if(!VkLogicalDevice || !key.shader) return VK_NULL_HANDLE;
   const Shader &shader = *key.shader;
   const Specialization spec(key);
   if(SpecDebug()) spec.log();

   VkPipelineShaderStageCreateInfo stages[ShaderGraphicsStages];
   UInt stageCount = 0;
   // Vulkan accepts the stages in any order. A stage whose module is null is left out, so the same
   // loop serves techniques with and without tessellation.
   const struct { SHADER_STAGE stage; VkShaderStageFlagBits bit; } order[] = {
      {ST_PS, VK_SHADER_STAGE_FRAGMENT_BIT}, {ST_DS, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT},
      {ST_HS, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT}, {ST_VS, VK_SHADER_STAGE_VERTEX_BIT}};
   for(const auto &o : order)
      if(shader.modules[o.stage])
      {
         VkPipelineShaderStageCreateInfo &s = stages[stageCount++] = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
         s.stage = o.bit;
         s.module = shader.modules[o.stage];
         s.pName = "main";
         s.pSpecializationInfo = &spec.info;
      }
   if(!stageCount) return VK_NULL_HANDLE;
   // The tessellation control module alone decides whether the patch state is passed and the front
   // face flipped.
   const Bool hull = shader.modules[ST_HS] != VK_NULL_HANDLE;

   const VertexInput vertexInput(key.vtxFormat, shader.inputMask);
   VkPipelineInputAssemblyStateCreateInfo assembly = VkInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
   assembly.topology = VkPrimitiveTopology(key.topology);
   VkPipelineTessellationStateCreateInfo tessellation = VkInfo<VkPipelineTessellationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO);
   // Patches have three control points, one per triangle corner. The topology is taken from the
   // key unchanged, so a key for a tessellated technique has to carry the patch list value.
   tessellation.patchControlPoints = 3;
   VkPipelineViewportStateCreateInfo viewport = VkInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
   // Only the counts are fixed here; the rectangles are dynamic, which is why their pointers may
   // stay null.
   viewport.viewportCount = viewport.scissorCount = 1;

   VkPipelineRasterizationStateCreateInfo raster = VkInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
   // In core Vulkan, enabling the clamp turns off clipping against the near and far planes, hence
   // the inverted test.
   raster.depthClampEnable = key.depthClip ? VK_FALSE : VK_TRUE;
   raster.polygonMode = key.wire ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
   raster.cullMode = key.cullBack ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
   // With frontFace 0 the front is clockwise without tessellation and counter-clockwise with it.
   const Bool counterClockwise = hull ? !key.frontFace : key.frontFace != 0; // tessellation reverses the winding
   raster.frontFace = counterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
   // The key only switches the bias on; its factors are dynamic and come from the command buffer.
   raster.depthBiasEnable = key.depthBias ? VK_TRUE : VK_FALSE;
   raster.lineWidth = 1;

   VkPipelineMultisampleStateCreateInfo multisample = VkInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
   // The cast works because Vulkan's sample bits equal their counts: 4 samples is the bit with
   // value 4.
   multisample.rasterizationSamples = VkSampleCountFlagBits(key.samples ? key.samples : 1);

   VkPipelineDepthStencilStateCreateInfo depth = VkInfo<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
   depth.depthTestEnable = key.depthTest ? VK_TRUE : VK_FALSE;
   depth.depthWriteEnable = key.depthWrite ? VK_TRUE : VK_FALSE;
   depth.depthCompareOp = DepthCompare(key.depthCompare);

   // The clamp protects the four-element arrays here and in the key from a larger count.
   const UInt colors = std::min<UInt>(key.colorCount, 4);
   VkPipelineColorBlendAttachmentState attachments[4];
   for(UInt i = 0; i < colors; i++) attachments[i] = VkBlendAttachmentState(key.blend);
   // For these modes the second attachment gets destination + source * (1 - destination): 0.5 onto
   // 0.5 gives 0.75. In the alpha equation the colour factor uses the destination's alpha. Further
   // attachments keep the mode's ordinary factors.
   if(colors >= 2 && (key.blend == 7 || key.blend == 8 || key.blend == 10))
   {
      VkPipelineColorBlendAttachmentState &second = attachments[1];
      second.srcColorBlendFactor = second.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
      second.dstColorBlendFactor = second.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
   }
   VkPipelineColorBlendStateCreateInfo blend = VkInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
   blend.attachmentCount = colors;
   blend.pAttachments = attachments;

   // The count set below must match this list. Whatever is listed must be set in the command
   // buffer before a draw that uses it.
   static constexpr VkDynamicState Dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_DEPTH_BIAS,
                                                VK_DYNAMIC_STATE_BLEND_CONSTANTS, VK_DYNAMIC_STATE_STENCIL_REFERENCE};
   VkPipelineDynamicStateCreateInfo dynamic = VkInfo<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
   dynamic.dynamicStateCount = 5;
   dynamic.pDynamicStates = Dynamic;

   VkFormat colorFormats[4];
   for(UInt i = 0; i < colors; i++) colorFormats[i] = VkFormat(key.colorFormats[i]);
   // Dynamic rendering replaces a render pass object, so the attachment formats become part of the
   // pipeline. A depthFormat of 0 equals VK_FORMAT_UNDEFINED and declares no depth attachment.
   VkPipelineRenderingCreateInfo rendering = VkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
   rendering.colorAttachmentCount = colors;
   rendering.pColorAttachmentFormats = colorFormats;
   rendering.depthAttachmentFormat = VkFormat(key.depthFormat);
   rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

   if(!shader.pipelineLayout) return VK_NULL_HANDLE;
   VkGraphicsPipelineCreateInfo info = VkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering);
   info.stageCount = stageCount;
   info.pStages = stages;
   info.pVertexInputState = &vertexInput.info;
   info.pInputAssemblyState = &assembly;
   info.pTessellationState = hull ? &tessellation : nullptr;
   info.pViewportState = &viewport;
   info.pRasterizationState = &raster;
   info.pMultisampleState = &multisample;
   info.pDepthStencilState = &depth;
   info.pColorBlendState = &blend;
   info.pDynamicState = &dynamic;
   info.layout = shader.pipelineLayout;
   VkPipeline pipeline = VK_NULL_HANDLE;
   // Passing the driver's cache lets it reuse earlier compilation work for similar pipelines.
   const VkResult r = vkCreateGraphicsPipelines(VkLogicalDevice, VkDriverPipelineCache, 1, &info, nullptr, &pipeline);
   if(r == VK_SUCCESS) return pipeline;
   LogLine(Str("VkCreateGraphicsPipeline failed: shader=\"") + Str(shader.name) + "\" result=" + Int(r));
   return VK_NULL_HANDLE;
}

} // namespace TG
