// Compute techniques on the Vulkan side: the set layout, pipeline layout and pipeline built on first
// lookup, and their release, which waits for the frame slot that may still dispatch them.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Misc/Time.h"

namespace TG {

// Held while validate fills a shader's lists and builds its layouts and pipeline, so two threads
// cannot build the same one twice.
SyncLock VkComputeValidateLock;
// Guards both release lists and the open flag. VkComputeRelease takes VkDeferredDeletionLock while
// holding it, so code that needs both must keep that order.
SyncLock VkComputeReleaseLock;
// Objects waiting for destruction, one list for each value of the deletion slot's low bit.
Memc<VkPipelineObjects> VkComputeReleaseLists[2];
Bool VkComputeReleaseOpen = false;
// Runs under the validation lock right after a pipeline is created. It gets the handle by
// reference, so a hook that sets it to null makes validate report failure.
void (*VkComputePipelineHook)(VkPipeline &pipeline) = nullptr;

namespace {

Bool Refuse(Str *message, const Str &why)
{
   if(message) *message = why;
   return false;
}

// The one image name bound as an array of views. The layout and the descriptor write both ask
// here, so they agree on which binding is the array.
Bool IsAlbedoTable(const Str8 &name) { return Equal(name, Str8("GIRTAlbedoTex")); }

void SkipDispatch() { VkSkippedDispatches.fetch_add(1, std::memory_order_relaxed); }

Bool EmptySlot(const VkBufferSlot &s) { return !s.buffer || s.buffer == VkBuffer(~UIntPtr(0)); }

const Image *StorageImageOf(const Str8 &name)
{
   const ScopedSyncLock guard(ShaderRWImages.lock);
   const ShaderRWImage *const slot = FindShaderRWImage(name.data());
   return slot ? slot->image[0] : nullptr;
}

const Image *SampledImageOf(const Str8 &name)
{
   const ScopedSyncLock guard(ShaderImages.lock);
   const ShaderImage *const slot = FindShaderImage(name.data());
   return slot ? slot->image[0] : nullptr;
}

// Layout resolution is asked about every mip level and array layer, because the descriptors bind
// an image's whole view.
constexpr VkImageSubresourceRange WholeColour{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};

// The set of one dispatch: buffers, images, storage images, the acceleration structure and the
// samplers not baked into the layout, in one update. False: the dispatch cannot run.
Bool WriteComputeSet(const ComputeShader &shader, VkDescriptorSet set)
{
   // One write for each binding that can exist. The writes keep pointers into the info arrays, so
   // those arrays must stay in place until vkUpdateDescriptorSets. The albedo table uses
   // GIRTAlbedoViews image infos where another image uses one, hence the minus one.
   constexpr Int MaxWrites = VkBufferSlotCount + VkMaxLayoutImages + VkMaxStorageImages + 1 + VkBuiltinSamplerCount;
   VkWriteDescriptorSet writes[MaxWrites];
   VkDescriptorBufferInfo bufferInfos[VkBufferSlotCount];
   VkDescriptorImageInfo imageInfos[VkMaxLayoutImages - 1 + GIRTAlbedoViews + VkMaxStorageImages + VkBuiltinSamplerCount];
   UInt w = 0, bi = 0, ii = 0;
   auto write = [&](UInt binding, VkDescriptorType type) -> VkWriteDescriptorSet & {
      VkWriteDescriptorSet &x = writes[w++];
      x = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      x.dstSet = set; x.dstBinding = binding; x.descriptorCount = 1; x.descriptorType = type;
      return x;
   };
   // The layout given to dummy images and the albedo table; it follows the same switch that
   // decides where commit leaves storage images.
   const VkImageLayout readLayout = VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;

   // One bit per slot already written: slot 5 sets bit value 32, and a later buffer naming slot 5
   // is skipped. The first entry wins, as it does in VkComputeBindings.
   ULong slots = 0;
   for(Int i = 0; i < shader.stageBuffers.elms(); i++)
   {
      const VkStageBuffer &b = shader.stageBuffers[i];
      if(b.slot < 0 || b.slot >= VkBufferSlotCount || (slots >> b.slot & 1)) continue;
      slots |= 1ull << b.slot;
      VkDescriptorBufferInfo &info = bufferInfos[bi++];
      const GirtScene &scene = GIRT.scene;
      // The ray tracing scene is bound straight from GIRT, past the slot table, and only when it
      // is at least GirtInstanceSceneBytes long.
      if(Equal(b.name, Str8("GIRTScene")) && scene.sceneBuffer && scene.sceneBytes >= GirtInstanceSceneBytes)
      {
         info = VkDescriptorBufferInfo{scene.sceneBuffer, 0, scene.sceneBytes};
      }
      else
      {
         // without a usable scene buffer only the startup proof's scene lets the name bind like any other
         if(Equal(b.name, Str8("GIRTScene")) && !scene.proofOwned) return false;
         // An empty slot still gets a valid descriptor: the dummy buffer from offset 0 to its end.
         // A slot with offset 256 and no range, or range 0, binds from 256 to the buffer's end,
         // since Vulkan does not accept a range of 0.
         const VkBufferSlot &slot = VkSlotTable.buffers[b.slot];
         const Bool empty = EmptySlot(slot), noRange = empty || !slot.range || slot.range == VkSlotNotGiven;
         info.buffer = empty ? VkDummyBuffer : slot.buffer;
         info.offset = empty || slot.offset == VkSlotNotGiven ? 0 : slot.offset;
         info.range = noRange ? VK_WHOLE_SIZE : slot.range;
      }
      write(UInt(b.slot), b.storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).pBufferInfo = &info;
   }

   Bool imageDone[VkMaxLayoutImages] = {};
   for(Int i = 0; i < shader.images.elms(); i++)
   {
      const VkStageImage &e = shader.images[i];
      if(e.index < 0 || e.index >= VkMaxLayoutImages || imageDone[e.index]) continue;
      imageDone[e.index] = true;
      if(IsAlbedoTable(e.name))
      {
         // Every element of the array is written. With 10 scene views, elements 0 to 9 take them
         // and the rest take the dummy view, as does a null view among the ten. The count must fit
         // the 64 that VkComputeBindings declares.
         VkDescriptorImageInfo *const first = imageInfos + ii;
         for(Int k = 0; k < GIRTAlbedoViews; k++)
         {
            const VkImageView view = k < GIRT.sceneTextureViews.elms() ? GIRT.sceneTextureViews[k] : VK_NULL_HANDLE;
            imageInfos[ii++] = VkDescriptorImageInfo{VK_NULL_HANDLE, view ? view : VkDummyImage.view, readLayout};
         }
         VkWriteDescriptorSet &x = write(UInt(VkImageBinding + e.index), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
         x.descriptorCount = UInt(GIRTAlbedoViews);
         x.pImageInfo = first;
         continue;
      }
      VkDescriptorImageInfo &info = imageInfos[ii++];
      info.sampler = VK_NULL_HANDLE;
      const Image *const image = SampledImageOf(e.name);
      // The layout recorded in the image is the fallback; the render graph's answer replaces it
      // when there is one. An unknown name or an image without a view gets a dummy of the matching
      // shape, so the binding is never left unwritten.
      if(image && image->vkView)
      {
         VkImageLayout layout = VkImageLayout(image->vkLayout);
         VkImageLayout resolved;
         // The resolution writes the layout it settles on back into the image record (not its pixels).
         if(VkRGResolveDescriptorLayout(const_cast<Image *>(image), WholeColour, SampledCompute, resolved, e.name.data())) layout = resolved;
         info.imageView = image->vkView;
         info.imageLayout = layout;
      }
      else
      {
         info.imageView = e.cube ? VkDummyCubeImage.view : VkDummyImage.view;
         info.imageLayout = readLayout;
      }
      write(UInt(VkImageBinding + e.index), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE).pImageInfo = &info;
   }

   Bool storageDone[VkMaxStorageImages] = {};
   for(Int i = 0; i < shader.storageImages.elms(); i++)
   {
      const VkStageStorageImage &e = shader.storageImages[i];
      if(e.index < 0 || e.index >= VkMaxStorageImages || storageDone[e.index]) continue;
      storageDone[e.index] = true;
      VkDescriptorImageInfo &info = imageInfos[ii++];
      info.sampler = VK_NULL_HANDLE;
      const Image *const image = StorageImageOf(e.name);
      if(image && image->vkView)
      {
         // Starts from GENERAL and not from the image's record, because commit has already moved
         // the shader's storage images there.
         VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL, resolved;
         if(VkRGResolveDescriptorLayout(const_cast<Image *>(image), WholeColour, StorageReadWrite, resolved, e.name.data())) layout = resolved;
         info.imageView = image->vkView;
         info.imageLayout = layout;
      }
      else
      {
         info.imageView = VkDummyStorImage.view;
         info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
      }
      write(UInt(VkStorageImageBinding + e.index), VK_DESCRIPTOR_TYPE_STORAGE_IMAGE).pImageInfo = &info;
   }

   // Declared outside the branch because the write chains to accel, and accel points at structure,
   // until the update call below.
   VkWriteDescriptorSetAccelerationStructureKHR accel = VkInfo<VkWriteDescriptorSetAccelerationStructureKHR>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
   VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
   if(shader.usesAccel)
   {
      // A replacement structure takes precedence over the regular one. With neither, there is
      // nothing valid to bind and the dispatch is dropped.
      structure = GIRT.scene.replacementTlas ? GIRT.scene.replacementTlas : GIRT.scene.tlas;
      if(!structure) return false;
      accel.accelerationStructureCount = 1;
      accel.pAccelerationStructures = &structure;
      write(UInt(VkAccelBinding), VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR).pNext = &accel;
   }

   for(Int i = 0; i < VkBuiltinSamplerCount; i++)
   {
      const UInt binding = VkFirstSamplerBinding + UInt(i);
      // Bindings 145, 148 and those from 150 up are baked when their sampler exists, so they need
      // no write. Binding 146 is written every time a sampler is available; 148 is written only
      // when its own sampler is missing, and then with the dummy.
      const Bool baked = (binding == 145 || binding == 148 || binding >= 150) && VkBuiltinSamplers[i];
      const VkSampler sampler = VkBuiltinSamplers[i] ? VkBuiltinSamplers[i] : VkDummySampler;
      if(baked || !sampler) continue;
      VkDescriptorImageInfo &info = imageInfos[ii++];
      info = VkDescriptorImageInfo{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      write(binding, VK_DESCRIPTOR_TYPE_SAMPLER).pImageInfo = &info;
   }
   if(VkComputeWriteHook) VkComputeWriteHook(writes, w);
   vkUpdateDescriptorSets(VkLogicalDevice, w, writes, 0, nullptr);
   return true;
}

// Allocates a fresh set, fills it and binds it at set 0. The slot table and image layouts must be
// final by now, since the descriptors take their values from them.
Bool BindComputeSet(const ComputeShader &shader)
{
   if(!VkCurrentCommandBuffer || !VkLogicalDevice || !VkDescriptorBindingEnabled || !shader.setLayout || !shader.pipelineLayout) return false;
   VkDescriptorSet set;
   if(!VkBindDescriptors(shader.setLayout, set)) return false; // grows the pools, or disables binding for the frame
   if(!WriteComputeSet(shader, set)) return false;
   const VkDescriptorSet sets[2] = {set, VkBindlessSet};
   // The bindless set goes in at set 1 only when it exists; with a count of 1 the second array
   // element is not read.
   const UInt count = VkBindlessEnabled && VkBindlessLayout && VkBindlessSet ? 2 : 1;
   vkCmdBindDescriptorSets(VkCurrentCommandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, shader.pipelineLayout, 0, count, sets, 0, nullptr);
   return true;
}

} // namespace

// Sees the complete list of writes just before the update. The pointers lead to WriteComputeSet's
// locals, so they are valid only during the call.
void (*VkComputeWriteHook)(const VkWriteDescriptorSet *writes, UInt count) = nullptr;

// Records one dispatch of x by y by 1 groups with everything it depends on. An exit before the
// dispatch is counted in VkSkippedDispatches, so a missing effect can be traced there.
void ComputeShader::commit(Int x, Int y)
{
   if(!VkLogicalDevice || !pipeline || !VkCurrentCommandBuffer || !VkCommandRecording) { SkipDispatch(); return; }
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   // Vulkan forbids a dispatch inside a rendering scope, so the open one ends first; the pending
   // target barriers follow before the shader can read those targets.
   VkEndRendering();
   VkFlushRenderTargetBarriers();
   for(Int i = 0; i < buffers.elms(); i++)
      if(ShaderBuffer *const b = buffers[i]; b && b->changed) b->update();
   // Puts each buffer found by name into the slot table, where WriteComputeSet picks it up. A name
   // that is not found leaves its slot as it was. Changed contents are uploaded before the bind.
   for(Int i = 0; i < stageBuffers.elms(); i++)
   {
      VkStageBuffer &b = stageBuffers[i];
      if(b.slot < 0 || b.slot >= VkBufferSlotCount) continue;
      if(ShaderBuffer *const found = FindShaderBuffer(b.name.data()))
      {
         if(found->changed) found->update();
         found->bind(b.slot);
      }
   }
   // Storage images are written in GENERAL. The record is updated along with the barrier, so the
   // same image listed twice is moved once, and the descriptor write sees the new layout.
   for(Int i = 0; i < storageImages.elms(); i++)
   {
      Image *const image = const_cast<Image *>(StorageImageOf(storageImages[i].name));
      if(!image || !image->vkImage || image->vkLayout == UInt(VK_IMAGE_LAYOUT_GENERAL)) continue;
      VkTransitionImageLayout(cb, image->vkImage, VkImageLayout(image->vkLayout), VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_ASPECT_COLOR_BIT);
      image->vkLayout = UInt(VK_IMAGE_LAYOUT_GENERAL);
   }
   vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
   // On failure the transitions above are already recorded, and the images stay in GENERAL, as
   // their records say.
   if(!BindComputeSet(*this)) { SkipDispatch(); return; }
   vkCmdDispatch(cb, UInt(x), UInt(y), 1);
   // When the render graph pass handles barriers, neither the memory barrier nor the return to the
   // read layout is recorded here.
   if(VkRGPassOwnsBarriers()) return;
   // Makes the shader's writes visible to shader and transfer reads in any later command. A global
   // barrier is enough, as no layout changes in this step.
   VkMemoryBarrier2 barrier = VkInfo<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
   barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
   barrier.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
   barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
   barrier.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT;
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   dependency.memoryBarrierCount = 1;
   dependency.pMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(cb, &dependency);
   // Without the separate read layouts, images rest in GENERAL and are sampled there. With them,
   // the written images move to SHADER_READ_ONLY_OPTIMAL for later sampling.
   if(!VkRtLayoutsEnabled()) return;
   for(Int i = 0; i < storageImages.elms(); i++)
   {
      Image *const image = const_cast<Image *>(StorageImageOf(storageImages[i].name));
      if(!image || !image->vkImage || image->vkLayout != UInt(VK_IMAGE_LAYOUT_GENERAL)) continue;
      VkTransitionImageLayout(cb, image->vkImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
      image->vkLayout = UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
   }
}

// Lists the bindings a shader's set layout must declare. Its range checks mirror those of
// WriteComputeSet: a binding written there but not declared here would make the update invalid, so
// change both together.
void VkComputeBindings(const ComputeShader &shader, VkBindingList &bindings)
{
   bindings.clear();
   Bool taken[VkAccelBinding + 1] = {};
   auto add = [&](Int binding, VkDescriptorType type, UInt count) {
      // The first claim on a binding wins, and numbers outside 0 to VkAccelBinding are dropped.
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
   // Every built-in sampler is declared, whether or not the shader names it.
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) add(Int(VkFirstSamplerBinding) + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1);
   // Sorted by number, so shaders with the same bindings produce the same list whatever order
   // their resources were found in.
   bindings.sort([](const VkDescriptorSetLayoutBinding &a, const VkDescriptorSetLayoutBinding &b) { return a.binding < b.binding ? -1 : a.binding > b.binding ? 1 : 0; });
}

// Goes by the bindless layout alone, not the set, because a pipeline layout is fixed when it is
// created. BindComputeSet also needs the set itself.
UInt VkComputeSetCount() { return VkBindlessEnabled && VkBindlessLayout ? 2 : 1; }

// Builds the layouts and the pipeline on first use and returns true at once when they exist. A
// shader with no compute stage, code below 0, counts as valid. After a failure the pipeline stays
// null, so a later call tries again.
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
   // Checked again because another thread may have finished the pipeline while this one waited for
   // the lock.
   if(pipeline) return true;
   // A failed earlier attempt may have left entries, and adding to them would duplicate every
   // resource.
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
      // Reported on failure too, with the result code, before the handle is kept.
      VkReportBespokePipeline(Str("ComputeShader/") + Str(name), Time.realTime() - start, Int(r));
      if(r == VK_SUCCESS) pipeline = made;
      if(pipeline && VkComputePipelineHook) VkComputePipelineHook(pipeline);
   }
   if(!pipeline) return Refuse(message, "Compute pipeline could not be created.");
   return true;
}

// Takes over the objects. While the lists are open they wait in the list of the current deletion
// slot: slot value 3 goes to list 1. Otherwise they are destroyed at once.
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
   // Reached when the lists are closed, the device is gone or shutdown has begun. The release lock
   // is no longer held here.
   objects.release();
}

// Call it only when the GPU has finished the frame that used this slot. The list is swapped out
// under the lock and destroyed after it, so other threads can keep queueing; a second call finds
// an empty list.
void VkComputeReleaseSlot(Int slot)
{
   Memc<VkPipelineObjects> due;
   {
      const ScopedSyncLock guard(VkComputeReleaseLock);
      due.swap(VkComputeReleaseLists[slot & 1]);
   }
   for(Int i = 0; i < due.elms(); i++) due[i].release();
}

// Before this call, released objects are destroyed immediately and not queued.
void VkComputeReleaseOpenLists()
{
   const ScopedSyncLock guard(VkComputeReleaseLock);
   VkComputeReleaseOpen = true;
}

void VkComputeReleaseClose()
{
   {
      const ScopedSyncLock guard(VkComputeReleaseLock);
      // Closed before the lists are drained; otherwise a release on another thread could add to a
      // list already emptied and stay there.
      VkComputeReleaseOpen = false;
   }
   VkComputeReleaseSlot(0);
   VkComputeReleaseSlot(1);
}

Int VkComputeReleasePending()
{
   // One lock spans both counts, so an object cannot be queued or taken out between them.
   const ScopedSyncLock guard(VkComputeReleaseLock);
   return VkComputeReleaseLists[0].elms() + VkComputeReleaseLists[1].elms();
}

// Hands the pipeline and its layout to the release lists and returns the shader to its empty
// state. The handles are cleared, so a second call releases nothing.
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
   // With no stage index, validate returns true without building anything until a new one is set.
   code = -1;
   bufferLinks = nullptr; imageLinks = nullptr; rwImageLinks = nullptr;
}

} // namespace TG
