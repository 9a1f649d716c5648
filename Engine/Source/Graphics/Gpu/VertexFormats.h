#pragma once
// Vertex input layouts by number: a pipeline key names its layout with a 1-based id that stays the
// same for the life of the process, and the pipeline records turn the id back into the layout.
// The key's own 32-bit hash lives here too, beside the registry the key points into.
#include "Memory/Memt.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct VkPsoKey;

struct VtxFormatEntry {
   VkVertexInputBindingDescription                    binding{};
   Memt<VkVertexInputAttributeDescription, 16>        attributes; // more than 16 go to the heap

   VtxFormatEntry() = default;
};

UInt VkRegisterVtxFormat(const VkVertexInputBindingDescription &binding, const VkVertexInputAttributeDescription *attributes, Int count); // the id of an equal layout, else a new one
Bool VkVtxFormatLookup  (UInt id, VtxFormatEntry &out); // false for 0 or an id beyond the registry
Int  VkVtxFormatCount   ();                             // ids 1..count exist

UInt VkPsoRequestHash(const VkPsoKey &key); // FNV-1a over the 48 key bytes, last byte first

} // namespace TG
