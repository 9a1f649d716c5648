// GPU culling: the cull and Hi-Z build pipelines with their layouts and pools and the two per-slot
// constant buffers, and the component's shut-down, which also empties what the culling code keeps.
#include "Graphics/Lighting/Bespoke.h"

#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {

GpuCullClass GpuCull;

namespace {

constexpr Int CullUboBytes = 294912;       // every view of a frame, reached through dynamic offsets
constexpr UInt CullSets = 768, HiZPushBytes = 20;

void DestroyBuffers(VkGpuBuffer **buffers, Int n)
{
   for(Int i = 0; i < n; i++) VkDestroyBuffer(buffers[i]);
}

} // namespace

Bool GpuCullClass::createResources()
{
   // The first call decides the result. After a failure every later call returns false without
   // trying again, until shut() clears both flags.
   if(attempted) return created;
   attempted = true;
   if(!VkLogicalDevice) return false;
   slotTags[0] = slotTags[1] = -1;
   slotBytes[0] = slotBytes[1] = 0;

   static const VkDescriptorType cull[7] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                            VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
                                            VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
   if(!BespokeSetLayout(setLayout, cull, 7, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   if(!BespokePipelineLayout(pipelineLayout, &setLayout, 1)) return false;
   // Counts follow the layout above: one set takes one dynamic uniform buffer, two storage
   // buffers, three dynamic storage buffers and one sampled image. For 768 sets that makes 1536
   // storage and 2304 dynamic storage descriptors, so a change to the binding array has to be
   // repeated here.
   const VkDescriptorPoolSize sizes[4] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, CullSets}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 * CullSets},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 3 * CullSets}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, CullSets}};
   if(!BespokePool(pool, CullSets, sizes, 4, true)) return false;
   VkCreateDummyResources();
   for(Int s = 1; s >= 0; s--)
      if(!(ubos[s] = VkCreateBuffer(CullUboBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, "GpuCull UBO"))) return false;
   module = BespokeModule(GpuCullProgram);
   if(!module || !BespokeComputePipeline(pipeline, module, pipelineLayout, "Bespoke/GpuCull")) return false;

   static const VkDescriptorType hiz[3] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
   if(!BespokeSetLayout(hizSetLayout, hiz, 3, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   if(!BespokePipelineLayout(hizPipelineLayout, &hizSetLayout, 1, HiZPushBytes, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   const VkDescriptorPoolSize hizSizes[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2 * HiZMaxLevels}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, HiZMaxLevels}};
   // One set per Hi-Z level, each with two sampled images and one storage image. releaseHiZ()
   // frees these sets one by one, which Vulkan allows only for a pool created with the
   // free-descriptor-set flag.
   if(!BespokePool(hizPool, HiZMaxLevels, hizSizes, 2, true)) return false;
   hizModule = BespokeModule(HiZBuildProgram);
   if(!hizModule || !BespokeComputePipeline(hizPipeline, hizModule, hizPipelineLayout, "Bespoke/HiZBuild")) return false;

   // Set only once everything exists. An earlier failure leaves what was already made in its
   // members, and shut() destroys it from there.
   created = true;
   LogLine("GpuCull: Vulkan cull+indirect resources created (multi-layer, Hi-Z, shadows)");
   return true;
}

// Views and sets go before the image they refer to. Each handle is nulled, so a second call finds
// nothing to free.
void GpuCullClass::releaseHiZ()
{
   for(Int i = HiZMaxLevels - 1; i >= 0; i--)
   {
      if(hizViews[i] && VkLogicalDevice) vkDestroyImageView(VkLogicalDevice, hizViews[i], nullptr);
      if(hizSets[i] && hizPool && VkLogicalDevice) vkFreeDescriptorSets(VkLogicalDevice, hizPool, 1, &hizSets[i]);
      hizViews[i] = VK_NULL_HANDLE;
      hizSets[i] = VK_NULL_HANDLE;
   }
   UntrackImage(GpuCullHiZ);
   GpuCullHiZ.del();
   hizWidth = hizHeight = 0;
}

void GpuCullClass::releaseBatches()
{
   for(Int i = 0; i < GpuCullBatches.elms(); i++) DestroyBuffers(GpuCullBatches[i].buffers, 4);
   GpuCullBatches.clear();
}

void GpuCullClass::shut()
{
   SeamCalled("GpuCull.shut");
   if(!VkLogicalDevice) return;
   ClearFeatureRecordLists();

   Bool stale = false;
   for(Int i = GpuCullMeshes.elms() - 1; i >= 0; i--)
   {
      GpuCullMeshRecord &m = GpuCullMeshes[i];
      // The two-dimensional array is walked as one run of eight handles.
      DestroyBuffers(&m.buffers[0][0], 8);
      stale |= m.current == 0;
   }
   GpuCullMeshes.clear();
   // The generation moves only when some dropped record had current equal to 0. An increment that
   // wraps to 0 is replaced by 1, so this step never leaves 0 behind.
   if(stale && !++meshGeneration) meshGeneration = 1;

   for(Int s = 1; s >= 0; s--)
   {
      GpuCullSlotListsA[s].clear();
      GpuCullSlotListsB[s].clear();
      slotTags[s] = -1;
      slotBytes[s] = 0;
   }
   releaseBatches();
   GpuCullEntries.clear();
   // View records stay in their list, unlike the meshes and entries. Those with an owner go back
   // to a starting state, with both histories overwritten by the reference data; the others are
   // left as they are.
   for(Int i = 0; i < GpuCullViews.elms(); i++)
   {
      GpuCullViewRecord &v = GpuCullViews[i];
      if(!v.owner) continue;
      std::memcpy(v.history[0], v.reference, sizeof(v.reference));
      std::memcpy(v.history[1], v.reference, sizeof(v.reference));
      v.valid = false;
      v.state = 256;
      v.index = -1;
      v.counter = 0;
   }
   for(ULong &s : stats) s = 0;
   DestroyBuffers(shared, 3);
   GpuCullValues.clear();
   rebuild = 1;

   // Has to come before hizPool is destroyed, because the level sets are freed back into that
   // pool.
   releaseHiZ();
   BespokeDestroy(hizPipeline);
   BespokeDestroy(hizModule);
   BespokeDestroy(hizPool);
   BespokeDestroy(hizPipelineLayout);
   BespokeDestroy(hizSetLayout);
   // The pipeline goes before its module, pool and layouts, in the same order as the Hi-Z objects
   // above.
   BespokeDestroy(pipeline);
   BespokeDestroy(module);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   VkDestroyBuffer(ubos[1]);
   VkDestroyBuffer(ubos[0]);
   // With both flags down, createResources() can build everything again.
   created = attempted = false;
}

} // namespace TG
