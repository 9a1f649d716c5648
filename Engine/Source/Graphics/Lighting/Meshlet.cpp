#include "Graphics/Lighting/Meshlet.h"

#include "Application/Seams.h"

namespace TG {

GpuMeshletClass GpuMeshlet;

Bool GpuMeshletClass::updateStreaming   (Entry &) { return false; }
void GpuMeshletClass::retireEntry       (Entry &) {}
void GpuMeshletClass::releaseMeshBuffers(const MeshRender &) {}
void GpuMeshletClass::retireFrameSlot   (Int) {}

void GpuMeshletClass::dropStream(Entry &entry)
{
   const ScopedSyncLock guard(streamLock);
   entry.render = nullptr;
}

void GpuMeshletClass::shut()
{
   SeamCalled("GpuMeshlet.shut");
   releaseResources();
   const ScopedSyncLock guard(lock);
   entries.del();
}

} // namespace TG
