#pragma once
// The bespoke Vulkan feature pipelines (GPU grass, GPU culling, skinning, ray-traced reflections
// and shadows, virtual shadow maps) as the display and the pipeline layer drive them. Until the
// features land every feature is off: nothing is read, created, logged or left pending.
#include "Misc/Base.h"

namespace TG {

Dbl  PrepareBespokePipelines(Bool startup); // ms spent, 0 when nothing was prepared; startup: the readiness wait, else a frame begin
void ShutBespokeFeatures    ();            // display teardown: grass, skinning, reflections, shadows, cloud shadows, VSM feedback
void ReleaseGpuFeatureBundle();            // renderer teardown: the feature pipelines' per-renderer state (targets, bindings) dropped

struct GpuCullClass {
   void shut();                            // display teardown; nothing without a device
};
extern GpuCullClass GpuCull;

struct GpuGrassClass {
   UInt  slotDraws[2]   = {};              // grass draws per frame slot, zeroed at the slot's frame begin
   ULong draws          = 0;               // since the resources were made: the teardown summary's figures
   ULong capacitySkips  = 0;

   void shut();                            // display teardown
};
extern GpuGrassClass GpuGrass;

} // namespace TG
