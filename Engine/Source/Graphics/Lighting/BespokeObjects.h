#pragma once
// What the bespoke feature creation code shares: the Vulkan object makers it repeats, each false
// (and the handle null) on failure, and the timed pipeline creation that reports to the pipeline
// statistics. Only the feature files include this.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct BespokeProgram;
struct Str;

// A set layout of single descriptors (count 1 unless counts gives one per binding, 0 for all ones),
// bindings numbered from 0, all visible to stages.
Bool BespokeSetLayout(VkDescriptorSetLayout &out, const VkDescriptorType *types, UInt n, VkShaderStageFlags stages, const UInt *counts = nullptr);
Bool BespokePipelineLayout(VkPipelineLayout &out, const VkDescriptorSetLayout *sets, UInt setCount, UInt pushBytes = 0, VkShaderStageFlags pushStages = 0);
Bool BespokePool(VkDescriptorPool &out, UInt maxSets, const VkDescriptorPoolSize *sizes, UInt n, Bool freeable = false);
Bool BespokeAllocSet(VkDescriptorSet &out, VkDescriptorPool pool, VkDescriptorSetLayout layout);
void BespokeWriteBuffer(VkDescriptorSet set, UInt binding, VkDescriptorType type, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize range);
Bool BespokeSampler(VkSampler &out, VkFilter filter, VkSamplerMipmapMode mip, VkSamplerAddressMode address, Flt maxLod);
VkShaderModule BespokeModule(const BespokeProgram &program);
// The compute pipeline of module ("main", the device's pipeline cache), timed and reported under name.
Bool BespokeComputePipeline(VkPipeline &out, VkShaderModule module, VkPipelineLayout layout, const Str &name);

// The fixed-function state of the features' dynamic-rendering pipelines: filled triangles, one
// dynamic viewport and scissor, blend constants dynamic (and the depth bias with depthBias), every
// colour target written unblended, and reversed depth tested and written with depthTest.
struct BespokeGraphics {
   const VkPipelineShaderStageCreateInfo *stages = nullptr;
   UInt            stageCount = 0;
   Bool            vertexInput = true;      // an empty vertex input; mesh pipelines take none
   VkCullModeFlags cull = VK_CULL_MODE_NONE;
   VkFrontFace     front = VK_FRONT_FACE_COUNTER_CLOCKWISE;
   Bool            depthBias = false, depthTest = false;
   UInt            colourCount = 0;         // at most 4
   const UInt     *colourFormats = nullptr;
   UInt            depthFormat = 0, samples = 1;
   VkPipelineLayout layout = VK_NULL_HANDLE;
};
// The pipeline of what, timed and reported under name; false (and out null) on failure.
Bool BespokeGraphicsPipeline(VkPipeline &out, const BespokeGraphics &what, const Str &name);

// Each destroyed only when set, then nulled.
void BespokeDestroy(VkPipeline &h);
void BespokeDestroy(VkShaderModule &h);
void BespokeDestroy(VkDescriptorPool &h);
void BespokeDestroy(VkPipelineLayout &h);
void BespokeDestroy(VkDescriptorSetLayout &h);
void BespokeDestroy(VkSampler &h);

} // namespace TG
