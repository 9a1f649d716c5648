#pragma once
// The "Material" cache with its callbacks, MaterialPtr (the counted reference into it) and the
// multi-material registry: one shared record per set of five materials that a mesh part blends.
#include "File/Cache.h"
#include "Graphics/Gpu/Material.h"
#include "Memory/Map.h"

namespace TG {

extern Cache Materials;                    // "Material", elements in block storage
Bool MaterialCacheClosed();                // its elements gone at process end: holders only forget their pointers

namespace MaterialCache {
void create (Ptr elm);                     // the defaults, validated, no extra array
void destroy(Ptr elm);                     // the extra array freed, then Material::del
Bool load   (Ptr elm, const Str &name);    // "MTRL", then Material::load with the file's folder; false leaves the defaults
} // namespace MaterialCache

// One counted reference into Materials, or none; every change takes the new element before it
// drops the held one.
struct MaterialPtr {
   MaterialPtr() = default;
   MaterialPtr(const MaterialPtr &p);
   MaterialPtr(MaterialPtr &&p) noexcept;
  ~MaterialPtr() { clear(); }
   MaterialPtr &operator=(const MaterialPtr &p); // Cache::incDecRef
   MaterialPtr &operator=(MaterialPtr &&p) noexcept;

   MaterialPtr &clear();                   // Cache::decRef; nothing for an empty holder

   // The cache's element, counted, before the old reference is dropped; folder resolves relative
   // names and may be null. A zero id or an empty name gives null.
   MaterialPtr &require(const UID  &id,   CChar *folder);
   MaterialPtr &require(const Str8 &name, CChar *folder); // widened byte for byte
   MaterialPtr &require(const Str  &name, CChar *folder);
   MaterialPtr &setById(const UID &id);    // by the id's short text without a folder; the zero id gives null

   Bool      is        ()const { return _elm != nullptr; }
   explicit  operator Bool()const { return is(); }
   Material *get       ()const { return _elm; }
   Material *operator->()const { return _elm; }
   Material &operator* ()const { return *_elm; } // held only
   Bool operator==(const MaterialPtr &p)const { return _elm == p._elm; }

protected:
   void replace(Material *counted);        // a counted element in place of the held one

   Material *_elm = nullptr;
};

extern MaterialPtr EngineMaterial;         // the engine's own, released at exit

struct MultiMaterialKey { const Material *materials[5]; }; // compared as five unsigned 64-bit values in turn
struct MultiMaterial {                     // 64 bytes with its key in the registry
   ULong value0 = 0;
   ULong value1 = ~0ull;
};
Int CompareMultiMaterialKey(const MultiMaterialKey &a, const MultiMaterialKey &b);

struct MultiMaterialRegistry : LockedMap<MultiMaterialKey, MultiMaterial, CompareMultiMaterialKey> {
   MultiMaterialRegistry() : LockedMap(nullptr, nullptr, 64, MAP_CREATE_OR_EXIT) {}
   void forget(const Material *material);  // every entry naming it removed, the last first; the lock only when there are entries
};
extern MultiMaterialRegistry MultiMaterialMap;

} // namespace TG
