#include "Graphics/Lighting/GI.h"

#include "Application/Seams.h"

namespace TG {

GIClass   GI;
GIRTClass GIRT;

void GIClass::reportStale       () {}
void GIClass::verifyProbes      () {}
void GIClass::unlinkShaderParams() {}

// Takes no lock of its own: the display teardown and the pre-shutdown call it holding GpuLock.
void GIRTClass::fullClear()
{
   SeamCalled("GIRT.fullClear");
   for(Memc<GIRTInstance> &list : instances) list.del();
   removed.del();
   sources.del();
   retiredRenders.del();
   sceneChanged = rebuildInstances = sceneBuilt = false;
}

void GIRTClass::noteBufferChange(const VkGpuBuffer *) {}
void GIRTClass::noteImageChange (const Image *, VkImageView, VkImageView, Byte) {}

} // namespace TG
