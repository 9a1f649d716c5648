// The virtual shadow map's feedback objects: three slots of page-demand, page and constants buffers
// with their sets, the page-demand and mask pipelines, the atlas size rule, and the end-of-frame
// barrier that hands the meshlet renderer's shadow read-back to the host.
#include "Graphics/Lighting/Vsm.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace TG {

VSMClass VSM;

namespace {

// A persistently mapped buffer kept as a VkGpuBuffer, so that the renderer release can clear the
// page demands through it; random: the host reads it back.
VkGpuBuffer *MappedBuffer(Int size, VkBufferUsageFlags usage, Bool random, CChar8 *label)
{
   if(!VkAllocator) return nullptr;
   VkGpuBuffer *b = new(std::nothrow) VkGpuBuffer;
   if(!b) return nullptr;
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = VkDeviceSize(size);
   info.usage = usage;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_AUTO;
   memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | (random ? VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT : VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT);
   VmaAllocationInfo allocated{};
   if(vmaCreateBuffer(VkAllocator, &info, &memory, &b->buffer, &b->allocation, &allocated) != VK_SUCCESS)
   {
      delete b;
      return nullptr;
   }
   b->mapped = allocated.pMappedData;
   b->size = size;
   b->usage = UInt(usage);
   b->id = VkNextBufferId();
   VkResourceTracker.addBuffer(b->buffer, label, b, b->allocation);
   if(!b->mapped)
   {
      VkDestroyBuffer(b);
      return nullptr;
   }
   return b;
}

} // namespace

Int VSMClass::atlasTiles()
{
   static Int wantedSwitch = INT_MIN;      // INT_MIN: not looked up yet; INT_MIN + 1: the variable does not exist
   if(wantedSwitch == INT_MIN)
   {
      CChar8 *const text = Platform::GetEnv("TG_VSM_ATLAS_TILES");
      wantedSwitch = text ? TextToInt(text) : INT_MIN + 1;
   }
   const Int wanted = wantedSwitch != INT_MIN + 1 ? wantedSwitch : VsmWorldCacheEnabled() ? 48 : 36;
   const Int base = std::clamp(D.maxTexSize / VsmPagePixels, 1, 64);
   return base > 15 && wanted < base ? std::max(wanted, 16) : base;
}

Bool VSMClass::createResources()
{
   if(attempted) return created;
   attempted = true;
   if(!VkLogicalDevice) return false;

   constexpr VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
   for(Int i = VsmFeedbackSlotCount - 1; i >= 0; i--)
   {
      VsmFeedbackSlot &slot = VsmFeedbackSlots[i];
      if(!(slot.pageDemand = MappedBuffer(VsmPageDemandBytes, storage, true, "VSM page demand"))) return false;
      std::memset(slot.pageDemand->mapped, 0, VsmPageDemandBytes);
      vmaFlushAllocation(VkAllocator, slot.pageDemand->allocation, 0, VsmPageDemandBytes);
      if(!(slot.pages = MappedBuffer(VsmPageBytes, storage, true, "VSM pages"))) return false;
      if(!(slot.constants = MappedBuffer(VsmConstantsBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, false, "VSM constants"))) return false;
   }

   static const VkDescriptorType types[8] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                            VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                            VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE};
   if(!BespokeSetLayout(setLayout, types, 8, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   if(!BespokePipelineLayout(pipelineLayout, &setLayout, 1)) return false;
   const VkDescriptorPoolSize sizes[4] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 12},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 6}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3}};
   if(!BespokePool(pool, VsmFeedbackSlotCount, sizes, 4)) return false;
   for(Int i = VsmFeedbackSlotCount - 1; i >= 0; i--)
      if(!BespokeAllocSet(VsmFeedbackSlots[i].set, pool, setLayout)) return false;

   VkShaderModule request = BespokeModule(VsmRequestProgram), mask = BespokeModule(VsmMaskProgram);
   if(!request || !mask)
   {
      BespokeDestroy(request);
      BespokeDestroy(mask);
      return false;
   }
   if(!BespokeComputePipeline(requestPipeline, request, pipelineLayout, "Bespoke/VSMRequest"))
   {
      BespokeDestroy(request);
      BespokeDestroy(mask);
      return false;
   }
   const Bool masked = BespokeComputePipeline(maskPipeline, mask, pipelineLayout, "Bespoke/VSMMask");
   BespokeDestroy(request);                // the pipelines keep what they need
   BespokeDestroy(mask);
   if(!masked) return false;

   created = true;
   const Int tiles = atlasTiles();
   LogLine(Str("VSM: feedback/mask resources created (") + tiles * tiles + " physical page slots in " + tiles * VsmPagePixels + "^2 atlas, up to " +
           VsmClipmapLevels + " clipmap levels of " + VsmPagePixels + "^2 pages)");
   return true;
}

void VSMClass::release()
{
   BespokeDestroy(maskPipeline);
   BespokeDestroy(requestPipeline);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   for(VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      VkDestroyBuffer(slot.pageDemand);
      VkDestroyBuffer(slot.pages);
      VkDestroyBuffer(slot.constants);
      slot.set = VK_NULL_HANDLE;           // it went with the pool
      slot.index = 0;
   }
   created = attempted = false;
}

// Stages and accesses of every write the read-back can hold: the compaction and page passes, the
// copies, and the task stage's counters. The task stage may only be named on a device with mesh
// shaders.
void GpuMeshletClass::vsmReadbackBarrier()
{
   if(!vsmReadback.buffer || !VkCurrentCommandBuffer) return;
   VkMemoryBarrier2 barrier = VkInfo<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
   barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT;
   if(VkDeviceCaps.meshShader) barrier.srcStageMask |= VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT;
   barrier.srcAccessMask = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
   barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
   barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   dependency.memoryBarrierCount = 1;
   dependency.pMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(VkCurrentCommandBuffer, &dependency);
}

} // namespace TG
