#pragma once
// VtxFormat: one vertex input layout, a binding's stride and input rate with its attributes.
// The draw preparation registers it once for the pipeline key and keeps the id here.
#include "Memory/Memt.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct VtxFormat {
   UInt stride    = 0;                     // bytes per vertex (or instance)
   Byte inputRate = 0;                     // 0 per vertex, 1 per instance
   Memt<VkVertexInputAttributeDescription, 16> attributes; // binding always 0
   UInt registryId = 0;                    // the vertex-format registry's id once registered, 0 before

   VtxFormat() = default;
   VtxFormat(const VtxFormat &) = delete;
   VtxFormat &operator=(const VtxFormat &) = delete;

   VtxFormat &create (UInt vtxStride, Byte rate = 0); // attributes emptied
   VtxFormat &add    (UInt location, VkFormat format, UInt offset);
   void       release();                   // under GpuLock; a layout selected for drawing is deselected
   Bool       created()const { return stride != 0 || attributes.elms() != 0; }
};

extern const VtxFormat *VtxFormatCurrent;  // the layout the next draw binds, null for none

} // namespace TG
