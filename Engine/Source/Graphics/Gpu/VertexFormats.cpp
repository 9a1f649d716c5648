/*
 * Gives each distinct vertex layout a small id and finds the layout again from that id, with one
 * lock around the shared list. Entries are not removed or changed once added, so an id stays
 * valid. A separate function hashes pipeline keys.
 */
#include "Graphics/Gpu/VertexFormats.h"

#include "Graphics/Gpu/PipelineCache.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

#include <cstring>

namespace TG {

namespace {

SyncLock             VtxFormatRegistryLock;
Memc<VtxFormatEntry> VtxFormatRegistry;    // id = position + 1; only grows

Bool SameLayout(const VtxFormatEntry &e, const VkVertexInputBindingDescription &binding, const VkVertexInputAttributeDescription *attributes, Int count)
{
   if(e.attributes.elms() != count) return false;
   if(e.binding.binding != binding.binding || e.binding.stride != binding.stride || e.binding.inputRate != binding.inputRate) return false;
   // Compares raw bytes in order, so the same attributes added in another order count as a
   // different layout.
   return !count || !std::memcmp(e.attributes.data(), attributes, size_t(count) * sizeof(*attributes));
}

} // namespace

UInt VkRegisterVtxFormat(const VkVertexInputBindingDescription &binding, const VkVertexInputAttributeDescription *attributes, Int count)
{
   const ScopedSyncLock guard(VtxFormatRegistryLock);
   for(Int i = VtxFormatRegistry.elms() - 1; i >= 0; i--)
      if(SameLayout(VtxFormatRegistry[i], binding, attributes, count)) return UInt(i + 1);
   VtxFormatEntry &e = VtxFormatRegistry.New();
   e.binding = binding;
   for(Int i = 0; i < count; i++) e.attributes.add(attributes[i]);
   return UInt(VtxFormatRegistry.elms());
}

Bool VkVtxFormatLookup(UInt id, VtxFormatEntry &out)
{
   const ScopedSyncLock guard(VtxFormatRegistryLock);
   // Id 0, which marks an unregistered layout, is refused here too.
   if(id < 1 || id > UInt(VtxFormatRegistry.elms())) return false;
   const VtxFormatEntry &e = VtxFormatRegistry[Int(id - 1)];
   out.binding = e.binding;
   out.attributes.clear();
   // Copied out, so the caller can use the result after the lock is released.
   for(Int i = 0; i < e.attributes.elms(); i++) out.attributes.add(e.attributes[i]);
   return true;
}

Int VkVtxFormatCount()
{
   const ScopedSyncLock guard(VtxFormatRegistryLock);
   return VtxFormatRegistry.elms();
}

UInt VkPsoRequestHash(const VkPsoKey &key)
{
   const Byte *const bytes = reinterpret_cast<const Byte *>(&key);
   UInt hash = 0x811c9dc5u;
   // Runs from the last byte to the first over the whole key, any padding included, so equal keys
   // hash alike only when all their bytes match.
   for(Int i = Int(sizeof(VkPsoKey)) - 1; i >= 0; i--) hash = (hash ^ bytes[i]) * 16777619u;
   return hash;
}

} // namespace TG
