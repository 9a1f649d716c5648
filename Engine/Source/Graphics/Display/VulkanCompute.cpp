// Compute techniques on the Vulkan side: the set layout, pipeline layout and pipeline built on first
// lookup, and their release, which waits for the frame slot that may still dispatch them.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Misc/Time.h"

namespace TG {

SyncLock VkComputeValidateLock;
SyncLock VkComputeReleaseLock;
Memc<VkPipelineObjects> VkComputeReleaseLists[2];
Bool VkComputeReleaseOpen = false;
void (*VkComputePipelineHook)(VkPipeline &pipeline) = nullptr;

namespace {

Bool Refuse(Str *message, const Str &why)
{
   if(message) *message = why;
   return false;
}

Bool IsAlbedoTable(const Str8 &name) { return Equal(name, Str8("GIRTAlbedoTex")); }

} // namespace

void VkComputeBindings(const ComputeShader &shader, VkBindingList &bindings)
{
   bindings.clear();
   Bool taken[VkAccelBinding + 1] = {};
   auto add = [&](Int binding, VkDescriptorType type, UInt count) {
      if(binding < 0 || binding > VkAccelBinding || taken[binding]) return;
      taken[binding] = true;
      bindings.New() = VkDescriptorSetLayoutBinding{UInt(binding), type, count, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
   };
   for(Int i = 0; i < shader.stageBuffers.elms(); i++)
   {
      const VkStageBuffer &b = shader.stageBuffers[i];
      if(b.slot >= 0 && b.slot < VkBufferSlotCount)
         add(b.slot, b.storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
   }
   for(Int i = 0; i < shader.images.elms(); i++)
   {
      const VkStageImage &img = shader.images[i];
      if(img.index >= 0 && img.index < VkMaxLayoutImages)
         add(VkImageBinding + img.index, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, IsAlbedoTable(img.name) ? 64 : 1);
   }
   for(Int i = 0; i < shader.storageImages.elms(); i++)
   {
      const VkStageStorageImage &img = shader.storageImages[i];
      if(img.index >= 0 && img.index < VkMaxStorageImages) add(VkStorageImageBinding + img.index, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1);
   }
   if(shader.usesAccel) add(VkAccelBinding, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1);
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) add(Int(VkFirstSamplerBinding) + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1);
   bindings.sort([](const VkDescriptorSetLayoutBinding &a, const VkDescriptorSetLayoutBinding &b) { return a.binding < b.binding ? -1 : a.binding > b.binding ? 1 : 0; });
}

UInt VkComputeSetCount() { return VkBindlessEnabled && VkBindlessLayout ? 2 : 1; }

Bool ComputeShader::validate(ShaderFile &file, Str *message)
{
   if(code < 0) return true;
   if(code >= file.data[ST_CS].elms()) return Refuse(message, "Stage index out of range.");
   ShaderData &stage = file.data[ST_CS][code];
   // patching holds only the patch lock, never the validation lock
   const VkShaderModule module = stage.prepare(true);
   if(!module || !VkLogicalDevice) return Refuse(message, "Shader module could not be created.");
   if(pipeline) return true;

   const ScopedSyncLock guard(VkComputeValidateLock);
   if(pipeline) return true;
   images.clear(); stageBuffers.clear(); storageImages.clear();
   for(Int i = 0; i < stage.images.elms(); i++) images.add(stage.images[i]);
   for(Int i = 0; i < stage.buffers.elms(); i++) stageBuffers.add(stage.buffers[i]);
   for(Int i = 0; i < stage.storageImages.elms(); i++) storageImages.add(stage.storageImages[i]);
   usesAccel = stage.usesAccel;

   if(!setLayout)
   {
      VkBindingList bindings;
      VkComputeBindings(*this, bindings);
      VkSampler samplers[VkBuiltinSamplerCount];
      VkBakeImmutableSamplers(bindings, samplers);
      setLayout = VkGetSetLayout(bindings);
      if(setLayout && !pipelineLayout)
      {
         const VkDescriptorSetLayout sets[2] = {setLayout, VkBindlessLayout};
         VkPipelineLayoutCreateInfo info = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
         info.setLayoutCount = VkComputeSetCount();
         info.pSetLayouts = sets;
         if(vkCreatePipelineLayout(VkLogicalDevice, &info, nullptr, &pipelineLayout) != VK_SUCCESS) pipelineLayout = VK_NULL_HANDLE;
      }
   }
   if(pipelineLayout)
   {
      VkComputePipelineCreateInfo info = VkInfo<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
      info.stage = VkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
      info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
      info.stage.module = module;
      info.stage.pName = "main";
      info.layout = pipelineLayout;
      VkPipeline made = VK_NULL_HANDLE;
      const Dbl start = Time.realTime();
      const VkResult r = vkCreateComputePipelines(VkLogicalDevice, VkDriverPipelineCache, 1, &info, nullptr, &made);
      VkReportBespokePipeline(Str("ComputeShader/") + Str(name), Time.realTime() - start, Int(r));
      if(r == VK_SUCCESS) pipeline = made;
      if(pipeline && VkComputePipelineHook) VkComputePipelineHook(pipeline);
   }
   if(!pipeline) return Refuse(message, "Compute pipeline could not be created.");
   return true;
}

void VkComputeRelease(VkPipelineObjects objects)
{
   {
      const ScopedSyncLock guard(VkComputeReleaseLock);
      if(VkComputeReleaseOpen && VkLogicalDevice && !VkShuttingDown)
      {
         Int slot;
         {
            const ScopedSyncLock deletion(VkDeferredDeletionLock);
            slot = VkDeletionSlot & 1;
         }
         VkComputeReleaseLists[slot].add(objects);
         return;
      }
   }
   objects.release();
}

void VkComputeReleaseSlot(Int slot)
{
   Memc<VkPipelineObjects> due;
   {
      const ScopedSyncLock guard(VkComputeReleaseLock);
      due.swap(VkComputeReleaseLists[slot & 1]);
   }
   for(Int i = 0; i < due.elms(); i++) due[i].release();
}

void VkComputeReleaseOpenLists()
{
   const ScopedSyncLock guard(VkComputeReleaseLock);
   VkComputeReleaseOpen = true;
}

void VkComputeReleaseClose()
{
   {
      const ScopedSyncLock guard(VkComputeReleaseLock);
      VkComputeReleaseOpen = false;
   }
   VkComputeReleaseSlot(0);
   VkComputeReleaseSlot(1);
}

Int VkComputeReleasePending()
{
   const ScopedSyncLock guard(VkComputeReleaseLock);
   return VkComputeReleaseLists[0].elms() + VkComputeReleaseLists[1].elms();
}

void ComputeShader::del()
{
   if(pipeline || pipelineLayout)
   {
      VkPipelineObjects objects;
      objects.pipeline = pipeline;
      objects.layout = pipelineLayout;
      objects.owns = VkPipelineObjects::OWNS_PIPELINE | VkPipelineObjects::OWNS_LAYOUT;
      VkComputeRelease(objects);
   }
   pipeline = VK_NULL_HANDLE;
   pipelineLayout = VK_NULL_HANDLE;
   setLayout = VK_NULL_HANDLE;            // the layout cache's
   images.del(); stageBuffers.del(); storageImages.del();
   usesAccel = false;
   name.del();
   buffers.del();
   code = -1;
   bufferLinks = nullptr; imageLinks = nullptr; rwImageLinks = nullptr;
}

} // namespace TG
