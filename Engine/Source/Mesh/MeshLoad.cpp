// Meshes by name through the "Mesh" cache, the group file in memory, and the join of a group's meshes
// into one mesh. The thread's current mesh file name is set for the length of a load by name, so the
// MeshRender sections read inside record where their quantised vertices came from.
#include "Mesh/Mesh.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Misc/Path.h"

#include <cmath>
#include <cstring>

namespace TG {

// Turns mesh files into meshes in memory, picking the reader by the four-byte magic at the start.
// Loading by name always targets a single Mesh, so a group file is read into a temporary MeshGroup
// and its meshes are joined level by level. MeshGroup itself keeps its meshes apart under one
// shared box, stored as half extents and a centre. A failed group load leaves the group empty, or
// unchanged if it already held meshes. The remaining code saves a group and rebuilds the render
// data, shaders and box of a filled one.
Str &ThreadMeshFileName();

// Null until someone sets it. Mesh::load calls it after a successful load by name and passes the
// mesh by non-const reference, so it may alter the result.
MeshLoadedFunc MeshLoaded = nullptr;

Cache MeshCache("Mesh");

namespace {

// Highest group version loadData accepts and the one save writes, so a new layout has to change
// both together.
constexpr UInt NewestGroup = 3;

Bool LoadMeshElement(Ptr elm, const Str &name) { return static_cast<Mesh *>(elm)->load(name); }

// Built after the cache above, in this module's order.
struct MeshCacheSetup {
   MeshCacheSetup() { MeshCache.setType<Mesh>(LoadMeshElement); }
} const Setup;

// One flag per thread: a mesh loaded by name from within the hook does not call the hook again,
// while loads on other threads still call theirs.
Bool &InMeshLoadedHook()
{
   thread_local Bool inHook = false;
   return inHook;
}

Box BoxOf(const Vec &ext, const Vec &center)
{
   Box b;
   b.min = Vec{center.x - ext.x, center.y - ext.y, center.z - ext.z};
   b.max = Vec{center.x + ext.x, center.y + ext.y, center.z + ext.z};
   return b;
}

// Older group versions store the two corners. A stored x range of 2 to 6 gives ext.x = 2 and
// center.x = 2 + 2 = 4. A short read is not reported here; the caller checks the file's ok flag.
void GetMinMaxBox(File &f, Vec &ext, Vec &center)
{
   Flt v[6] = {};
   f.getZeroFill(v, 24);
   ext    = Vec{(v[3] - v[0]) / 2, (v[4] - v[1]) / 2, (v[5] - v[2]) / 2};
   center = Vec{v[0] + ext.x, v[1] + ext.y, v[2] + ext.z};
}

Long Vertices(const MeshLod &level)
{
   Long n = 0;
   for(Int p = 0; p < level.parts.elms(); p++) {
      const MeshPart &part = level.parts[p];
      const MeshGeometry &g = part.geometry;
      const Bool any = g.vtxs() || g.edges() || g.tris() || g.quads();
      // Editable geometry with elements of any kind decides the count, even when it has no
      // vertices itself; the render buffer counts only when that geometry is empty.
      n += any ? g.vtxs() : part.render.vb.vtxs();
   }
   return n;
}

// Group version 1 kept one selected variation a mesh: it becomes each part's own, the rest are dropped.
void FlattenVariations(Mesh &mesh, UInt selected)
{
   const Int entries = mesh.variationTable.elms();
   if(entries) {
      // -1 means the part's current variation is the selected one, -2 that the id is not in the
      // table; both leave the current one in place. With ids {5, 9} and 9 selected, w becomes 1
      // and each part's variations[1] moves into its own slot. The search runs from the end, so
      // the last of equal ids wins.
      Int w = -2;
      if(!selected) w = -1;
      else for(Int i = entries - 1; i >= 0; i--) if(mesh.variationTable.entries()[i].id == selected) { w = i; break; }
      for(Int l = mesh.lodCount() - 1; l >= 0; l--) {
         MeshLod &level = mesh.lod(l);
         for(Int p = level.parts.elms() - 1; p >= 0; p--) {
            MeshPart &part = level.parts[p];
            // A part may list fewer variations than the table has entries; such a part keeps what
            // it has.
            if(w >= 0 && w < part.variations.elms()) {
               MeshPart::Variation swapped;
               swapped.copy(part.variation);
               part.variation.copy(part.variations[w]);
               part.variations[w].copy(swapped);
            }
            part.variations.del();
         }
      }
   }
   mesh.variationTable.del();
}

// The group's meshes joined into one: levels side by side, the first mesh's parameters, the box of the
// meshes that hold vertices.
void Join(Mesh &dest, Mems<Mesh> &group)
{
   // The group must not be empty, since group[0] supplies the parameters. The result has as many
   // levels as the deepest mesh; shallower meshes simply add nothing to the further ones.
   Int levels = 0;
   for(Int i = 0; i < group.elms(); i++) levels = group[i].lodCount() > levels ? group[i].lodCount() : levels;
   dest.del();
   // Level 0 lives in the mesh itself, so lods holds one fewer than the level count. It must be
   // sized before dest.lod(g) is used below.
   dest.lods.setNum(levels - 1);
   dest.copyParams(group[0]);
   for(Int g = levels - 1; g >= 0; g--) {
      Int count = 0;
      Bool first = true;
      MeshLod &level = dest.lod(g);
      for(Int i = 0; i < group.elms(); i++) {
         if(g >= group[i].lodCount()) continue;
         count += group[i].lod(g).parts.elms();
         // The switching distance comes from the first mesh that has this level, which need not be
         // group[0].
         if(first) { level.dist2 = group[i].lod(g).dist2; first = false; }
      }
      level.parts.setNum(count);
      Int at = 0;
      for(Int i = 0; i < group.elms(); i++) {
         if(g >= group[i].lodCount()) continue;
         const MeshLod &from = group[i].lod(g);
         for(Int p = 0; p < from.parts.elms(); p++) level.parts[at++].copy(from.parts[p]);
      }
   }
   Int contributors = 0;
   Box box;
   for(Int i = group.elms() - 1; i >= 0; i--) {
      if(Vertices(group[i].lod(0)) <= 0) continue;
      const Box b = BoxOf(group[i].ext, group[i].center);
      // A lone contributor passes on its own reference centre; with several, the centre of the
      // united box replaces it after the loop.
      if(!contributors++) { dest.refCenter = group[i].refCenter; box = b; continue; }
      box.min = Vec{std::fmin(box.min.x, b.min.x), std::fmin(box.min.y, b.min.y), std::fmin(box.min.z, b.min.z)};
      box.max = Vec{std::fmax(box.max.x, b.max.x), std::fmax(box.max.y, b.max.y), std::fmax(box.max.z, b.max.z)};
   }
   if(!contributors) return;
   dest.ext    = Vec{(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2};
   dest.center = Vec{box.min.x + dest.ext.x, box.min.y + dest.ext.y, box.min.z + dest.ext.z};
   if(contributors > 1) dest.refCenter = dest.center;
}

// One "MSHG" or "MESH" file, magic included, into an empty group.
Bool LoadGroupFile(MeshGroup &group, File &f)
{
   char magic[4] = {};
   if(!f.get(magic, 4)) { group.del(); return false; }
   if(!std::memcmp(magic, "MSHG", 4)) return group.loadData(f, nullptr);
   if(std::memcmp(magic, "MESH", 4)) { group.del(); return false; }
   // A plain mesh file becomes a group of one that takes over the mesh's box.
   group.meshes.del();
   group.meshes.setNum(1);
   if(!group.meshes[0].load(f, nullptr)) { group.del(); return false; }
   group.ext = group.meshes[0].ext;
   group.center = group.meshes[0].center;
   return true;
}

} // namespace

// ---- Mesh by name ------------------------------------------------------------------------------------

Bool Mesh::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   Str &current = ThreadMeshFileName();
   current = name;
   Char folder[1024 + 1] = {};
   // The length test keeps the path within the buffer and its terminator. A longer name, like one
   // without a folder, passes a null folder to the readers.
   if(name.length() <= 1024) PathDirectoryBuf(name.data(), folder);
   CChar *const dir = folder[0] ? folder : nullptr;

   Bool ok = false;
   char magic[4] = {};
   if(f.get(magic, 4)) {
      const auto is = [&](const char *m) { return !std::memcmp(magic, m, 4); };
      if(is("MESH")) ok = load(f, dir);
      else if(is("MSHG")) {
         MeshGroup group;
         ok = group.loadData(f, dir);
         // A valid group without meshes gives an empty mesh and still counts as a success; Join
         // could not take it.
         if(!ok || !group.meshes.elms()) del();
         else Join(*this, group.meshes);
      } else if(is("MSHB") || is("MSHL") || is("MSHR")) {
         del();
         Bool read;
         if(is("MSHL")) read = lod(0).load(f, dir, 0);
         else {
            parts.setNum(1);
            read = is("MSHB") ? parts[0].geometry.load(f) : parts[0].render.load(f);
         }
         // These records hold a single piece of a mesh, so the mesh's box is computed from what
         // was read.
         if(read && f.ok()) { setBox(); ok = true; }
         else del();
      } else del();
   } else del();
   // Cleared on success and failure alike, and before the hook runs, so the hook does not see this
   // name as the current file.
   current.del();

   Bool &inHook = InMeshLoadedHook();
   if(ok && MeshLoaded && !inHook) {
      f.del();
      inHook = true;
      MeshLoaded(*this, name);
      inHook = false;
   }
   return ok;
}

// ---- MeshGroup -------------------------------------------------------------------------------------

MeshGroup &MeshGroup::del()
{
   meshes.del();
   ext = center = Vec{0, 0, 0};
   return *this;
}

Bool MeshGroup::loadData(File &f, CChar *folder)
{
   del();
   const UInt version = f.getVarUInt();
   if(!f.ok() || version > NewestGroup) { del(); return false; }
   UInt count = 0;
   // Version 0 has a byte to skip and a fixed-size count ahead of the box; later versions put the
   // box first and a variable-length count after it.
   if(version == 0) {
      f.readBytes(nullptr, 1);
      count = f.getUInt();
      GetMinMaxBox(f, ext, center);
   } else {
      if(version <= 2) GetMinMaxBox(f, ext, center);
      else { f.getZeroFill(&ext, 12); f.getZeroFill(&center, 12); }
      count = f.getVarUInt();
   }
   // Every mesh body takes bytes: a larger count is damage, not a size.
   if(!f.ok() || Long(count) > f.left()) { del(); return false; }
   meshes.setNum(Int(count));
   for(Int i = 0; i < meshes.elms(); i++) {
      // Version 1 wraps each mesh body: a number that must be 0 before it, the selected
      // variation's id after it.
      if(version == 1 && (f.getVarUInt() != 0 || !f.ok())) { del(); return false; }
      if(!meshes[i].load(f, folder)) { del(); return false; }
      if(version == 1) {
         const UInt selected = f.getUInt();
         if(!f.ok()) { del(); return false; }
         FlattenVariations(meshes[i], selected);
      }
   }
   if(!f.ok()) { del(); return false; }
   return true;
}

Bool MeshGroup::load(File &f)
{
   if(!meshes.elms()) return LoadGroupFile(*this, f);
   // Reading into a separate group first means a damaged file cannot disturb the meshes already
   // held.
   MeshGroup more;
   if(!LoadGroupFile(more, f)) return false;
   if(!more.meshes.elms()) return true;
   includeBox(BoxOf(more.ext, more.center));
   const Int at = meshes.elms();
   if(Long(at) + more.meshes.elms() > 0x7FFFFFFF) ContainerExit("'Mems.addNum' size too big");
   // Meshes own their parts through plain arrays: moving one is exchanging its contents with a fresh one.
   Mems<Mesh> joined;
   joined.setNum(at + more.meshes.elms());
   // Only the members listed here reach the joined array; a member added to Mesh has to be added
   // here too, or adding to a group would lose it.
   const auto move = [](Mesh &to, Mesh &from) {
      to.dist2 = from.dist2; to.parts.swap(from.parts); to.lods.swap(from.lods);
      to.ext = from.ext; to.center = from.center; to.refCenter = from.refCenter;
      to.skeleton = from.skeleton; to.drawGroupEnum = from.drawGroupEnum;
      to.boneMap = from.boneMap; to.variationTable = from.variationTable;
   };
   for(Int i = 0; i < at; i++) move(joined[i], meshes[i]);
   for(Int i = 0; i < more.meshes.elms(); i++) move(joined[at + i], more.meshes[i]);
   meshes.swap(joined);
   return true;
}

Bool MeshGroup::save(File &f)const
{
   // Magic 4, version 1 and two vectors of 12 bytes make 29. The reader takes the version as a
   // variable-length number, which for a value this small is the same single byte.
   Byte head[29];
   std::memcpy(head, "MSHG", 4);
   head[4] = NewestGroup;
   std::memcpy(head + 5, &ext, 12);
   std::memcpy(head + 17, &center, 12);
   f.put(head, 29);
   f.putVarUInt(UInt(meshes.elms()));
   for(Int i = 0; i < meshes.elms(); i++) if(!SaveMeshBody(meshes[i], f) || !f.ok()) return false;
   return f.ok();
}

void MeshGroup::includeBox(const Box &box)
{
   Flt *const e = &ext.x, *const c = &center.x;
   const Flt *const lo = &box.min.x, *const hi = &box.max.x;
   // Each axis grows on its own, and one that already covers the box keeps its exact values. With
   // centre 0 and extent 1, a box from 0.5 to 3 takes the second branch: centre (-1 + 3) / 2 = 1,
   // extent 1 - (-1) = 2. The first branch also covers a box that sticks out on both sides.
   for(Int a = 0; a < 3; a++) {
      const Flt gLo = c[a] - e[a], gHi = c[a] + e[a];
      if(lo[a] < gLo) {
         const Flt top = hi[a] > gHi ? hi[a] : gHi;
         c[a] = (top + lo[a]) / 2;
         e[a] = (top - lo[a]) / 2;
      } else if(hi[a] > gHi) {
         c[a] = (gLo + hi[a]) / 2;
         e[a] = c[a] - gLo;
      }
   }
}

namespace {

// A part holds geometry when its editable geometry has elements, or, with none, its render vertices.
Bool HoldsGeometry(const Mesh &mesh)
{
   // Looks at the mesh's own part list only, not at the further levels in lods.
   for(Int i = 0; i < mesh.parts.elms(); i++) {
      const MeshPart &p = mesh.parts[i];
      const Long base = Long(p.geometry.vtxs()) + p.geometry.edges() + p.geometry.tris() + p.geometry.quads();
      if(base > 0 || p.render.vb.vtxs() > 0) return true;
   }
   return false;
}

// Visits the parts of all levels, last level and last part first, and hands over the level index
// that setShader needs.
template<typename Visit> void EachPart(Mems<Mesh> &meshes, Visit visit)
{
   for(Int m = 0; m < meshes.elms(); m++)
      for(Int l = meshes[m].lodCount() - 1; l >= 0; l--) {
         MeshLod &level = meshes[m].lod(l);
         for(Int p = level.parts.elms() - 1; p >= 0; p--) visit(level.parts[p], l);
      }
}

} // namespace

void MeshGroup::createRenderAll()
{
   EachPart(meshes, [](MeshPart &part, Int level) {
      part.render.create(part.geometry, 6);
      part.setShader(level);
   });
}

void MeshGroup::setShaderAll()
{
   EachPart(meshes, [](MeshPart &part, Int level) { part.setShader(level); });
}

Bool MeshGroup::setBox()
{
   Bool any = false;
   Box  all{};
   for(Int m = 0; m < meshes.elms(); m++) {
      Mesh &mesh = meshes[m];
      mesh.setBox();
      // Every mesh gets its own box refreshed, but one without geometry is left out of the union,
      // where its box would stretch the group's.
      if(!HoldsGeometry(mesh)) continue;
      const Box b{{mesh.center.x - mesh.ext.x, mesh.center.y - mesh.ext.y, mesh.center.z - mesh.ext.z},
                  {mesh.center.x + mesh.ext.x, mesh.center.y + mesh.ext.y, mesh.center.z + mesh.ext.z}};
      if(!any) all = b;
      else {
         all.min = Vec{std::fmin(all.min.x, b.min.x), std::fmin(all.min.y, b.min.y), std::fmin(all.min.z, b.min.z)};
         all.max = Vec{std::fmax(all.max.x, b.max.x), std::fmax(all.max.y, b.max.y), std::fmax(all.max.z, b.max.z)};
      }
      any = true;
   }
   if(!any) { ext = center = Vec{0, 0, 0}; return false; }
   ext    = Vec{(all.max.x - all.min.x) / 2, (all.max.y - all.min.y) / 2, (all.max.z - all.min.z) / 2};
   center = Vec{all.min.x + ext.x, all.min.y + ext.y, all.min.z + ext.z};
   return true;
}

} // namespace TG
