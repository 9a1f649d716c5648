/*
 * Builds a vertex input layout through chained calls and clears it again.
 */
#include "Graphics/Gpu/VertexFormat.h"

#include "Graphics/Display/Display.h"

namespace TG {

const VtxFormat *VtxFormatCurrent = nullptr;

VtxFormat &VtxFormat::create(UInt vtxStride, Byte rate)
{
   attributes.clear();
   stride = vtxStride;
   inputRate = rate;
   registryId = 0;
   return *this;
}

VtxFormat &VtxFormat::add(UInt location, VkFormat format, UInt offset)
{
   attributes.add(VkVertexInputAttributeDescription{location, 0, format, offset});
   // An id obtained earlier describes the layout without this attribute, so it is dropped.
   registryId = 0;
   return *this;
}

void VtxFormat::release()
{
   if(!created()) return;
   const ScopedSyncLock guard(D.GpuLock);
   // Keeps the next draw from using a layout that has just been emptied.
   if(VtxFormatCurrent == this) VtxFormatCurrent = nullptr;
   attributes.del();
   stride = 0;
   inputRate = 0;
   registryId = 0;
}

} // namespace TG
