#pragma once
// GpuProfile: the light GPU timer of the frame phases. One timestamp query pool used as a ring of
// three frame slots serves the main loop's TG_GPU_PROFILE report, the frame begin's kick timing and
// the dynamic render scale's whole-frame measurement. Its lock is the outer lock of both profilers.
// Until the device code creates the query pool, creation finds no device and everything stays off.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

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
   Bool active                 = false;    // a pool and at least one client
   Int  currentSlot            = -1;       // ring slot of the open frame, -1 before the first
   Bool frameOpen = false, phaseStampsWanted = false, endStampWanted = false;
   ULong scaleGeneration       = 0;        // measurement epoch: bumped when the scale measurement starts, never 0 after

   Flt   phaseMs[6]         = {};          // prepare, opaque, light, sky, blend, post
   Flt   totalMs            = 0;
   Flt   scaleGpuMs         = 0;           // the last published whole-frame measurement
   Flt   scaleOfMeasurement = 0;           // the render scale that frame was drawn at
   ULong measurementSerial  = 0;           // published measurements so far
   Bool  measurementReady   = false;

   void create              ();            // the query pool once a device exists; stays disabled without one
   void enable              ();            // phase timing asked for
   Bool valid               ();            // phase timing is on
   Flt  passTime            (Byte phase);  // ms of phase 0..5, 0 when unavailable
   Flt  totalTime           ();            // ms, 0 when unavailable
   void updateActive        ();
   void setKickTiming       (Bool wanted);
   void setScaleMeasurement (Bool on);
   void stopScaleMeasurement();            // the dynamic render scale's request withdrawn
   void openFrame           (Flt renderScale); // every frame begin, after the frame command buffer began
   void closeFrame          ();            // every frame end, before the frame command buffer ends
   void del                 ();            // display teardown: timing state cleared, the render-graph profiler shut, the pool gone
};
extern GpuProfileClass GpuProfile;

} // namespace TG
