// GPU grass: the set layout and pool, the two frame slots of draw blocks with their pre-written sets,
// the sampler, the four modules, and the graphics pipelines cached per target formats.
#include "Graphics/Lighting/Bespoke.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Time.h"

#include <algorithm>
#include <climits>

namespace TG {

GpuGrassClass GpuGrass;

namespace {

// The grass descriptor set is visible to these two stages only. A fragment shader that needed one
// of its bindings would need its stage bit added here.
constexpr VkShaderStageFlags TaskAndMesh = VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;

// Makes one mapped buffer for all draw blocks of a frame slot and one set per block. Set j refers
// to the bytes from j * stride on for good, so drawing needs no descriptor updates for the uniform
// block. On failure the slot keeps what it has so far, and GpuGrassClass::shut() frees it.
Bool CreateFrameSlot(GrassFrameSlot &slot, ULong stride, VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = VkDeviceSize(stride) * GrassDrawSlots;
   info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_AUTO;
   // VMA keeps the memory mapped for the life of the allocation. The sequential-write flag
   // promises that the CPU writes it in order and does not read it back, since it may be
   // write-combined.
   memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
   VmaAllocationInfo allocated{};
   if(vmaCreateBuffer(VkAllocator, &info, &memory, &slot.buffer, &slot.allocation, &allocated) != VK_SUCCESS)
   {
      slot.buffer = VK_NULL_HANDLE;
      slot.allocation = nullptr;
      return false;
   }
   slot.mapped = allocated.pMappedData;
   if(!slot.mapped) return false;
   for(Int j = 0; j < GrassDrawSlots; j++)
   {
      if(!BespokeAllocSet(slot.sets[j], pool, layout)) return false;
      // The range is the bare block, not the stride, so a shader never sees the padding between
      // two blocks.
      BespokeWriteBuffer(slot.sets[j], 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, slot.buffer, VkDeviceSize(j) * stride, GrassDrawBlock);
   }
   return true;
}

// For example, 4 colour targets with 1 sample give
// "Bespoke/GrassGraphics/colors-4/motion-1/samples-1".
Str PipelineName(UInt colourCount, UInt samples)
{
   return Str("Bespoke/GrassGraphics/colors-") + colourCount + "/motion-" + (colourCount > 3 ? 1 : 0) + "/samples-" + samples;
}

} // namespace

// Rounds the draw block up to the larger of the two alignments. Vulkan requires both to be powers
// of two, so a multiple of the larger suits the smaller as well. A 300-byte block with alignments
// 256 and 64 would give (300 + 255) / 256 * 256 = 512. The atom size counts so that flushing one
// block does not reach into its neighbour. If both are 0 the block stays unpadded, which also
// avoids a division by zero.
ULong GrassDrawStride(ULong uniformAlignment, ULong atomSize)
{
   const ULong align = std::max(uniformAlignment, atomSize);
   return align ? (GrassDrawBlock + align - 1) / align * align : GrassDrawBlock;
}

Bool GpuGrassClass::createResources()
{
   if(attempted) return created;
   attempted = true;
   if(!VkLogicalDevice || !VkDeviceCaps.meshShader) return false;

   static const VkDescriptorType types[6] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER,
                                            VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE};
   if(!BespokeSetLayout(setLayout, types, 6, TaskAndMesh)) return false;
   if(!BespokePipelineLayout(pipelineLayout, &setLayout, 1)) return false;
   // Each set holds one uniform buffer, four sampled images and one sampler, and there are
   // GrassDrawSlots sets for each of two frame slots. That is where the 8 for sampled images comes
   // from.
   const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * GrassDrawSlots}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 8 * GrassDrawSlots},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 2 * GrassDrawSlots}};
   if(!BespokePool(pool, 2 * GrassDrawSlots, sizes, 3)) return false;
   if(!BespokeSampler(sampler, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.25f)) return false;

   VkPhysicalDeviceProperties properties{};
   vkGetPhysicalDeviceProperties(VkPhysicalDeviceHandle, &properties);
   // Needed before the frame slots are made, since both their buffer size and their descriptor
   // offsets are multiples of it.
   stride = GrassDrawStride(properties.limits.minUniformBufferOffsetAlignment, properties.limits.nonCoherentAtomSize);
   for(GrassFrameSlot &slot : frames)
      if(!CreateFrameSlot(slot, stride, pool, setLayout)) return false;

   // getPipeline() picks modules by position: 0 and 1 always, then 2 or 3 for the fragment stage.
   // Keep this order.
   const BespokeProgram *const programs[4] = {&GrassTaskProgram, &GrassMeshProgram, &GrassFragmentProgram, &GrassMotionFragmentProgram};
   for(Int i = 0; i < 4; i++) modules[i] = BespokeModule(*programs[i]);
   for(const VkShaderModule m : modules)
      if(!m) return false;

   created = true;
   LogLine(Str("GpuGrass: Vulkan mesh-shader grass resources created (draw-slots/frame=") + GrassDrawSlots + ")");
   return true;
}

// Searches the cache from the newest record back and builds a pipeline only on a miss. The key is
// the target count, the formats in order, the depth format and the sample count. The cache keeps
// ownership of the returned handle, which is valid until shut().
VkPipeline GpuGrassClass::getPipeline(UInt colourCount, const UInt *colourFormats, UInt depthFormat, UInt samples)
{
   // The cache record holds four formats: more targets than that cannot be described, let alone cached.
   if(colourCount > 4 || (colourCount && !colourFormats)) return VK_NULL_HANDLE;
   for(Int i = GrassPipelines.elms() - 1; i >= 0; i--)
   {
      const GrassPipelineRecord &r = GrassPipelines[i];
      if(r.colourCount != colourCount || r.depthFormat != depthFormat || r.samples != samples) continue;
      // With no colour targets the ranges are empty and compare equal, so a depth-only request
      // matches on depth format and samples alone, even with a null format pointer.
      if(std::equal(colourFormats, colourFormats + colourCount, r.colourFormats)) return r.pipeline;
   }
   if(!created || !VkLogicalDevice) return VK_NULL_HANDLE;

   const Bool motion = colourCount > 3;
   VkPipelineShaderStageCreateInfo stages[3];
   const VkShaderStageFlagBits stageBits[3] = {VK_SHADER_STAGE_TASK_BIT_EXT, VK_SHADER_STAGE_MESH_BIT_EXT, VK_SHADER_STAGE_FRAGMENT_BIT};
   // A fourth colour target means motion output: 4 targets take modules[3], while 3 or fewer take
   // modules[2].
   const VkShaderModule stageModules[3] = {modules[0], modules[1], modules[motion ? 3 : 2]};
   for(Int i = 0; i < 3; i++)
   {
      stages[i] = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
      stages[i].stage = stageBits[i];
      stages[i].module = stageModules[i];
      stages[i].pName = "main";
   }
   BespokeGraphics what;
   what.stages = stages;
   what.stageCount = 3;
   what.vertexInput = false;
   // Format 0 is VK_FORMAT_UNDEFINED, meaning no depth target and so no depth test.
   what.depthTest = depthFormat != 0;
   what.colourCount = colourCount;
   what.colourFormats = colourFormats;
   what.depthFormat = depthFormat;
   what.samples = samples;
   what.layout = pipelineLayout;
   VkPipeline pipeline = VK_NULL_HANDLE;
   // A failure is not cached, so the next request with the same key tries again.
   if(!BespokeGraphicsPipeline(pipeline, what, PipelineName(colourCount, samples)))
   {
      LogLine("GpuGrass: vkCreateGraphicsPipelines failed");
      return VK_NULL_HANDLE;
   }
   if(GrassPipelines.elms() == INT_MAX) FatalExit("'Memc.addNum' size too big");
   GrassPipelineRecord &record = GrassPipelines.New();
   record.colourCount = colourCount;
   // Fits the record's four formats because larger counts were refused at the top.
   std::copy(colourFormats, colourFormats + colourCount, record.colourFormats);
   record.depthFormat = depthFormat;
   record.samples = samples;
   record.pipeline = pipeline;
   LogLine(Str("GpuGrass: pipeline created (color_count=") + colourCount + " motion=" + (motion ? 1 : 0) + " samples=" + samples + ")");
   return pipeline;
}

void GpuGrassClass::shut()
{
   if(!VkLogicalDevice) return;
   if(draws || capacitySkips)
      LogLine(Str("GpuGrass: Vulkan resource summary draws=") + draws + " peak-draws/frame=" + 0 + " capacity-skips=" + capacitySkips + " invalid-skips=" + 0);
   for(Int i = GrassPipelines.elms() - 1; i >= 0; i--) BespokeDestroy(GrassPipelines[i].pipeline);
   GrassPipelines.clear();
   for(Int i = 3; i >= 0; i--) BespokeDestroy(modules[i]);
   // The slot's sets are not freed one by one; they go with the pool below. Resetting the slot
   // also drops the mapped pointer, which is dead once the buffer is destroyed.
   for(GrassFrameSlot &slot : frames)
   {
      if(slot.buffer || slot.allocation) vmaDestroyBuffer(VkAllocator, slot.buffer, slot.allocation);
      slot = GrassFrameSlot{};
   }
   BespokeDestroy(sampler);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   // Lets createResources() run again; it then works out the stride anew from the device limits.
   created = attempted = false;
   stride = 0;
   draws = capacitySkips = peakDraws = 0;
   invalidSkips = 0;
   slotDraws[0] = slotDraws[1] = 0;
   for(Byte &b : frameBytes) b = 0;
}

} // namespace TG
