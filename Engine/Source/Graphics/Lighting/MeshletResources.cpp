// The meshlet renderer's device-wide objects: the set layout (full, or reduced on small limits), the
// pipeline layouts, pool, sampler and counter buffer, the 2 x 1536 draw slots with their written sets,
// the modules and compute pipelines, the graphics pipelines cached per key, and the GPU Scene resolve.
#include "Graphics/Lighting/Meshlet.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {

constexpr VkShaderStageFlags F = VK_SHADER_STAGE_FRAGMENT_BIT, C = VK_SHADER_STAGE_COMPUTE_BIT, T = VK_SHADER_STAGE_TASK_BIT_EXT,
                             M = VK_SHADER_STAGE_MESH_BIT_EXT, V = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkDescriptorType UB = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, SB = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           SI = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, SA = VK_DESCRIPTOR_TYPE_SAMPLER;

// One row of a set layout table. The row's place in its array is the binding number, so inserting
// or moving a row renumbers the bindings after it and the shaders stop matching.
struct Binding { VkDescriptorType type; VkShaderStageFlags stages; };

// Bindings 0-32 of the full layout; the reduced one stops at 30 and shows 28 to task and mesh only.
constexpr Binding MeshletBindings[33] = {
   {UB, F | C | T | M}, {SB, F | C | M}, {SB, F | C | M}, {SB, F | C | M}, {SB, F | C | M}, {SI, F}, {SA, F}, {SB, T}, // 0-7
   {SB, C | T}, {SB, T}, {SI, T}, {SB, F | C | T | M}, {SB, T}, {SB, F | C | M}, {SB, F | C | T | M}, {SB, T},         // 8-15
   {SI, F}, {SB, F | T}, {SB, T}, {SB, C | T}, {SB, C | T}, {SB, F | C}, {SB, C}, {SB, C},                              // 16-23
   {SB, C | T}, {SB, C | T}, {SI, F}, {SI, F}, {SB, C | T | M}, {SB, F | M}, {SB, F | M}, {SB, C | T}, {SB, C | T},     // 24-32
};
// FullBindings also sizes the local array in SetLayout, so a table longer than this needs the
// constant raised with it. The reduced count cuts off bindings 31 and 32, which leaves 24 of the
// 26 storage buffers.
constexpr UInt FullBindings = 33, ReducedBindings = 31;

// One uniform buffer, one image, one sampler and five storage buffers per set. The pool sizes in
// createSceneResolve are these counts times four sets, so a changed row means changed sizes there.
constexpr Binding SceneBindings[8] = {{UB, V | F}, {SI, F | C}, {SB, F}, {SB, F}, {SA, F}, {SB, C}, {SB, V | C}, {SB, C}};

// Builds a layout from the first n rows of a table, one descriptor per binding. n must not exceed
// FullBindings, and reduced may only be set when row 28 is among them. On failure out is null, so
// the caller can try again with fewer bindings.
Bool SetLayout(VkDescriptorSetLayout &out, const Binding *bindings, UInt n, Bool reduced)
{
   VkDescriptorSetLayoutBinding b[FullBindings] = {};
   for(UInt i = 0; i < n; i++) b[i] = {i, bindings[i].type, 1, bindings[i].stages, nullptr};
   // Hiding binding 28 from compute, together with dropping 31 and 32, brings the compute stage
   // from 18 storage buffers down to 15.
   if(reduced) b[28].stageFlags = T | M;
   VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   info.bindingCount = n;
   info.pBindings = b;
   out = VK_NULL_HANDLE;
   if(vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &out) == VK_SUCCESS && out) return true;
   out = VK_NULL_HANDLE;
   return false;
}

// Fills a binding of the plain sampler type. Vulkan reads only the sampler handle for that type,
// so the view and the layout in the image info stay empty. The set must not be in use by the GPU
// while it is updated.
void WriteSampler(VkDescriptorSet set, UInt binding, VkSampler sampler)
{
   const VkDescriptorImageInfo image{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
   VkWriteDescriptorSet write = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
   write.dstSet = set;
   write.dstBinding = binding;
   write.descriptorCount = 1;
   write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
   write.pImageInfo = &image;
   vkUpdateDescriptorSets(VkLogicalDevice, 1, &write, 0, nullptr);
}

// Indexed by MeshletModule, so the order here has to follow the enum exactly; a swapped pair would
// load the wrong shader for a stage without any compile error.
const BespokeProgram *const Programs[MeshletModuleCount] = {
   &MeshletTaskProgram, &MeshletMeshProgram, &MeshletGBufferProgram, &MeshletMotionGBufferProgram,
   &MeshletBatchTaskProgram, &MeshletBatchMeshProgram, &MeshletBatchAlphaProgram, &MeshletVsmCompactProgram,
   &MeshletAlphaShadowProgram, &MeshletVisibilityProgram, &MeshletFullscreenProgram, &MeshletGroupedResolveProgram, &MeshletMotionGroupedResolveProgram,
   &MeshletPrecullProgram, &MeshletSoftwareRasterProgram, &MeshletSoftwareMergeProgram,
   &MeshletUnifiedResolveProgram, &MeshletMotionUnifiedResolveProgram, &MeshletTileCompactProgram, &MeshletUnifiedVertexProgram,
};

// Loads a module on first request and keeps it in GpuMeshlet.modules. A module that failed stays
// null and is tried again by the next call. getPipeline reads the array directly, so whatever it
// needs must have gone through here beforehand.
VkShaderModule &Make(MeshletModule m)
{
   VkShaderModule &module = GpuMeshlet.modules[m];
   if(!module) module = BespokeModule(*Programs[m]);
   return module;
}

// Reads an environment number once and keeps it in cache, where INT_MIN stands for not read yet.
// Callers compare the result with 0: unset gives -1 and counts as on, "1" gives 1 and is on, "0"
// gives 0 and is off. Later changes to the environment have no effect.
Int ReadOnce(Int &cache, CChar8 *name)
{
   if(cache == INT_MIN)
   {
      CChar8 *const text = Platform::GetEnv(name);
      cache = text ? TextToInt(text) : -1; // unset: -1, on
   }
   return cache;
}
Int VsmBatchSwitch = INT_MIN, UnifiedSwitch = INT_MIN;

// Builds the name handed over with a new pipeline, for example
// "Bespoke/MeshletGraphics/mode-0/samples-1/colors-4/shadow-0/backface-0". The attachment formats
// are not in it; the cache lookup in getPipeline compares record fields, not this text.
Str PipelineKey(Int mode, UInt samples, UInt colourCount, Bool shadow, Bool backface)
{
   return Str("Bespoke/MeshletGraphics/mode-") + mode + "/samples-" + samples + "/colors-" + colourCount + "/shadow-" + (shadow ? 1 : 0) +
          "/backface-" + (backface ? 1 : 0);
}

} // namespace

// A persistently mapped buffer; random: the host reads it back.
Bool MeshletMapBuffer(MeshletMappedBuffer &out, VkDeviceSize size, VkBufferUsageFlags usage, Bool random)
{
   // Whatever out held is overwritten, not freed, so a buffer already in it has to go through
   // MeshletUnmapBuffer first.
   out = MeshletMappedBuffer{};
   if(!VkAllocator) return false;
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = size;
   info.usage = usage;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_AUTO;
   // With automatic memory usage, VMA needs one of the two host access flags before it will map
   // the buffer. Memory asked for with sequential write may be uncached, so the host should only
   // write it in order and not read it back.
   memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | (random ? VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT : VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT);
   VmaAllocationInfo allocated{};
   if(vmaCreateBuffer(VkAllocator, &info, &memory, &out.buffer, &out.allocation, &allocated) != VK_SUCCESS)
   {
      out = MeshletMappedBuffer{};
      return false;
   }
   out.mapped = allocated.pMappedData;
   // Users write through the pointer without testing it, so a buffer that came back unmapped is
   // destroyed and counts as a failure.
   if(!out.mapped)
   {
      vmaDestroyBuffer(VkAllocator, out.buffer, out.allocation);
      out = MeshletMappedBuffer{};
      return false;
   }
   // The id is drawn only once the buffer is usable. capacity stays 0 here; a caller that counts
   // records sets it afterwards.
   out.id = VkNextBufferId();
   return true;
}

// Can be called on an empty record, and twice in a row, because the record is reset at the end.
// The GPU must be done with the buffer, since it is destroyed at once and not queued.
void MeshletUnmapBuffer(MeshletMappedBuffer &b)
{
   if((b.buffer || b.allocation) && VkAllocator) vmaDestroyBuffer(VkAllocator, b.buffer, b.allocation);
   b = MeshletMappedBuffer{};
}

Bool MeshletVsmBatchEnabled() { return ReadOnce(VsmBatchSwitch, "TG_VK_MESHLET_VSM_BATCH") != 0; }

// Builds the device-wide objects in order of dependence. A missing required object returns false
// and leaves those already made in place for releaseResources; optional ones only leave their
// module or pipeline null. The outcome holds until releaseResources clears the flags.
Bool GpuMeshletClass::createResources()
{
   if(resourcesAttempted) return resourcesReady;
   resourcesAttempted = true;
   if(!VkLogicalDevice || !VkDeviceCaps.meshShader) return false;

   VkPhysicalDeviceProperties properties{};
   vkGetPhysicalDeviceProperties(VkPhysicalDeviceHandle, &properties);
   const VkPhysicalDeviceLimits &limits = properties.limits;
   // The thresholds are the full layout's own needs. Compute sees 18 storage buffers, the most of
   // any stage, and with the uniform buffer that makes 19 resources; the whole set holds 26
   // storage buffers.
   reducedLayout = limits.maxPerStageDescriptorStorageBuffers < 18 || limits.maxDescriptorSetStorageBuffers < 26 || limits.maxPerStageResources < 19;
   if(!SetLayout(setLayout, MeshletBindings, reducedLayout ? ReducedBindings : FullBindings, reducedLayout))
   {
      // Limits may look sufficient and the full layout still fail, so it gets a second attempt in
      // reduced form. If the reduced form was the one that failed, nothing smaller is left to try.
      if(reducedLayout) return false;
      reducedLayout = true;
      if(!SetLayout(setLayout, MeshletBindings, ReducedBindings, true)) return false;
   }

   if(!BespokePipelineLayout(basePipelineLayout, &setLayout, 1)) return false;
   // The explanatory lines carry em dashes: char16_t text, so that the log writes them as UTF-8.
   if(!reducedLayout)
   {
      // Failure here does not stop the renderer: the batch modules below are made only when this
      // layout exists, and getPipeline gives null for modes 7 and 8 without it.
      if(!BespokePipelineLayout(batchedPipelineLayout, &setLayout, 1, 32, C | T))
         LogLine(u"GpuMeshlet: batched VSM pipeline layout creation failed \u2014 using legacy page rendering");
   }
   else
      LogLine(u"GpuMeshlet: VSM compact descriptor limits unavailable \u2014 retaining the base meshlet renderer and legacy page rendering");

   constexpr UInt sets = 2 * MeshletDrawSlots;
   // Each set needs its full share, since every binding is allocated even if it is left unwritten:
   // 3072 sets with 26 storage buffers come to 79872 descriptors, or 73728 with the 24 of the
   // reduced layout.
   const VkDescriptorPoolSize sizes[4] = {{UB, sets}, {SB, sets * (reducedLayout ? 24u : 26u)}, {SI, sets * 5}, {SA, sets}};
   if(!BespokePool(pool, sets, sizes, 4)) return false;

   VkSamplerCreateInfo s = VkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
   s.magFilter = s.minFilter = VK_FILTER_LINEAR;
   s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
   s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
   s.anisotropyEnable = VK_TRUE;
   s.maxAnisotropy = 8.0f;
   s.minLod = 0.0f;
   // Far above any real mip count, so the sampler does not clamp the level at the small end.
   s.maxLod = 1000.0f;
   if(vkCreateSampler(VkLogicalDevice, &s, nullptr, &sampler) != VK_SUCCESS) { sampler = VK_NULL_HANDLE; return false; }

   // The readers find parity p's counters at p x counterStrideWords words; each block flushes on its own.
   const VkDeviceSize atom = limits.nonCoherentAtomSize ? limits.nonCoherentAtomSize : 1;
   // Rounds 12 bytes up to whole atoms: an atom of 64 gives (12 + 63) / 64 * 64 = 64 bytes, or 16
   // words; an atom of 1 gives 12 bytes, or 3 words.
   counterStride = UInt((MeshletCounterBytes + atom - 1) / atom * atom);
   counterStrideWords = counterStride / 4;
   if(!MeshletMapBuffer(counters, VkDeviceSize(counterStride) * 2, SB, true)) return false;
   // Cleared and flushed so that a read before the GPU has counted anything gives zeros. The flush
   // matters on memory that is not host coherent.
   std::memset(counters.mapped, 0, size_t(counterStride) * 2);
   vmaFlushAllocation(VkAllocator, counters.allocation, 0, VK_WHOLE_SIZE);

   for(auto &parity : slots)
      for(MeshletDrawSlot &slot : parity)
      {
         // The slot takes over the buffer and its allocation; the id and capacity of this
         // temporary are dropped. releaseResources therefore frees the slots itself.
         MeshletMappedBuffer b;
         if(!MeshletMapBuffer(b, MeshletDrawBlock, UB, false)) return false;
         slot.buffer = b.buffer;
         slot.allocation = b.allocation;
         slot.mapped = b.mapped;
         if(!BespokeAllocSet(slot.set, pool, setLayout)) return false;
         BespokeWriteBuffer(slot.set, 0, UB, slot.buffer, 0, MeshletDrawBlock);
         WriteSampler(slot.set, 6, sampler);
         // Both parity blocks are bound from offset 0 and the shader picks its own by word offset.
         // The stride is rounded to the flush atom only, which need not satisfy the alignment
         // Vulkan asks of a storage buffer offset.
         BespokeWriteBuffer(slot.set, 8, SB, counters.buffer, 0, VkDeviceSize(counterStride) * 2);
      }

   for(const MeshletModule m : {MeshletTask, MeshletMesh, MeshletGBuffer, MeshletMotionGBuffer})
      if(!Make(m)) return false;

   // The batched path is optional as a whole. When it is switched off or the device lacks clip
   // distances, its modules stay null and modes 7 and 8 yield no pipeline.
   if(MeshletVsmBatchEnabled() && VkDeviceCaps.shaderClipDistance && batchedPipelineLayout)
   {
      // All three are loaded before any is tested, so one failure does not keep the others from
      // being made.
      const Bool task = Make(MeshletBatchTask), mesh = Make(MeshletBatchMesh), alpha = Make(MeshletBatchAlpha);
      Make(MeshletVsmCompact);
      if(!task || !mesh || !alpha) LogLine(u"GpuMeshlet: batched VSM shader module load failed \u2014 using legacy page rendering");
      if(modules[MeshletVsmCompact]) BespokeComputePipeline(vsmCompactPipeline, modules[MeshletVsmCompact], batchedPipelineLayout, "Bespoke/MeshletVsmCompact");
      if(!vsmCompactPipeline) LogLine(u"GpuMeshlet: VSM spatial compaction unavailable \u2014 retaining direct page/caster batching");
   }

   Make(MeshletAlphaShadow);               // without it only the alpha-tested shadow mode is missing
   for(const MeshletModule m : {MeshletVisibility, MeshletFullscreen, MeshletGroupedResolve, MeshletMotionGroupedResolve})
      if(!Make(m)) return false;

   // Optional: without the module precullPipeline stays null and creation goes on.
   if(Make(MeshletPrecull)) BespokeComputePipeline(precullPipeline, modules[MeshletPrecull], basePipelineLayout, "Bespoke/MeshletPrecull");
   if(VkDeviceCaps.shaderInt64Atomics)
   {
      const Bool raster = Make(MeshletSoftwareRaster), merge = Make(MeshletSoftwareMerge);
      // The raster pipeline is made only if the merge module exists too, because mode 3 needs that
      // module to bring the raster's result into the targets.
      if(raster && merge) BespokeComputePipeline(softwareRasterPipeline, modules[MeshletSoftwareRaster], basePipelineLayout, "Bespoke/MeshletSoftwareRaster");
   }

   resourcesReady = true;
   LogLine("GpuMeshlet: Vulkan mesh-shader meshlet resources created");
   return true;
}

// Finds a pipeline by its full key or builds and stores it. The cache owns the result, so callers
// must not destroy it. A failure is not stored: mode 4 asked for before createSceneResolve gives
// null, and the same request can succeed afterwards.
VkPipeline GpuMeshletClass::getPipeline(UInt colourCount, const UInt *colourFormats, UInt depthFormat, UInt samples, Bool shadow, Int mode, Bool backfaceCull)
{
   // The cache record holds four formats: more targets than that cannot be described, let alone cached.
   if(colourCount > 4 || (colourCount && !colourFormats) || mode < 0 || mode >= MeshletModes) return VK_NULL_HANDLE;
   // Normalised before the lookup, so requests without shadow share one record whether or not they
   // ask for culling.
   const Bool backface = backfaceCull && shadow;
   for(Int i = MeshletPipelines.elms() - 1; i >= 0; i--)
   {
      const MeshletPipelineRecord &r = MeshletPipelines[i];
      if(UInt(r.colourCount) != colourCount || UInt(r.depthFormat) != depthFormat || UInt(r.samples) != samples || r.shadow != shadow ||
         r.backface != backface || r.mode != mode)
         continue;
      Bool same = true;
      // Runs only after the colour counts matched, so it stays within the record's four formats.
      // Formats compare by position: the same ones in another order make a different pipeline.
      for(UInt c = 0; c < colourCount; c++) same &= UInt(r.colourFormats[c]) == colourFormats[c];
      if(same) return r.pipeline;
   }
   if(!VkLogicalDevice) return VK_NULL_HANDLE;

   // More than four targets were turned away above, so motion means exactly four; the fourth
   // target selects the motion variant of the fragment shader.
   const Bool motion = colourCount >= 4, meshStages = mode == 0 || mode == 1 || mode == 5 || mode == 7 || mode == 8;
   VkShaderModule first = VK_NULL_HANDLE, second = VK_NULL_HANDLE, fragment = VK_NULL_HANDLE;
   switch(mode)
   {
      case 0: first = modules[MeshletTask]; second = modules[MeshletMesh]; fragment = modules[motion ? MeshletMotionGBuffer : MeshletGBuffer]; break;
      case 1: first = modules[MeshletTask]; second = modules[MeshletMesh]; fragment = modules[MeshletVisibility]; break;
      case 2: first = modules[MeshletFullscreen]; fragment = modules[motion ? MeshletMotionGroupedResolve : MeshletGroupedResolve]; break;
      case 3: first = modules[MeshletFullscreen]; fragment = modules[MeshletSoftwareMerge]; break;
      case 4: first = modules[MeshletFullscreen]; fragment = modules[motion ? MeshletMotionUnifiedResolve : MeshletUnifiedResolve]; break;
      case 5: first = modules[MeshletTask]; second = modules[MeshletMesh]; fragment = modules[MeshletAlphaShadow]; break;
      case 6: first = modules[MeshletUnifiedVertex]; fragment = modules[motion ? MeshletMotionUnifiedResolve : MeshletUnifiedResolve]; break;
      case 7: first = modules[MeshletBatchTask]; second = modules[MeshletBatchMesh]; fragment = modules[motion ? MeshletMotionGBuffer : MeshletGBuffer]; break;
      default: first = modules[MeshletBatchTask]; second = modules[MeshletBatchMesh]; fragment = modules[MeshletBatchAlpha]; break;
   }
   // Mode 0 with shadow runs task and mesh alone, while mode 0 without it adds the G-buffer
   // shader. Modes 5 and 8 keep their fragment shader in shadow, since the alpha test happens
   // there. The fullscreen and tile modes have one in any case.
   const Bool withFragment = !(meshStages && shadow && mode != 5 && mode != 8); // otherwise a depth-only shadow
   // Modes 7 and 8 need the layout with push constants for the task stage, and modes 4 and 6 the
   // one with the scene set and the bindless table. The rest share the base layout.
   const VkPipelineLayout layout = mode >= 7 ? batchedPipelineLayout : mode == 4 || mode == 6 ? scenePipelineLayout : basePipelineLayout;
   // Catches optional modules that did not load and layouts not created yet, before a null handle
   // can reach Vulkan.
   if(!layout || !first || (meshStages && !second) || (withFragment && !fragment)) return VK_NULL_HANDLE;

   // Three is the largest case: task, mesh and fragment. The array is passed on by pointer, so it
   // has to outlive the BespokeGraphicsPipeline call.
   VkPipelineShaderStageCreateInfo stages[3];
   UInt stageCount = 0;
   auto addStage = [&](VkShaderStageFlagBits stage, VkShaderModule module)
   {
      VkPipelineShaderStageCreateInfo &s = stages[stageCount++];
      s = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
      s.stage = stage;
      s.module = module;
      s.pName = "main";
   };
   if(meshStages)
   {
      addStage(VK_SHADER_STAGE_TASK_BIT_EXT, first);
      addStage(VK_SHADER_STAGE_MESH_BIT_EXT, second);
   }
   else
      addStage(VK_SHADER_STAGE_VERTEX_BIT, first);
   if(withFragment) addStage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment);

   BespokeGraphics what;
   what.stages = stages;
   what.stageCount = stageCount;
   what.vertexInput = !meshStages;        // mesh pipelines take none; the others an empty one
   what.cull = backface ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
   what.front = VK_FRONT_FACE_CLOCKWISE;
   what.depthBias = shadow;
   // Mode 3 is left out of the exceptions, so the software-raster merge does test depth when a
   // depth format is given.
   what.depthTest = depthFormat != 0 && mode != 2 && mode != 4 && mode != 6; // the resolves only read the depth
   what.colourCount = colourCount;
   what.colourFormats = colourFormats;
   what.depthFormat = depthFormat;
   what.samples = samples;
   what.layout = layout;
   VkPipeline pipeline = VK_NULL_HANDLE;
   if(!BespokeGraphicsPipeline(pipeline, what, PipelineKey(mode, samples, colourCount, shadow, backface)))
   {
      LogLine("GpuMeshlet: vkCreateGraphicsPipelines failed");
      return VK_NULL_HANDLE;
   }
   // The element count is an Int, so one more record at INT_MAX would overflow it.
   if(MeshletPipelines.elms() == INT_MAX) FatalExit("'Memc.addNum' size too big");
   MeshletPipelineRecord &record = MeshletPipelines.New();
   record.colourCount = Int(colourCount);
   for(UInt c = 0; c < colourCount; c++) record.colourFormats[c] = Int(colourFormats[c]);
   record.depthFormat = Int(depthFormat);
   record.samples = Int(samples);
   record.shadow = shadow;
   record.backface = backface;
   record.mode = mode;
   record.pipeline = pipeline;
   LogLine(Str("GpuMeshlet: pipeline created (color_count=") + colourCount + " motion=" + (motion ? 1 : 0) + " samples=" + samples +
           " shadow=" + (shadow ? 1 : 0) + " backface=" + (backface ? 1 : 0) + " mode=" + mode + ")");
   return pipeline;
}

// The render path is looked at on each call and may change the answer; the environment switch is
// fixed by its first read, which happens only once a path of 0 or 1 gets this far.
Bool GpuMeshletClass::unifiedResolveEnabled()
{
   if(Renderer.renderPath > 1) return false;
   return ReadOnce(UnifiedSwitch, "TG_MESHLET_UNI") != 0;
}

// Builds what modes 4 and 6 need on top of createResources. A failed first attempt is final until
// releaseResources, and what it had made so far stays for that call to free. The sets are
// allocated here but not written.
Bool GpuMeshletClass::createSceneResolve()
{
   if(sceneReady) return true;
   if(sceneAttempted) return false;
   sceneAttempted = true;
   if(!VkLogicalDevice || !VkDeviceCaps.bufferDeviceAddress || !VkBindlessLayout) return false;

   const Bool resolve = Make(MeshletUnifiedResolve), motionResolve = Make(MeshletMotionUnifiedResolve);
   if(!resolve || !motionResolve) return false;
   // These two serve only the resolve by tiles. Their results are not tested here, because the
   // fullscreen resolve of mode 4 works without them.
   Make(MeshletTileCompact);
   Make(MeshletUnifiedVertex);

   VkDescriptorSetLayoutBinding b[8] = {};
   for(UInt i = 0; i < 8; i++) b[i] = {i, SceneBindings[i].type, 1, SceneBindings[i].stages, nullptr};
   VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   info.bindingCount = 8;
   info.pBindings = b;
   if(vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &sceneSetLayout) != VK_SUCCESS) { sceneSetLayout = VK_NULL_HANDLE; return false; }
   // The order fixes the set numbers the shaders use: the scene set is 0, the bindless table 1.
   const VkDescriptorSetLayout sets[2] = {sceneSetLayout, VkBindlessLayout};
   if(!BespokePipelineLayout(scenePipelineLayout, sets, 2, 32, C)) return false;
   // Two parities with two sets each make four sets. Each set has five storage buffers, hence 20,
   // and one descriptor of each other type.
   const VkDescriptorPoolSize sizes[4] = {{UB, 4}, {SB, 20}, {SI, 4}, {SA, 4}};
   if(!BespokePool(scenePool, 4, sizes, 4)) return false;

   for(Int parity = 1; parity >= 0; parity--)
   {
      MeshletSceneParity &p = scene[parity];
      for(VkDescriptorSet &set : p.sets)
         if(!BespokeAllocSet(set, scenePool, sceneSetLayout)) return false;
      if(!MeshletMapBuffer(p.uniform, MeshletResolveBlock, UB, false)) return false;
      if(!ensureTileBuffer(parity)) return false;
   }

   // Both modules are required, as the compacted tiles are of use only with the vertex shader that
   // draws them in mode 6.
   if(modules[MeshletTileCompact] && modules[MeshletUnifiedVertex])
      BespokeComputePipeline(tileCompactPipeline, modules[MeshletTileCompact], scenePipelineLayout, "Bespoke/MeshletTileCompact");

   sceneReady = true;
   LogLine(Str("GpuMeshlet: GPU Scene resolve ready (device-addressed geometry + bindless material textures, occupied tiles=") + (tileCompactPipeline ? 1 : 0) + ")");
   return true;
}

// Makes the buffer when it is absent or below the minimum and otherwise leaves it alone. A new
// buffer has a new handle and id, so sets that name the old one must be written again. A failure
// leaves the record empty with capacity 0.
Bool GpuMeshletClass::ensureTileBuffer(Int parity)
{
   if(parity != 0 && parity != 1) return false;
   MeshletMappedBuffer &tiles = scene[parity].tiles;
   if(tiles.buffer && tiles.capacity >= MeshletMinTiles) return true;
   // Has to be read before the unmap, which resets capacity to 0. A capacity of 0 gives 64
   // records, or 15360 bytes; a larger one is kept.
   const Int capacity = std::max(MeshletMinTiles, tiles.capacity);
   MeshletUnmapBuffer(tiles);
   if(!MeshletMapBuffer(tiles, VkDeviceSize(capacity) * MeshletTileRecord, SB, false)) return false;
   tiles.capacity = capacity;
   return true;
}

// Undoes both creations, with dependent objects going before the layouts and pools they came from.
// The GPU must no longer be using any of them, because nothing is deferred to a frame slot.
void GpuMeshletClass::releaseResources()
{
   for(Int i = MeshletPipelines.elms() - 1; i >= 0; i--) BespokeDestroy(MeshletPipelines[i].pipeline);
   MeshletPipelines.clear();
   // The index records hold positions in the pipeline cache, so they have to go together with it.
   MeshletPipelineIndices.clear();
   BespokeDestroy(tileCompactPipeline);
   BespokeDestroy(softwareRasterPipeline);
   BespokeDestroy(precullPipeline);
   BespokeDestroy(vsmCompactPipeline);
   for(Int i = MeshletModuleCount - 1; i >= 0; i--) BespokeDestroy(modules[i]);
   for(MeshletSceneParity &p : scene)
   {
      MeshletUnmapBuffer(p.tiles);
      MeshletUnmapBuffer(p.uniform);
      p.sets[0] = p.sets[1] = VK_NULL_HANDLE; // they go with the pool
   }
   BespokeDestroy(scenePool);
   BespokeDestroy(scenePipelineLayout);
   BespokeDestroy(sceneSetLayout);
   for(auto &parity : slots)
      for(MeshletDrawSlot &slot : parity)
      {
         if((slot.buffer || slot.allocation) && VkAllocator) vmaDestroyBuffer(VkAllocator, slot.buffer, slot.allocation);
         // Also forgets the descriptor set, which is freed along with the pool below.
         slot = MeshletDrawSlot{};
      }
   MeshletUnmapBuffer(counters);
   counterStride = counterStrideWords = 0;
   BespokeDestroy(sampler);
   BespokeDestroy(pool);
   BespokeDestroy(batchedPipelineLayout);
   BespokeDestroy(basePipelineLayout);
   BespokeDestroy(setLayout);
   reducedLayout = false;
   // With the flags cleared, the next createResources and createSceneResolve start over, for
   // instance on a new device. The environment switches already read keep their values.
   resourcesAttempted = resourcesReady = sceneAttempted = sceneReady = false;
}

} // namespace TG
