#include "Graphics/Lighting/Bespoke.h"

#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Lighting/Vsm.h"

namespace TG {

Dbl PrepareBespokePipelines(Bool) { return 0.0; }

// The device is idle and GpuCull has shut; the meshlet shut-down and the pipeline cache's save follow.
void ShutBespokeFeatures()
{
   SeamCalled("ShutBespokeFeatures");
   if(!VkLogicalDevice) return;
   GpuGrass.shut();
   SkinDeform.release();
   SkinDeform.clearAttempts();
   RtReflect.release();
   RtShadow.release();
   VSM.release();                          // last: the virtual shadow map's feedback objects
}

void ReleaseGpuFeatureBundle() { SeamCalled("ReleaseGpuFeatureBundle"); }

} // namespace TG
