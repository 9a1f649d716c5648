#include "Graphics/Lighting/Bespoke.h"

#include "Application/Seams.h"
#include "Graphics/Lighting/FeatureRecords.h"

namespace TG {

GpuCullClass  GpuCull;
GpuGrassClass GpuGrass;

Dbl PrepareBespokePipelines(Bool) { return 0.0; }

void ShutBespokeFeatures() { SeamCalled("ShutBespokeFeatures"); }
void ReleaseGpuFeatureBundle() { SeamCalled("ReleaseGpuFeatureBundle"); }

void GpuCullClass::shut()
{
   SeamCalled("GpuCull.shut");
   ClearFeatureRecordLists();
}

void GpuGrassClass::shut()
{
   SeamCalled("GpuGrass.shut");
   slotDraws[0] = slotDraws[1] = 0;
   draws = capacitySkips = 0;
}

} // namespace TG
