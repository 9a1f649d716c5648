// Area data: its "CHNK" file form, the lists derived from the object records, and its end.
#include "Game/AreaData.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Game/Chunks.h"
#include "Game/NavMeshTile.h"
#include "Graphics/Lighting/GI.h"
#include "Misc/Text.h"
#include "Platform/Process.h"

#include <algorithm>
#include <cstring>

namespace TG::Game {
namespace {

constexpr UInt MaxSources = 1000000;
// The smallest stored record of each list, so that a count can be checked against the bytes left
// before the list is sized.
constexpr Long DecalBytes   = 1 + 1 + 16 + 48 + 1;  // version, flags, colour, matrix, id length
constexpr Long OverlayBytes = 1 + 4;                // version, part count
constexpr Long WaterBytes   = 1 + 1 + 4 + 24 + 4 + 1 + 4 + 1 + 4; // version, values, two magics with a byte each, name count
constexpr Long NameBytes    = 4;                    // a fixed-count string's count

Bool Is(const Str &name, CChar8 *literal) { return !Compare(name.data() ? name.data() : u"", literal); }

Bool CountFits(const File &f, UInt count, Long recordBytes) { return Long(count) <= f.left() / recordBytes; }

// A new id from the system's generator, drawn again while it comes out all zero.
UID FreshGuid()
{
   UID id;
   id.zero();
   for(Int tries = 0; tries < 16 && !id.is(); tries++)
      if(!Platform::SystemRandomBytes(&id, sizeof(id))) id.zero();
   return id;
}

// Appends count records read by load; a failed record or a clear ok flag empties the whole list.
template<typename T, typename Load> void LoadList(File &f, Memc<T> &list, Long recordBytes, Load load)
{
   const UInt count = f.getUInt();
   if(!f.ok() || !CountFits(f, count, recordBytes)) { list.del(); return; }
   const Int start = list.elms();
   list.setNum(start + Int(count));
   for(Int i = start; i < list.elms(); i++) if(!load(list[i], f)) { list.del(); return; }
   if(!f.ok()) list.del();
}

struct Bounds {
   Box  box{};
   Bool any = false;

   void add(const Box &b)
   {
      if(!any) { box = b; any = true; return; }
      box.min = Vec{std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)};
      box.max = Vec{std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)};
   }
   void add(const Mesh &mesh, const Matrix &m)
   {
      const Box local{{mesh.center.x - mesh.ext.x, mesh.center.y - mesh.ext.y, mesh.center.z - mesh.ext.z},
                      {mesh.center.x + mesh.ext.x, mesh.center.y + mesh.ext.y, mesh.center.z + mesh.ext.z}};
      const Extent e = TransformedExtent(local, m);
      add(Box{{e.pos.x - e.ext.x, e.pos.y - e.ext.y, e.pos.z - e.ext.z}, {e.pos.x + e.ext.x, e.pos.y + e.ext.y, e.pos.z + e.ext.z}});
   }
   Extent extent()const
   {
      if(!any) return Extent{{0, 0, 0}, {0, 0, 0}};
      const Vec ext{(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2};
      return Extent{ext, {box.min.x + ext.x, box.min.y + ext.y, box.min.z + ext.z}};
   }
};

// 0 for no variation, 1 + its position in the mesh's table (searched from the last), -1 when the
// mesh is missing or does not have it.
Int VariationIndex(const Mesh *mesh, UInt id)
{
   if(!id) return 0;
   if(!mesh) return -1;
   const VariationTable &t = mesh->variationTable;
   for(Int i = t.elms(); i-- > 0; ) if(t.entries()[i].id == id) return 1 + i;
   return -1;
}

template<typename T> T *Counted(Cache &cache, T *elm) { if(elm) cache.incRef(elm); return elm; }

} // namespace

Area::Data *PlainAreaData(Area *area) { return new Area::Data(area); }

Area::Data::Embedded::~Embedded()
{
   actor.del();
   if(base) ObjectCache.decRef(base);
   if(phys) PhysBodyCache.decRef(phys);
}

Area::Data::Instanced::~Instanced()
{
   instances.del();
   mesh.clear();
   if(phys) PhysBodyCache.decRef(phys);
}

Area::Data::~Data()
{
   GIRT.removeAreaInstance(this, area ? area->state : 0);
   NavMeshCell::del(&pathMesh);
   delete areaPath;
   areaPath = nullptr;
   // the members go in reverse order, each dropping its cache references
}

Bool Area::Data::empty()const
{
   return !authoredVoid && !mesh.meshes.elms() && !phys.parts.elms() && heights.type == IMAGE_NONE
       && materialImage.type == IMAGE_NONE && !objects.elms() && !water.elms() && !decals.elms() && !overlays.elms();
}

// ---- reading ---------------------------------------------------------------------------------------

Bool Area::Data::load(File &f)
{
   tileRel = authoredVoid = 0;
   sources.del();
   char magic[4] = {};
   const Bool chunked = f.get(magic, 4) && !std::memcmp(magic, "CHNK", 4);
   {
      ChunkReader reader(chunked ? &f : nullptr);
      while(File *const c = reader.next())
      {
         const Str &name = reader.name();
         const UInt version = reader.version();
         if(Is(name, "TileRel")) tileRel = 1;
         else if(Is(name, "AuthoredVoid") && version == 0) authoredVoid = 1;
         else if(Is(name, "EmbeddedSources") && version == 0)
         {
            const UInt count = c->getUInt();
            if(!c->ok() || count > MaxSources || !CountFits(*c, count, sizeof(UID))) return false;
            sources.setNum(Int(count));
            if(count) c->get(sources.data(), Int(count) * Int(sizeof(UID)));
         }
         else if(Is(name, "Mesh") || Is(name, "HeightmapMesh") || Is(name, "ObjectMesh")) { if(version == 0) mesh.load(*c); }
         else if(Is(name, "Phys") || Is(name, "HeightmapPhys") || Is(name, "ObjectPhys")) { if(version == 0) phys.loadAdd(*c); }
         else if(Is(name, "Heightmap"))
         {
            if(version != 0 || !heights.load(*c) || !materialImage.load(*c)) continue;
            const UInt count = c->getUInt();
            if(!c->ok() || !CountFits(*c, count, NameBytes)) { materials.del(); continue; }
            materials.setNum(Int(count));
            for(Int i = Int(count); i-- > 0; ) materials[i].require(c->getStrFixedCount(), nullptr);
         }
         else if(Is(name, "Object"))
         {
            if(version > 1) continue;
            while(c->left() > 0)
            {
               ObjectRecord &r = objects.New();
               Bool good;
               if(version == 0) { r.guid = FreshGuid(); good = true; }
               else good = c->getVarUInt() == 0 && c->get(&r.guid, sizeof(r.guid));
               if(!good || !r.obj.load(*c, nullptr) || !c->ok()) { objects.removeLast(); break; }
            }
         }
         else if(Is(name, "Decal"))
         {
            if(version == 0) LoadList(*c, decals, DecalBytes, [](Decal &d, File &g) { return d.load(g); });
         }
         else if(Is(name, "Mesh Overlay"))
         {
            if(version == 0) LoadList(*c, overlays, OverlayBytes, [](MeshOverlay &o, File &g) { return o.load(g); });
         }
         else if(Is(name, "Water"))
         {
            if(version == 0) LoadList(*c, water, WaterBytes, [](WaterMesh &w, File &g) { return w.load(g); });
         }
         else if(Is(name, "PathMesh"))
         {
            if(version != 0) continue;
            NavMeshCell::del(&pathMesh);
            NavMeshCell::alloc(&pathMesh)->load(*c);
         }
         else if(Is(name, "AreaPath"))
         {
            if(version != 0) continue;
            delete areaPath;
            areaPath = new AreaPath;
            areaPath->load(*c);
         }
         else loadChunk(*c, name, version);
      }
   }
   rebuildDerived();
   return f.ok();
}

void Area::Data::rebuildDerived()
{
   embedded.del();
   instanced.del();
   Bounds eb, ib;
   for(Int i = 0; i < objects.elms(); i++)
   {
      const Object &o = objects[i].obj;
      if(o.embed == EMBED_OBJECT && o.base)
      {
         Embedded &e = embedded.New();
         e.base      = Counted(ObjectCache, o.base);
         e.phys      = Counted(PhysBodyCache, o.phys);
         e.matrix    = o.alignedMatrix();
         e.variation = VariationIndex(o.mesh.get(), o.variation);
         if(o.base->mesh) eb.add(*o.base->mesh.get(), e.matrix);
      } else
      if(o.embed == EMBED_MESH)
      {
         const Int variation = VariationIndex(o.mesh.get(), o.variation);
         Int g = instanced.elms();
         while(g-- > 0)
         {
            const Instanced &c = instanced[g];
            if(c.mesh.get() == o.mesh.get() && c.variation == variation && c.phys == o.phys) break;
         }
         if(g < 0)
         {
            g = instanced.elms();
            Instanced &c = instanced.New();
            c.mesh.take(Counted(MeshCache, o.mesh.get()));
            c.variation = variation;
            c.phys      = Counted(PhysBodyCache, o.phys);
         }
         Instance &in = instanced[g].instances.New();
         in.matrix = o.alignedMatrix();
         if(o.mesh) ib.add(*o.mesh.get(), in.matrix);
      }
   }
   embeddedBounds  = eb.extent();
   instancedBounds = ib.extent();
}

// ---- writing ---------------------------------------------------------------------------------------

Bool Area::Data::save(File &f)
{
   f.put("CHNK", 4);
   ChunkWriter w(f);
   if(tileRel)      w.begin(u"TileRel", 0);
   if(authoredVoid) w.begin(u"AuthoredVoid", 0);
   if(sources.elms())
   {
      File &c = *w.begin(u"EmbeddedSources", 0);
      c.putUInt(UInt(sources.elms()));
      c.put(sources.data(), sources.elms() * Int(sizeof(UID)));
   }
   if(heights.type != IMAGE_NONE || materialImage.type != IMAGE_NONE || materials.elms())
   {
      File &c = *w.begin(u"Heightmap", 0);
      if(!heights.save(c) || !materialImage.save(c)) return false;
      c.putUInt(UInt(materials.elms()));
      for(Int i = materials.elms(); i-- > 0; ) c.putStrFixedCount(materials[i] ? Materials.name(materials[i].get()) : Str());
   }
   if(mesh.meshes.elms() && !mesh.save(*w.begin(u"Mesh", 0))) return false;
   if(phys.parts.elms() && !phys.save(*w.begin(u"Phys", 0))) return false;
   if(objects.elms())
   {
      File &c = *w.begin(u"Object", 1);
      for(Int i = 0; i < objects.elms(); i++)
      {
         c.putByte(0);
         c.put(&objects[i].guid, sizeof(UID));
         if(!objects[i].obj.save(c) || !c.ok()) return false;
      }
   }
   if(decals.elms())
   {
      File &c = *w.begin(u"Decal", 0);
      c.putUInt(UInt(decals.elms()));
      for(Int i = 0; i < decals.elms(); i++) { decals[i].save(c); if(!c.ok()) return false; }
   }
   if(overlays.elms())
   {
      File &c = *w.begin(u"Mesh Overlay", 0);
      c.putUInt(UInt(overlays.elms()));
      for(Int i = 0; i < overlays.elms(); i++) if(!overlays[i].save(c) || !c.ok()) return false;
   }
   if(pathMesh && !pathMesh->save(*w.begin(u"PathMesh", 0))) return false;
   // A path grid without cells (one whose body failed to read) has nothing to store.
   if(areaPath && areaPath->cells.w > 0 && !areaPath->save(*w.begin(u"AreaPath", 0))) return false;
   if(water.elms())
   {
      File &c = *w.begin(u"Water", 0);
      c.putUInt(UInt(water.elms()));
      for(Int i = 0; i < water.elms(); i++) if(!water[i].save(c) || !c.ok()) return false;
   }
   w.end();
   if(!saveExtra(w)) return false;
   w.finish();
   return f.ok();
}

} // namespace TG::Game
