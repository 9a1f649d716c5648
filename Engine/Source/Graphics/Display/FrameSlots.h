#pragma once
// The two frame slots and the deferred destruction of objects a frame in flight may still read:
// an object released while slot s records goes on slot s's lists and is destroyed when slot s is
// about to be reused. While VkShuttingDown is set every release destroys at once.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <atomic>
#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct VkGpuBuffer;

// What a frame hands to the GPU, kept per slot and recycled when the slot's next frame begins.
// The slot's fence (VkFrameFences), image-acquired semaphore (VkAcquireSemaphores), main descriptor
// pool (VkFrameDescriptorPools) and command buffers (VkSlotFrameCommandBuffer) are the device's.
struct VkFrameSlotState {
   Int                    begins = 0;      // frames begun on the slot
   Int                    grassDraws = 0;  // GPU grass draws recorded in the frame
   Bool                   readbackPending = false, readbackReady = false; // a read-back recorded in the frame; ready once its fence passed
   Bool                   uploadOpen = false; // the slot's upload command buffer begun in this frame
   Memc<VkGpuBuffer *>    pendingStaging;  // staging buffers whose copies the upload command buffer holds
   Memc<VkBuffer>         touched;         // buffers written by copies in the open upload command buffer
   Memc<VkImage>          touchedImages;   // images written there, likewise
   Memc<VkDescriptorPool> overflowPools;   // beyond the slot's main pool; they stay once made
   Int                    poolCursor = 0;  // 0 the main pool, k the k-th overflow pool
};
extern VkFrameSlotState VkFrameSlotStates[2];
extern VkCommandBuffer  VkCurrentCommandBuffer; // the open frame's command buffer; null while no frame is open

constexpr Int VkSlotCommandBuffers = 10;   // each slot owns a block of the frame pool: the frame's, the uploads', then the rest's
VkCommandBuffer VkSlotFrameCommandBuffer (Int slot);
VkCommandBuffer VkSlotUploadCommandBuffer(Int slot);
VkCommandBuffer VkSlotRestCommandBuffer  (Int slot); // where a frame whose first part went early records the rest

struct VkDeferredImage { VkImageView view; VkImage image; VmaAllocation allocation; };
struct VkDeferredAccelerationStructure { VkAccelerationStructureKHR structure; VkBuffer buffer; VkDeviceMemory memory; };

extern Int              VkFrameSlot;       // the slot being recorded, 0 or 1
extern Int              VkImageIndex;      // the swapchain image acquired for the open frame, -1 for none
extern SyncLock         VkDeferredDeletionLock; // the lists, VkDeletionSlot and VkShuttingDown
extern Int              VkDeletionSlot;    // the slot that receives deferred objects
extern std::atomic<Bool> VkShuttingDown;
extern Memc<VkGpuBuffer *>                    VkDeferredBuffers[2];
extern Memc<VkDeferredAccelerationStructure> VkDeferredAccelerationStructures[2];
extern Memc<VkDeferredImage>                  VkDeferredImages[2];
extern Memc<VkSampler>                        VkDeferredSamplers[2];

void VkDeferDestroyBuffer (VkGpuBuffer *buffer); // takes ownership; null does nothing
void VkDeferDestroyImage  (VkImageView view, VkImage image, VmaAllocation allocation);
void VkDeferDestroySampler(VkSampler sampler);
void VkDeferDestroyAccelerationStructure(VkAccelerationStructureKHR structure, VkBuffer buffer, VkDeviceMemory memory);
Bool VkDeferredCounts     (Int &images, Int &buffers); // both slots; false, and -1 each, when the lock is busy
void VkRetireFrameSlot    (Int slot);      // the slot's deferred destructions run
void VkResetDeviceState   ();              // the runtime's device-lifetime bookkeeping back to a new device's

// The open frame. Between two frame ends a frame is always open unless a begin failed or its
// acquire found the swapchain out of date; the next frame end then only begins one.
extern Bool  VkAcquirePending;             // the slot's image-acquired semaphore is signalled and not yet waited on
extern Int   VkFrameNumber;                // frames begun
extern ULong VkBeginCount;                 // begins since start: the allocator's frame index, the timed captures

// The frame's submission: the uploads first, then the frame; the acquire wait when one is pending
// (cleared here). With asynchronous compute the pending compute wait joins the waits (and is
// cleared) and the frame timeline semaphore is signalled with VkTimelineValue raised by one; the
// values are then chained to the info.
struct VkFrameSubmit {
   VkCommandBuffer buffers[2] = {};
   VkSemaphore     waits[2] = {}, signals[2] = {};
   UInt            waitStages[2] = {};
   ULong           waitValues[2] = {}, signalValues[2] = {};
   UInt            count = 0, waitCount = 0, signalCount = 0;
   Bool            timeline = false;
   VkPipelineStageFlags stages[2] = {};
   VkTimelineSemaphoreSubmitInfo values = {};
   VkSubmitInfo    info = {};

   VkFrameSubmit(VkCommandBuffer uploads, VkCommandBuffer frame, Int slot, Int image, Bool asyncCompute);
   VkFrameSubmit(const VkFrameSubmit &) = delete;
   VkFrameSubmit &operator=(const VkFrameSubmit &) = delete;
};

void VulkanBeginFrame();                   // the current slot recycled, an image acquired, the frame command buffer begun
void VulkanEndFrame  ();                   // the open frame submitted and presented, the slot advanced, the next frame begun
void VkLogDescriptorPeak();                // the frame's descriptor-set count into the peak line; the count zeroed
void VkResetFrameState ();                 // teardown: no frame open, slot 0, nothing acquired
// The open frame's commands so far submitted on their own (the uploads before them), and its
// recording goes on in the slot's rest command buffer; once per frame, not while the submit worker
// runs. False: nothing was submitted and the frame records on where it was.
Bool VkSubmitFrameSoFar(CChar8 *context);

} // namespace TG
