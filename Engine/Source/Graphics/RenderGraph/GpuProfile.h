#pragma once
// GpuProfile: the light GPU timer of the frame phases. One timestamp query pool used as a ring of
// three frame slots serves the main loop's TG_GPU_PROFILE report, the frame begin's kick timing and
// the dynamic render scale's whole-frame measurement. Its lock is the outer lock of both profilers.
// A slot written in frame f is read back at the frame open of frame f + 3. Nothing is reported on
// failure: a device without usable timestamps leaves the profiler off and every demand tries again.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

// The query calls, volk's unless a test wraps one (a null entry is volk's).
struct GpuProfileCalls {
   PFN_vkCreateQueryPool     createQueryPool     = nullptr;
   PFN_vkDestroyQueryPool    destroyQueryPool    = nullptr;
   PFN_vkCmdResetQueryPool   cmdResetQueryPool   = nullptr;
   PFN_vkCmdWriteTimestamp   cmdWriteTimestamp   = nullptr;
   PFN_vkGetQueryPoolResults getQueryPoolResults = nullptr;
};
extern GpuProfileCalls GpuProfileVk;

struct GpuProfileSlot {                    // queries 9 * s .. 9 * s + 8 of the pool
   Bool  stampWritten[7] = {};             // phase stamp k written into the frame
   Bool  pending      = false;             // closed, waiting for its read-back
   Bool  beginWritten = false;             // envelope stamps (queries 9 * s + 7 and + 8)
   Bool  endWritten   = false;
   Bool  usable       = false;             // begin and end went into the same frame command buffer
   ULong generation   = 0;                 // scaleGeneration at the begin stamp, 0 = none
   Flt   scale        = 0;                 // render scale at frame begin, 0.5 .. 1
};

struct GpuProfileClass {
   SyncLock    lock;                       // guards everything below but active, which is also read without it
   VkQueryPool queryPool       = nullptr;  // 27 timestamp queries: 9 per ring slot
   Dbl         timestampPeriod = 0;        // nanoseconds per tick
   ULong       timestampMask   = ~0ull;    // valid bits of the graphics family's stamps
   Bool        created         = false;    // the pool exists and the device checks passed

   Bool phaseTimingWanted      = false;    // asked for by enable; never withdrawn
   Bool kickTimingWanted       = false;    // the frame begin's submit-kick policy wants GPU times
   Bool scaleMeasurementWanted = false;    // the dynamic render scale wants whole-frame times
   Bool phaseTimingOn          = false;    // phase timing asked for and the pool created: what valid reports
   std::atomic<Bool> active{false};        // a pool and at least one client; read without the lock as a fast path
   Int  currentSlot            = -1;       // ring slot of the open frame, -1 before the first
   Bool frameOpen = false, phaseStampsWanted = false, endStampWanted = false;
   ULong scaleGeneration       = 0;        // measurement epoch: bumped when the scale measurement starts, never 0 after
   GpuProfileSlot slots[3];
   VkCommandBuffer openedIn   = nullptr;   // the frame command buffer the open slot's begin stamp went into
   Bool  resultsSeen          = false;     // a read-back produced phase times since creation

   Flt   phaseMs[6]         = {};          // prepare, opaque, light, sky, blend, post
   Flt   totalMs            = 0;
   Flt   scaleGpuMs         = 0;           // the last published whole-frame measurement
   Flt   scaleOfMeasurement = 0;           // the render scale that frame was drawn at
   ULong measurementSerial  = 0;           // published measurements so far
   Bool  measurementReady   = false;

   // Tests only: run after each read-back of a slot, to put phase results in place as one would.
   void (*readBackHook)(GpuProfileClass &profile) = nullptr;

   void create              ();            // the query pool once a device exists; stays disabled without one
   void enable              ();            // phase timing asked for
   Bool valid               ();            // phase timing is on and has produced phase times
   Flt  passTime            (Byte phase);  // ms of phase 0..5, 0 when unavailable
   Flt  totalTime           ();            // ms, 0 when unavailable
   void updateActive        ();
   void setKickTiming       (Bool wanted);
   void setScaleMeasurement (Bool on);
   void stopScaleMeasurement();            // the dynamic render scale's request withdrawn
   void openFrame           (Flt renderScale); // every frame begin, after the frame command buffer began
   void closeFrame          ();            // every frame end, before the frame command buffer ends
   void stamp               (Int phase);   // phase boundary 0..6 of the open frame, while phase stamps are wanted
   void readBack            (Int slot);    // lock held: the slot's envelope, then its run of written phase stamps
   void del                 ();            // display teardown: timing state cleared, the render-graph profiler shut, the pool gone
};
extern GpuProfileClass GpuProfile;

} // namespace TG
