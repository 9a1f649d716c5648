// The bespoke features' process-wide objects, built before the engine starts and destroyed at exit
// in the reverse order, and the object makers the feature files share.
#include "Graphics/Lighting/BespokeObjects.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/VulkanShader.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Misc/Str.h"
#include "Misc/Time.h"

namespace TG {

// Construction order is this order; each is destroyed after everything declared below it.
Memc<GrassPipelineRecord> GrassPipelines;            // the grass pipeline cache
ImageRT                   GpuCullHiZ;                // the Hi-Z pyramid
ImageRT                   MeshletImage;              // the meshlet component's image, made by the draw code
// Declared before MeshletPipelines and GpuMeshlet, so at exit it outlives both of them; moving a
// line in this list changes the teardown order as well as the construction order.
Memc<MeshletPipelineIndex>  MeshletPipelineIndices;  // the meshlet pipeline index
Memc<MeshletPipelineRecord> MeshletPipelines;        // the meshlet graphics pipeline cache
GpuMeshletClass           GpuMeshlet;                // the per-parity records, the registry, its retire lists, buffer records and lock
MeshletStreamCacheClass   MeshletStreamCache;        // the stream queues, lock, wake event and reader: at exit the reader is
                                                     // asked, woken and waited for (never killed) before the registry goes
// The drawing code's own scratch block and record list would come here; it is not part of the engine.
Memc<GpuCullMeshRecord>   GpuCullMeshes;
Memc<UInt>                GpuCullValues;
Memc<UInt>                GpuCullSlotListsA[2];
Memc<UInt>                GpuCullSlotListsB[2];
Memc<GpuCullViewRecord>   GpuCullViews;
Memc<GpuCullEntry64>      GpuCullEntries;
Memc<GpuCullBatchRecord>  GpuCullBatches;

// Binding i takes types[i], and counts[i] descriptors when counts is given. With counts {1, 4},
// binding 0 holds one descriptor and binding 1 an array of four; every binding gets the same stage
// mask.
Bool BespokeSetLayout(VkDescriptorSetLayout &out, const VkDescriptorType *types, UInt n, VkShaderStageFlags stages, const UInt *counts)
{
   VkDescriptorSetLayoutBinding bindings[16] = {};
   // The fill loop below writes one element per binding, so a larger n would run past the
   // 16-element array.
   if(n > 16) return false;
   // The last field is the immutable sampler list. It is null, so samplers have to be written into
   // the sets like other descriptors.
   for(UInt i = 0; i < n; i++) bindings[i] = {i, types[i], counts ? counts[i] : 1, stages, nullptr};
   VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   info.bindingCount = n;
   info.pBindings = bindings;
   out = VK_NULL_HANDLE;
   if(vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &out) == VK_SUCCESS) return true;
   // Nulled a second time because Vulkan leaves a create call's output undefined on failure;
   // callers can then test the handle alone or pass it to BespokeDestroy.
   out = VK_NULL_HANDLE;
   return false;
}

// At most one push constant range is made. It starts at offset 0 and is shared by all of
// pushStages, so a nonzero pushBytes needs a nonzero stage mask, and Vulkan wants the size to be a
// multiple of 4.
Bool BespokePipelineLayout(VkPipelineLayout &out, const VkDescriptorSetLayout *sets, UInt setCount, UInt pushBytes, VkShaderStageFlags pushStages)
{
   const VkPushConstantRange push{pushStages, 0, pushBytes};
   VkPipelineLayoutCreateInfo info = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
   info.setLayoutCount = setCount;
   info.pSetLayouts = sets;
   // Vulkan forbids a range of size 0, so a layout without push constants has to pass no range
   // rather than an empty one.
   info.pushConstantRangeCount = pushBytes ? 1 : 0;
   info.pPushConstantRanges = pushBytes ? &push : nullptr;
   out = VK_NULL_HANDLE;
   if(vkCreatePipelineLayout(VkLogicalDevice, &info, nullptr, &out) == VK_SUCCESS) return true;
   out = VK_NULL_HANDLE;
   return false;
}

Bool BespokePool(VkDescriptorPool &out, UInt maxSets, const VkDescriptorPoolSize *sizes, UInt n, Bool freeable)
{
   VkDescriptorPoolCreateInfo info = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
   // Without this flag, sets can't be returned one by one with vkFreeDescriptorSets; they go back
   // only when the whole pool is reset or destroyed.
   info.flags = freeable ? VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT : 0;
   info.maxSets = maxSets;
   info.poolSizeCount = n;
   info.pPoolSizes = sizes;
   out = VK_NULL_HANDLE;
   if(vkCreateDescriptorPool(VkLogicalDevice, &info, nullptr, &out) == VK_SUCCESS) return true;
   out = VK_NULL_HANDLE;
   return false;
}

// Takes exactly one set from the pool. A pool that has run out of sets or descriptors is reported
// as false like other failures, and the set stays owned by the pool, so there is no BespokeDestroy
// for it.
Bool BespokeAllocSet(VkDescriptorSet &out, VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
   VkDescriptorSetAllocateInfo info = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
   info.descriptorPool = pool;
   info.descriptorSetCount = 1;
   info.pSetLayouts = &layout;
   out = VK_NULL_HANDLE;
   if(vkAllocateDescriptorSets(VkLogicalDevice, &info, &out) == VK_SUCCESS) return true;
   out = VK_NULL_HANDLE;
   return false;
}

// Points one buffer descriptor at a range of buffer. The update happens immediately, not on the
// GPU's timeline, so unless the layout allows update after bind, the set must not be in use by
// pending commands. The type has to match the one the set's layout gave this binding.
void BespokeWriteBuffer(VkDescriptorSet set, UInt binding, VkDescriptorType type, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize range)
{
   const VkDescriptorBufferInfo target{buffer, offset, range};
   VkWriteDescriptorSet write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
   write.dstSet = set;
   write.dstBinding = binding;
   write.descriptorCount = 1;
   write.descriptorType = type;
   write.pBufferInfo = &target;
   vkUpdateDescriptorSets(VkLogicalDevice, 1, &write, 0, nullptr);
}

// One filter serves magnification and minification, and one address mode serves all three axes.
// Sampling is limited to levels 0 to maxLod, so a maxLod of 0 keeps it on the base level.
Bool BespokeSampler(VkSampler &out, VkFilter filter, VkSamplerMipmapMode mip, VkSamplerAddressMode address, Flt maxLod)
{
   VkSamplerCreateInfo info = VkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
   info.magFilter = info.minFilter = filter;
   info.mipmapMode = mip;
   info.addressModeU = info.addressModeV = info.addressModeW = address;
   info.minLod = 0;
   info.maxLod = maxLod;
   out = VK_NULL_HANDLE;
   if(vkCreateSampler(VkLogicalDevice, &info, nullptr, &out) == VK_SUCCESS) return true;
   out = VK_NULL_HANDLE;
   return false;
}

// The length is passed in bytes, not words. The caller owns the module and may destroy it once the
// pipelines using it have been created.
VkShaderModule BespokeModule(const BespokeProgram &program) { return VkCreateShaderModule(program.words, program.bytes); }

Bool BespokeComputePipeline(VkPipeline &out, VkShaderModule module, VkPipelineLayout layout, const Str &name)
{
   VkComputePipelineCreateInfo info = VkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
   info.stage = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
   info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
   info.stage.module = module;
   info.stage.pName = "main";
   info.layout = layout;
   out = VK_NULL_HANDLE;
   // The clock is read right before the driver call, so the reported time covers compilation and
   // cache lookup but not the filling of the structures.
   const Dbl start = Time.realTime();
   const VkResult r = vkCreateComputePipelines(VkLogicalDevice, VkDriverPipelineCache, 1, &info, nullptr, &out);
   // Reported before the result is judged, so failed creations reach the statistics too, with
   // their result code.
   VkReportBespokePipeline(name, Time.realTime() - start, Int(r));
   if(r == VK_SUCCESS && out) return true;
   out = VK_NULL_HANDLE;
   return false;
}

Bool BespokeGraphicsPipeline(VkPipeline &out, const BespokeGraphics &what, const Str &name)
{
   // Nulled ahead of the count check, so a refused description leaves a null handle as well.
   out = VK_NULL_HANDLE;
   // The attachments and formats arrays below hold four entries each.
   if(what.colourCount > 4) return false;
   VkPipelineVertexInputStateCreateInfo vertexInput = VkInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
   VkPipelineInputAssemblyStateCreateInfo assembly = VkInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
   assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
   VkPipelineViewportStateCreateInfo viewport = VkInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
   // Only the counts are given here. The rectangles are dynamic state, so the command buffer must
   // set one viewport and one scissor before drawing.
   viewport.viewportCount = viewport.scissorCount = 1;
   VkPipelineRasterizationStateCreateInfo raster = VkInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
   raster.polygonMode = VK_POLYGON_MODE_FILL;
   raster.cullMode = what.cull;
   raster.frontFace = what.front;
   raster.depthBiasEnable = what.depthBias;
   raster.lineWidth = 1.0f;
   VkPipelineMultisampleStateCreateInfo multisample = VkInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
   multisample.rasterizationSamples = VkSampleCountFlagBits(what.samples);
   VkPipelineDepthStencilStateCreateInfo depth = VkInfo<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
   // One switch drives both testing and writing; a pipeline that tests depth without writing it
   // can't be described here.
   depth.depthTestEnable = depth.depthWriteEnable = what.depthTest;
   // Nearer surfaces have larger depth. Against a stored 0.5, a fragment at 0.7 passes, while 0.3
   // and an equal 0.5 fail.
   depth.depthCompareOp = what.depthTest ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_ALWAYS; // reversed depth
   VkPipelineColorBlendAttachmentState attachments[4] = {};
   VkFormat formats[4] = {};
   for(UInt i = 0; i < what.colourCount; i++)
   {
      // The zeroed state already means no blending, but a zero write mask would discard all colour
      // output, so the mask has to be set.
      attachments[i].colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
      formats[i] = VkFormat(what.colourFormats[i]);
   }
   VkPipelineColorBlendStateCreateInfo blend = VkInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
   blend.attachmentCount = what.colourCount;
   blend.pAttachments = attachments;
   const VkDynamicState dynamics[4] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS, VK_DYNAMIC_STATE_DEPTH_BIAS};
   VkPipelineDynamicStateCreateInfo dynamic = VkInfo<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
   // Depth bias is last in the list so that a count of 3 leaves it out. With 4, the command buffer
   // must set the bias before drawing.
   dynamic.dynamicStateCount = what.depthBias ? 4 : 3;
   dynamic.pDynamicStates = dynamics;
   // Stands in for a render pass: the formats and count here have to agree with the attachments
   // given when dynamic rendering begins. A depthFormat of 0 is VK_FORMAT_UNDEFINED, meaning no
   // depth attachment.
   VkPipelineRenderingCreateInfo rendering = VkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
   rendering.colorAttachmentCount = what.colourCount;
   rendering.pColorAttachmentFormats = formats;
   rendering.depthAttachmentFormat = VkFormat(what.depthFormat);

   VkGraphicsPipelineCreateInfo info = VkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering);
   info.stageCount = what.stageCount;
   info.pStages = what.stages;
   info.pVertexInputState = what.vertexInput ? &vertexInput : nullptr;
   info.pInputAssemblyState = &assembly;   // ignored by mesh pipelines
   info.pViewportState = &viewport;
   info.pRasterizationState = &raster;
   info.pMultisampleState = &multisample;
   info.pDepthStencilState = &depth;
   info.pColorBlendState = &blend;
   info.pDynamicState = &dynamic;
   info.layout = what.layout;
   const Dbl start = Time.realTime();
   const VkResult r = vkCreateGraphicsPipelines(VkLogicalDevice, VkDriverPipelineCache, 1, &info, nullptr, &out);
   VkReportBespokePipeline(name, Time.realTime() - start, Int(r));
   if(r == VK_SUCCESS && out) return true;
   out = VK_NULL_HANDLE;
   return false;
}

// The device is tested as well as the handle, so a call made when there is no device only nulls
// the handle. Nulling makes a second call harmless. The GPU must have finished with the object.
// The overloads rely on Vulkan's handles being distinct types, as in 64-bit builds.
void BespokeDestroy(VkPipeline &h)            { if(h && VkLogicalDevice) vkDestroyPipeline(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }
void BespokeDestroy(VkShaderModule &h)        { if(h && VkLogicalDevice) vkDestroyShaderModule(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }
// Destroying the pool also frees the sets allocated from it, so handles filled by BespokeAllocSet
// from this pool are dead afterwards.
void BespokeDestroy(VkDescriptorPool &h)      { if(h && VkLogicalDevice) vkDestroyDescriptorPool(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }
void BespokeDestroy(VkPipelineLayout &h)      { if(h && VkLogicalDevice) vkDestroyPipelineLayout(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }
void BespokeDestroy(VkDescriptorSetLayout &h) { if(h && VkLogicalDevice) vkDestroyDescriptorSetLayout(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }
void BespokeDestroy(VkSampler &h)             { if(h && VkLogicalDevice) vkDestroySampler(VkLogicalDevice, h, nullptr); h = VK_NULL_HANDLE; }

} // namespace TG
