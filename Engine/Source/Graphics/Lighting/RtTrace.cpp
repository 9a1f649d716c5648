// Ray-traced reflections and sun shadows: set layouts, pools, the 32 per-view records, samplers and
// the compute pipelines, in the variant the bindless table decides when they are made.
#include "Graphics/Lighting/Bespoke.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

namespace TG {

// The two objects share no Vulkan handles of their own: each makes and frees its own layouts,
// pools, sets and pipelines, so one can fail or be released while the other stays usable.
RtReflectClass RtReflect;
RtShadowClass  RtShadow;

namespace {

constexpr VkDescriptorType AS = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, SampledImage = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                           Uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, Storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           StorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, Sampler = VK_DESCRIPTOR_TYPE_SAMPLER;

// Both handles have to exist before the bindless variant is chosen, since the layout becomes part
// of the pipeline layout.
Bool BindlessTable() { return VkBindlessSet && VkBindlessLayout; }

// Text for the log lines only; the variant itself follows from the flag passed in.
CChar8 *HitMaterials(Bool bindless) { return bindless ? "bindless-alpha" : "legacy-opaque"; }

// Set 0, and the bindless table's layout as set 1 in the bindless variant.
Bool TraceLayout(VkPipelineLayout &out, VkDescriptorSetLayout set0, Bool bindless)
{
   // The second element may be null in the legacy variant; the count of 1 passed below then leaves
   // it out.
   const VkDescriptorSetLayout sets[2] = {set0, VkBindlessLayout};
   return BespokePipelineLayout(out, sets, bindless ? 2 : 1);
}

} // namespace

// Makes everything once and remembers the outcome. A failure returns at once and leaves what was
// already made in the members, for release() to destroy. Until release() clears the flags, later
// calls return the first result without trying again, even if the first call came before there was
// a device.
Bool RtReflectClass::createResources()
{
   if(attempted) return created;
   attempted = true;
   if(!VkLogicalDevice) return false;

   static const VkDescriptorType types[15] = {AS, SampledImage, SampledImage, Uniform, Storage, StorageImage, Storage, SampledImage,
                                              Sampler, SampledImage, SampledImage, Sampler, SampledImage, SampledImage, StorageImage};
   // Runs parallel to the types above: entry 7 is an array of 64 sampled images, the others are
   // single descriptors.
   static const UInt counts[15] = {1, 1, 1, 1, 1, 1, 1, 64, 1, 1, 1, 1, 1, 1, 1};
   if(!BespokeSetLayout(setLayout, types, 15, VK_SHADER_STAGE_COMPUTE_BIT, counts)) return false;
   // Read once and kept, so that the pipeline layout, the shader module and the log line agree on
   // the variant even if the table changes later.
   bindless = BindlessTable();
   if(!TraceLayout(pipelineLayout, setLayout, bindless)) return false;
   // Totals for one set, times one set per record. Sampled images, for example, are 6 single ones
   // plus the array of 64, hence 70. A change to the types or counts above must be carried over
   // here, or the pool may run out before the last record has its set.
   const VkDescriptorPoolSize sizes[6] = {{AS, RtViewRecords}, {SampledImage, 70 * RtViewRecords}, {Uniform, RtViewRecords},
                                          {Storage, 2 * RtViewRecords}, {StorageImage, 2 * RtViewRecords}, {Sampler, 2 * RtViewRecords}};
   if(!BespokePool(pool, RtViewRecords, sizes, 6)) return false;
   for(RtReflectRecord &r : records)
   {
      r.buffer = VkCreateBuffer(256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, "RtReflectRecon");
      if(!r.buffer) return false;
      if(!BespokeAllocSet(r.set, pool, setLayout)) return false;
   }
   if(!BespokeSampler(repeatSampler, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0f)) return false;
   if(!BespokeSampler(clampSampler, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1000.0f)) return false;
   module = BespokeModule(bindless ? RtReflectBindlessProgram : RtReflectProgram);
   if(!module) return false;
   if(!BespokeComputePipeline(pipeline, module, pipelineLayout, "Bespoke/RtReflect")) return false;
   // Set only after the last step that can fail, so a true value means the whole group exists.
   created = true;
   LogLine(Str("RtReflect: Vulkan reflection-trace compute resources created (hit-materials=") + HitMaterials(bindless) + ")");
   return true;
}

// Clearing the flags at the end is what lets createResources() run again, and the variant is then
// chosen anew.
void RtReflectClass::release()
{
   BespokeDestroy(pipeline);
   BespokeDestroy(module);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   BespokeDestroy(repeatSampler);
   BespokeDestroy(clampSampler);
   for(Int i = RtViewRecords - 1; i >= 0; i--)
   {
      VkDestroyBuffer(records[i].buffer);
      records[i].set = VK_NULL_HANDLE;     // went with the pool
   }
   bindless = created = attempted = false;
}

// Builds two passes under one flag: the trace, which depends on the bindless variant, and the
// filter, which does not. If the filter part fails, the whole object counts as not created,
// although the trace pipeline already exists.
Bool RtShadowClass::createResources()
{
   if(attempted) return created;
   attempted = true;
   if(!VkLogicalDevice) return false;

   static const VkDescriptorType trace[7] = {AS, SampledImage, SampledImage, Uniform, StorageImage, Storage, Sampler};
   if(!BespokeSetLayout(setLayout, trace, 7, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   bindless = BindlessTable();
   if(!TraceLayout(pipelineLayout, setLayout, bindless)) return false;
   const VkDescriptorPoolSize sizes[6] = {{AS, RtViewRecords}, {SampledImage, 2 * RtViewRecords}, {Uniform, RtViewRecords},
                                          {StorageImage, RtViewRecords}, {Storage, RtViewRecords}, {Sampler, RtViewRecords}};
   if(!BespokePool(pool, RtViewRecords, sizes, 6)) return false;
   // Only the buffer and the trace set are made here; the filter sets need a pool and a layout
   // that come further down.
   for(RtShadowRecord &r : records)
   {
      r.buffer = VkCreateBuffer(144, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, "RtShadowRecon");
      if(!r.buffer) return false;
      if(!BespokeAllocSet(r.traceSet, pool, setLayout)) return false;
   }
   // Made for the bindless variant only, while the set layout and the pool count a sampler
   // descriptor in both variants.
   if(bindless && !BespokeSampler(sampler, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1000.0f)) return false;
   module = BespokeModule(bindless ? RtShadowBindlessProgram : RtShadowProgram);
   if(!module) return false;
   if(!BespokeComputePipeline(pipeline, module, pipelineLayout, "Bespoke/RtShadow")) return false;

   // The filter works on images and a uniform buffer alone, without an acceleration structure or
   // the bindless table, so one program and a single-set pipeline layout serve both variants.
   static const VkDescriptorType filter[5] = {SampledImage, SampledImage, SampledImage, Uniform, StorageImage};
   if(!BespokeSetLayout(filterSetLayout, filter, 5, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   if(!BespokePipelineLayout(filterPipelineLayout, &filterSetLayout, 1)) return false;
   // Three sampled images, one uniform buffer and one storage image for each record's filter set,
   // matching the five types above.
   const VkDescriptorPoolSize filterSizes[3] = {{SampledImage, 3 * RtViewRecords}, {Uniform, RtViewRecords}, {StorageImage, RtViewRecords}};
   if(!BespokePool(filterPool, RtViewRecords, filterSizes, 3)) return false;
   for(RtShadowRecord &r : records)
      if(!BespokeAllocSet(r.filterSet, filterPool, filterSetLayout)) return false;
   filterModule = BespokeModule(RtShadowFilterProgram);
   if(!filterModule) return false;
   if(!BespokeComputePipeline(filterPipeline, filterModule, filterPipelineLayout, "Bespoke/RtShadowFilter")) return false;
   created = true;
   LogLine(Str("RtShadow: Vulkan sun-shadow-trace compute resources created (hit-materials=") + HitMaterials(bindless) + ")");
   return true;
}

void RtShadowClass::release()
{
   BespokeDestroy(filterPipeline);
   BespokeDestroy(filterModule);
   BespokeDestroy(filterPool);
   BespokeDestroy(filterPipelineLayout);
   BespokeDestroy(filterSetLayout);
   BespokeDestroy(pipeline);
   BespokeDestroy(module);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   BespokeDestroy(sampler);
   for(RtShadowRecord &r : records)
   {
      VkDestroyBuffer(r.buffer);
      // Destroying the two pools freed these sets, so the old handles must not be used again.
      r.traceSet = r.filterSet = VK_NULL_HANDLE;
   }
   bindless = created = attempted = false;
}

} // namespace TG
