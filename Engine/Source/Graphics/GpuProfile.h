#pragma once
// The GPU timing and the render-graph profile that the frame step's switches report on. The
// render-graph diagnostics replace these stand-ins; until then they hold what a caller puts in.
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct GpuProfileClass {
   Bool results   = false;                 // the last frame's timings are there
   Dbl  phase[6]  = {};                    // milliseconds: prepare, opaque, light, sky, blend, post
   Dbl  total     = 0;                     // milliseconds

   void beginFrame();                      // timing starts with the next frame
   Bool valid     ()const { return results; }
   Dbl  passTime  (Int phase)const;        // 0 outside 0..5
   Dbl  totalTime ()const { return total; }
};
extern GpuProfileClass GpuProfile;

struct RenderGraphProfileClass {
   Bool     running  = false;
   Bool     complete = false;
   Bool     written  = false;
   SyncLock lock;                          // guards complete and written
};
extern RenderGraphProfileClass RenderGraphProfile;

} // namespace TG
