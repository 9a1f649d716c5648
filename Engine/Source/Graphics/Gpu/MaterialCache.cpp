/*
 * Connects materials to their shared cache, implements the counted handle MaterialPtr, and orders
 * and prunes the multi-material records. The setup object gives the cache its callbacks; after
 * that a handle fetches an element by id or name, holds one reference to it and gives that back
 * when it is changed or cleared. At process end the setup object goes before the cache and raises
 * a closed flag, and from then on the handles leave the cache alone.
 */
#include "Graphics/Gpu/MaterialCache.h"

#include "File/File.h"
#include "Graphics/Image/TexBudget.h"
#include "Memory/Mem.h"
#include "Misc/Path.h"

namespace TG {

Cache       Materials("Material");
MaterialPtr EngineMaterial;

namespace {

constexpr Byte Magic[4] = {'M', 'T', 'R', 'L'};

// The record, its key and the map's flags word fill one 64-byte element.
static_assert(MapFlagOffset<MultiMaterialKey, MultiMaterial> + Int(sizeof(Int)) == 60 && alignof(MultiMaterial) == 8);

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool MaterialsClosed = false;

// Built after the cache in this module, so destroyed before it.
struct MaterialsSetup {
   MaterialsSetup()
   {
      Materials.setType(Int(sizeof(Material)), Int(alignof(Material)), MaterialCache::create, MaterialCache::destroy);
      Materials.lockMain();
      Materials.load = MaterialCache::load;
      Materials.unlockMain();
   }
  ~MaterialsSetup()
   {
      // Must come before the flag is raised, because replace gives no reference back once the
      // cache counts as closed.
      EngineMaterial.clear();
      MaterialsClosed = true;
   }
} const Setup;

} // namespace

Bool MaterialCacheClosed() { return MaterialsClosed; }

// ---------------------------------------------------------------------------------------------
// cache callbacks

void MaterialCache::create(const Ptr elm)
{
   Material *const m = new(elm) Material();
   m->extra      = nullptr;
   m->extraCount = 0;
   m->validate();
}

void MaterialCache::destroy(const Ptr elm)
{
   Material *const m = static_cast<Material *>(elm);
   // The extra array is freed here because Material's own destructor leaves it alone.
   MemFree(m->extra);
   m->extraCount = 0;
   m->~Material();                         // Material::del
}

Bool MaterialCache::load(const Ptr elm, const Str &name)
{
   Material &m = *static_cast<Material *>(elm);
   File f;
   Byte magic[4] = {};
   if(!f.read(name) || !f.get(magic, 4) || magic[0] != Magic[0] || magic[1] != Magic[1] || magic[2] != Magic[2] || magic[3] != Magic[3])
   {
      // An unreadable file or a wrong magic still leaves a usable element with the default values.
      m.reset();
      return false;
   }
   const CacheNestedLoad nested;
   const Str folder = PathDirectory(name);
   if(!m.load(f, folder.data())) return false;
   for(ImagePtr &t : m.texture)
      if(t) TexBudgetTrack(t.image());
   return true;
}

// ---------------------------------------------------------------------------------------------
// MaterialPtr

MaterialPtr::MaterialPtr(const MaterialPtr &p)
{
   // Once the cache is closed the copy stays empty instead of pointing at a destroyed element.
   if(p._elm && !MaterialsClosed)
   {
      Materials.incRef(p._elm);
      _elm = p._elm;
   }
}

MaterialPtr::MaterialPtr(MaterialPtr &&p) noexcept : _elm(p._elm) { p._elm = nullptr; }

MaterialPtr &MaterialPtr::operator=(const MaterialPtr &p)
{
   if(_elm == p._elm) return *this;
   if(MaterialsClosed) { _elm = nullptr; return *this; }
   Materials.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

MaterialPtr &MaterialPtr::operator=(MaterialPtr &&p) noexcept
{
   if(this == &p) return *this;
   // The reference moves over without a new count. If both handles held the same element, replace
   // drops the surplus one, so a count of 2 becomes 1.
   Material *const taken = p._elm;
   p._elm = nullptr;
   replace(taken);
   return *this;
}

// Takes over a reference that is already counted and adds none. The callers fetch the new element
// before the old one is released, so requiring the element already held takes its count from 1 to
// 2 and back to 1, never to 0.
void MaterialPtr::replace(Material *const counted)
{
   Material *const old = _elm;
   _elm = MaterialsClosed ? nullptr : counted;
   if(old && !MaterialsClosed) Materials.decRef(old);
}

MaterialPtr &MaterialPtr::require(const UID &id, CChar *folder)
{
   replace(id.is() && !MaterialsClosed ? static_cast<Material *>(Materials.requireUID(id, folder, true)) : nullptr);
   return *this;
}

MaterialPtr &MaterialPtr::setById(const UID &id) { return require(id, nullptr); }

MaterialPtr &MaterialPtr::require(const Str8 &name, CChar *folder)
{
   return require(Str(name.data()), folder);
}

MaterialPtr &MaterialPtr::require(const Str &name, CChar *folder)
{
   // A null or empty name, like a zero id above, empties the handle.
   replace(name.data() && name.data()[0] && !MaterialsClosed ? static_cast<Material *>(Materials.require(name.data(), folder, true)) : nullptr);
   return *this;
}

MaterialPtr &MaterialPtr::clear()
{
   replace(nullptr);
   return *this;
}

// ---------------------------------------------------------------------------------------------
// multi-material registry

Int CompareMultiMaterialKey(const MultiMaterialKey &a, const MultiMaterialKey &b)
{
   for(Int i = 0; i < 5; i++)
   {
      // Compared as integers, since the language leaves the order of unrelated pointers
      // unspecified. The first differing slot decides, and the order holds only within one run.
      const ULong x = ULong(reinterpret_cast<UIntPtr>(a.materials[i])), y = ULong(reinterpret_cast<UIntPtr>(b.materials[i]));
      if(x != y) return x < y ? -1 : 1;
   }
   return 0;
}

void MultiMaterialRegistry::forget(const Material *const material)
{
   if(!elms()) return;
   ScopedSyncLock hold(lock);
   // Runs backwards so that a removal does not shift records still to be visited.
   for(Int i = elms(); i-- > 0; )
   {
      const MultiMaterialKey &k = key(i);
      for(const Material *const m : k.materials)
         if(m == material) { removeAt(i); break; }
   }
}

} // namespace TG
