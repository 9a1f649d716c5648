#pragma once
// VkRGProfile: the detailed GPU profile of the Vulkan back-end that TG_VK_RG_PROFILE turns on.
// GpuProfile's creation sets it up and its teardown shuts it; both hold the GpuProfile lock, which
// comes before this profiler's own lock. Until its recording lands it is never set up: every
// call below returns at once, and the main loop's automatic exit never fires.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct VkRGProfileSlot {                   // one per Vulkan frame slot: the frame's scopes and submissions
   Bool open   = false;                    // a frame was opened on this slot
   Bool closed = false;                    // its frame end was reached
};

struct VkRGProfileClass {
   SyncLock lock;                          // submission statistics and host phase tables; inside the GpuProfile lock
   Bool switchOn        = false;           // TG_VK_RG_PROFILE at the last set-up
   Bool setUp           = false;           // set-up completed: every recording call does nothing while clear
   Bool profilerOn      = false;           // with setUp, cleared first by shut; read without a lock as a fast path
   Bool captureComplete = false;           // enough frames captured for the report
   Bool reportWritten   = false;
   Bool reportComplete  = false;           // the report written had every frame asked for
   VkRGProfileSlot slots[2];

   void setup                 ();          // GpuProfile lock held
   void shut                  ();          // GpuProfile lock held: pending frames collected, the report written when asked, pools gone
   void writeReport           (Bool complete);
   void collect               (Int slot);  // the slot's frame read back once its fence was waited for
   void refreshValidationStats();          // the open frame's copy of the graph counters
   void beginFrame            (Int slot, VkCommandBuffer cb); // GpuProfile's frame open
   void closeFrame            ();          // the frame end, just before GpuProfile's frame close
   Int  beginScope            (VkRGProfileSlot &slot, Byte kind, CChar8 *graph, CChar8 *pass, VkCommandBuffer cb); // scope index, -1 when not timed
   void endScope              (VkRGProfileSlot &slot, Int scope, VkCommandBuffer cb);
   void beginChunkScope       (VkCommandBuffer cb);
   void beginFinalSegment     ();
   void segmentPhaseBegin     (Byte phase); // 0 command-buffer end, 1 upload end, 2 submission or hand-over
   void segmentPhaseEnd       (Byte phase);
   void beginLegacySegment    ();
   void endSegment            ();
   void framePhaseBegin       (Byte phase); // host phase 0 fence wait, 1 acquire, 2 present
   void framePhaseEnd         (Byte phase);
   void noteEnqueued          (ULong frameToken, Int queueDepth, Bool accepted);
   void noteWorkerDone        (ULong frameToken, Bool presented, Bool outOfDate, Bool error, Int queueDepthAfter);
   void noteSubmitIncident    (Byte kind, ULong frameToken); // 0 lifecycle error, 1 drain time-out, 2 stale generation
   void noteKickFeedback      (Int decision, Bool valid, Dbl cpuRemaining, Dbl gpuTail, Dbl submitCost, Dbl saving);
};
extern VkRGProfileClass VkRGProfile;

} // namespace TG
