/*
 * Moves data between the CPU and the GPU by two routes. Uploads during a frame are recorded into
 * the current slot's upload command buffer, opened on first use by VkGetUploadCommandBuffer and
 * closed either by VkEndUploadCommandBuffer, which returns it to the caller, or by
 * VkFlushPendingUploads, which submits it and waits. Other transfers use a one-shot command buffer
 * that VkBeginOneShotTransfer makes and VkRunOneShotTransfer submits, waits for and frees. Staging
 * buffers are recycled through VkStagingPool, and those pending in a slot must stay alive until
 * the GPU has finished copying from them.
 */
#include "Graphics/Gpu/Staging.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Misc/Log.h"
#include "Misc/Time.h"

#include <cstdint>
#include <cstring>

namespace TG {

VkTransferStatsRecord VkTransferStats;
Memc<VkGpuBuffer *>   VkStagingPool::Idle;

namespace {

// Used at both ends of an upload command buffer: on opening, the copies wait for these stages; on
// closing, these stages wait for the copies.
constexpr VkPipelineStageFlags2 ReaderStages = VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
   VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT;
constexpr VkAccessFlags2 ReaderAccess = VK_ACCESS_2_INDEX_READ_BIT | VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT |
   VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT;

// The stages that read what uploads overwrite, with the acceleration-structure build when ray tracing is on.
VkPipelineStageFlags2 Readers() { return ReaderStages | (VkDeviceCaps.rayTracing ? VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR : 0); }

// Binary search of a handle in a touched list kept ascending; true when it was added, false after
// a transfer-to-transfer barrier when the handle was written in this command buffer already.
template<typename Handle> Bool Touch(Memc<Handle> &touched, Handle handle, VkCommandBuffer uploads)
{
   // With handles 10, 20 and 30 listed, key 20 ends at low = 1 and matches, while 25 ends at low =
   // 2 and is inserted there, before 30. A low equal to the list length means append, so the bound
   // is tested before the element is read.
   const uintptr_t key = reinterpret_cast<uintptr_t>(handle);
   Int low = 0, high = touched.elms();
   while(low < high)
   {
      const Int middle = (low + high) / 2;
      if(reinterpret_cast<uintptr_t>(touched[middle]) < key) low = middle + 1;
      else high = middle;
   }
   if(low < touched.elms() && touched[low] == handle)
   {
      // Two copies into the same resource have no guaranteed order without this barrier. It is a
      // global one, so it also covers earlier transfer writes to other resources.
      VkCmdMemoryBarrier(uploads, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
      return false;
   }
   touched.NewAt(low) = handle;
   return true;
}

// Staging memory is written once per upload and then idles or is destroyed: memory of its own
// goes back when the buffer is destroyed, so the start's burst of uploads leaves nothing resident.
VkGpuBuffer *NewStaging(Int size, CChar8 *label) { return VkCreateStagingBuffer(size, label); }

// The slot's open upload command buffer closed: the closing barrier, then the end.
VkResult CloseUploads(Int slot)
{
   VkFrameSlotState &state = VkFrameSlotStates[slot];
   const VkCommandBuffer uploads = VkSlotUploadCommandBuffer(slot);
   const VkAccessFlags2 access = ReaderAccess | (VkDeviceCaps.rayTracing ? VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR : 0);
   VkCmdMemoryBarrier(uploads, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, Readers(), access);
   // Cleared even when ending fails, so the next VkGetUploadCommandBuffer resets the buffer
   // instead of recording on.
   state.uploadOpen = false;
   return vkEndCommandBuffer(uploads);
}

Str Ms(Dbl seconds) { Str text; text += Flt(seconds * 1000); return text; }

// The copies reading these buffers must have finished, because release puts a buffer up for reuse
// or destroys it at once.
void ReleasePending(VkFrameSlotState &state)
{
   for(Int i = state.pendingStaging.elms() - 1; i >= 0; i--) VkStagingPool::release(state.pendingStaging[i]);
   state.pendingStaging.clear();
}

} // namespace

VkGpuBuffer *VkStagingPool::get(Int size)
{
   if(size < 1) return nullptr;
   if(size > MaxSize) return NewStaging(size, "VkStagingPool::oversized");
   // Sizes double from MinSize so that different requests can share buffers: were it 64, a request
   // for 100 bytes would step from 64 to 128 and take a buffer of at least 128. The search starts
   // at the newest idle buffer and takes the first that is large enough, not the closest fit.
   Int rounded = MinSize;
   while(rounded < size) rounded *= 2;
   for(Int i = Idle.elms() - 1; i >= 0; i--)
      if(Idle[i]->size >= rounded)
      {
         VkGpuBuffer *const found = Idle[i];
         Idle.remove(i, true);
         return found;
      }
   return NewStaging(rounded, "VkStagingPool");
}

// The caller's pointer is nulled when the pool keeps the buffer, so the caller cannot go on using
// memory that get may give to another upload.
void VkStagingPool::release(VkGpuBuffer *&buffer)
{
   if(!buffer) return;
   if(buffer->size <= MaxSize && Idle.elms() < Capacity)
   {
      Idle.add(buffer);
      buffer = nullptr;
      return;
   }
   VkDestroyBuffer(buffer);
}

void VkStagingPool::destroyAll()
{
   for(Int i = 0; i < Idle.elms(); i++) VkDestroyBuffer(Idle[i]);
   Idle.clear();
}

VkCommandBuffer VkBeginOneShotTransfer()
{
   if(!VkLogicalDevice || !VkTransferCommandPool || VkShuttingDown) return VK_NULL_HANDLE;
   VkCommandBufferAllocateInfo alloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   alloc.commandPool = VkTransferCommandPool;
   alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   alloc.commandBufferCount = 1;
   VkCommandBuffer commands = VK_NULL_HANDLE;
   if(vkAllocateCommandBuffers(VkLogicalDevice, &alloc, &commands) != VK_SUCCESS) return VK_NULL_HANDLE;
   VkCommandBufferBeginInfo begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
   if(vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS) return commands;
   vkFreeCommandBuffers(VkLogicalDevice, VkTransferCommandPool, 1, &commands);
   return VK_NULL_HANDLE;
}

// Takes over the command buffer and frees it on success and failure alike, so the caller must not
// touch it again. The time runs from before the drain to the end of the queue wait, and stays 0 on
// failure.
Bool VkRunOneShotTransfer(VkCommandBuffer commands, Dbl &seconds)
{
   seconds = 0;
   if(!commands) return false;
   const Bool ended = vkEndCommandBuffer(commands) == VK_SUCCESS;
   const Dbl start = Time.realTime();
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   submit.commandBufferCount = 1;
   submit.pCommandBuffers = &commands;
   // The submit worker's drain has to succeed before this thread uses the queue; a failed step
   // skips the rest.
   const Bool done = ended && VkSubmitWorker.drain("one-shot transfer") &&
                     VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, "one-shot-transfer/vkQueueSubmit", -1, -1) &&
                     VkCheckedQueueWaitIdle("one-shot-transfer/vkQueueWaitIdle", -1, -1);
   if(done) seconds = Time.realTime() - start;
   vkFreeCommandBuffers(VkLogicalDevice, VkTransferCommandPool, 1, &commands);
   return done;
}

Dbl VkEndOneShotTransfer(VkCommandBuffer commands)
{
   // A result of 0 can mean failure; callers that must know use VkRunOneShotTransfer.
   Dbl seconds = 0;
   return VkRunOneShotTransfer(commands, seconds) ? seconds : 0;
}

// The caller has already recorded the copy into staging, which must be mapped and hold at least
// the given bytes. The order matters: the barrier goes in before the command buffer ends, the
// invalidation comes after the GPU is done and before the CPU reads. On failure the destination
// and the statistics stay as they were.
Bool VkFinishDownload(VkCommandBuffer once, VkGpuBuffer &staging, void *dest, Long bytes)
{
   VkCmdMemoryBarrier(once, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
   Dbl wait = 0;
   if(!VkRunOneShotTransfer(once, wait)) return false;
   VkTransferStats.downloads++;
   VkTransferStats.downloadWait += wait;
   vmaInvalidateAllocation(VkAllocator, staging.allocation, 0, VkDeviceSize(bytes));
   std::memcpy(dest, staging.mapped, size_t(bytes));
   return true;
}

void VkCountSyncUpload(Dbl seconds)
{
   VkTransferStats.uploads++;
   VkTransferStats.uploadWait += seconds;
   VkTransferStats.frameUploads++;
   VkTransferStats.frameUploadWait += seconds;
}

VkCommandBuffer VkGetUploadCommandBuffer()
{
   if(!VkTransferCommandPool || !VkSwapchainHandle || !VkCurrentCommandBuffer || VkShuttingDown) return VK_NULL_HANDLE;
   const VkCommandBuffer uploads = VkSlotUploadCommandBuffer(VkFrameSlot);
   VkFrameSlotState &state = VkFrameSlotStates[VkFrameSlot];
   // An open buffer is returned as it is, keeping the copies recorded earlier in the frame.
   if(!uploads || state.uploadOpen) return uploads;
   VkCommandBufferBeginInfo begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
   // Vulkan forbids resetting a command buffer that is still pending, so the slot's previous
   // uploads must have completed by now.
   if(vkResetCommandBuffer(uploads, 0) != VK_SUCCESS || vkBeginCommandBuffer(uploads, &begin) != VK_SUCCESS) return VK_NULL_HANDLE;
   // Earlier readers of the buffers these copies overwrite finish first.
   VkCmdMemoryBarrier(uploads, Readers(), VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
   state.uploadOpen = true;
   // A fresh command buffer has written nothing yet, so the lists that Touch searches start empty.
   state.touched.clear();
   state.touchedImages.clear();
   return uploads;
}

void VkCmdMemoryBarrier(VkCommandBuffer commands, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess)
{
   VkMemoryBarrier2 barrier = VkInfo<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
   barrier.srcStageMask = srcStages;
   barrier.srcAccessMask = srcAccess;
   barrier.dstStageMask = dstStages;
   barrier.dstAccessMask = dstAccess;
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   dependency.memoryBarrierCount = 1;
   dependency.pMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(commands, &dependency);
}

Bool VkUploadTouchBuffer(VkBuffer buffer, VkCommandBuffer uploads) { return Touch(VkFrameSlotStates[VkFrameSlot].touched, buffer, uploads); }
Bool VkUploadTouchImage (VkImage  image , VkCommandBuffer uploads) { return Touch(VkFrameSlotStates[VkFrameSlot].touchedImages, image, uploads); }

// Null with VK_SUCCESS means there was nothing to submit; null with another result means that
// ending the command buffer failed.
VkCommandBuffer VkEndUploadCommandBuffer(VkResult &result)
{
   result = VK_SUCCESS;
   if(!VkLogicalDevice || !VkFrameSlotStates[VkFrameSlot].uploadOpen) return VK_NULL_HANDLE;
   result = CloseUploads(VkFrameSlot);
   return result == VK_SUCCESS ? VkSlotUploadCommandBuffer(VkFrameSlot) : VK_NULL_HANDLE;
}

void VkFlushPendingUploads()
{
   if(!VkLogicalDevice) return;
   const ScopedSyncLock guard(D.GpuLock);
   const Int slot = VkFrameSlot;
   VkFrameSlotState &state = VkFrameSlotStates[slot];
   if(!state.uploadOpen) return;
   const VkResult r = CloseUploads(slot);
   if(r != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] upload vkEndCommandBuffer returned ") + Int(r));
      FatalExit(Str("Vulkan upload command-buffer finalization failed (vkEndCommandBuffer returned ") + Int(r) + ").");
   }
   const Dbl start = Time.realTime();
   const VkCommandBuffer uploads = VkSlotUploadCommandBuffer(slot);
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   submit.commandBufferCount = 1;
   submit.pCommandBuffers = &uploads;
   if(!VkSubmitWorker.drain("pending uploads") ||
      !VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, "pending-uploads/vkQueueSubmit", slot, VkImageIndex) ||
      !VkCheckedQueueWaitIdle("pending-uploads/vkQueueWaitIdle", slot, VkImageIndex)) return; // the list waits for the slot's next begin
   VkCountSyncUpload(Time.realTime() - start);
   // The queue is idle, so the staging buffers can go back now instead of waiting for the slot to
   // come round again.
   ReleasePending(state);
}

void VkReleaseStagingBuffers()
{
   VkStagingPool::destroyAll();
   for(VkFrameSlotState &state : VkFrameSlotStates)
   {
      // Destroyed directly: release could put them back into the pool that was just emptied.
      for(Int i = 0; i < state.pendingStaging.elms(); i++) VkDestroyBuffer(state.pendingStaging[i]);
      state.pendingStaging.clear();
      state.touched.clear();
      state.touchedImages.clear();
      state.uploadOpen = false;            // its command buffer goes with the device
   }
}

Str VkTransferStatsLine()
{
   const VkTransferStatsRecord &s = VkTransferStats;
   if(!s.uploads && !s.downloads) return Str();
   return Str("Vulkan synchronous transfers: ") + s.uploads + " uploads (" + Ms(s.uploadWait) + " ms total wait, peak " + s.peakUploads +
          "/frame = " + Ms(s.peakUploadWait) + " ms), " + s.downloads + " downloads (" + Ms(s.downloadWait) + " ms total wait)";
}

} // namespace TG
