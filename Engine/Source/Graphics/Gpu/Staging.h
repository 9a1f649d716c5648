#pragma once
// How CPU data reaches device-local memory: host-visible staging buffers and a copy on the
// graphics queue, either in a one-shot command buffer waited for at once, or in the frame slot's
// upload command buffer, which the frame end submits ahead of the frame's own work. Everything
// here runs under GpuLock.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <volk.h>

namespace TG {

struct VkGpuBuffer;

namespace VkStagingPool {                  // idle staging buffers, powers of two from 64 KiB to 4 MiB
   constexpr Int Capacity = 16;
   constexpr Int MinSize = 65536, MaxSize = 4194304; // above: one-off buffers of their own
   VkGpuBuffer *get    (Int size);         // at least size bytes, mapped, transfer-source; null below 1 byte or when none can be made
   void         release(VkGpuBuffer *&buffer); // back to the pool, or destroyed when it is full or the buffer oversized; the pointer nulled
   void         destroyAll();              // every idle buffer destroyed
   extern Memc<VkGpuBuffer *> Idle;        // released last at the end, taken from the end
}

struct VkTransferStatsRecord {             // waits in seconds of the real-time clock
   ULong uploads = 0;   Dbl uploadWait = 0;    // synchronous upload submits over the run
   UInt  frameUploads = 0; Dbl frameUploadWait = 0; // the same in the current frame
   UInt  peakUploads = 0;  Dbl peakUploadWait = 0;  // the highest frame so far (folded in by the frame begin)
   ULong downloads = 0; Dbl downloadWait = 0;  // synchronous read-backs over the run
};
extern VkTransferStatsRecord VkTransferStats;

VkCommandBuffer VkBeginOneShotTransfer();  // begun for one submission; null without device, transfer pool, during shut-down or when none can be had
Dbl             VkEndOneShotTransfer  (VkCommandBuffer commands); // ended, submitted, waited for and freed; seconds from the end of recording, 0 when a step failed
Bool            VkRunOneShotTransfer  (VkCommandBuffer commands, Dbl &seconds); // as VkEndOneShotTransfer, with success apart from the time
void            VkCountSyncUpload     (Dbl seconds); // one synchronous upload, per frame and for the run
Bool            VkFinishDownload      (VkCommandBuffer once, VkGpuBuffer &staging, void *dest, Long bytes); // a one-shot transfer that copied into mapped staging: host-read barrier, run, counted, bytes copied to dest; false when it failed

void            VkCmdMemoryBarrier(VkCommandBuffer commands, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                   VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess); // one global memory barrier
VkCommandBuffer VkGetUploadCommandBuffer(); // the current slot's, begun with its opening barrier; null without an open frame
Bool            VkUploadTouchBuffer     (VkBuffer buffer, VkCommandBuffer uploads); // false, after a transfer barrier, when the buffer was written there already
Bool            VkUploadTouchImage      (VkImage image, VkCommandBuffer uploads);   // the same for an image
VkCommandBuffer VkEndUploadCommandBuffer(VkResult &result); // the frame end's: closed and ready to submit ahead of the frame; null when nothing was recorded or ending failed
void            VkFlushPendingUploads   (); // the recorded uploads submitted and waited for now (before the CPU reads GPU data back)
void            VkReleaseStagingBuffers (); // teardown, the device idle: pooled and pending staging buffers destroyed
Str             VkTransferStatsLine     (); // the statistics report's line; empty before any synchronous transfer

} // namespace TG
