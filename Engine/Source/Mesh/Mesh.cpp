// Whole-mesh operations and the levels of detail.
#include "Mesh/Mesh.h"

#include "Animation/Skeleton.h"
#include "Game/Enum.h"
#include "Memory/Mem.h"
#include "Memory/Memt.h"

#include <cmath>
#include <cstring>

namespace TG {

// The element whose id ends in the given word, through the by-id half of the order. Ids sort by bytes
// 8-15 as a little-endian number first, so their last word is monotonic along that half; -1 for none.
static Int FindDrawGroup(const Enum &e, UInt word)
{
   // The order array holds two runs of n indices, and the search uses the second, hence n + mid
   // below. Should several ids share the word, whichever the halving meets first is returned.
   const Int n = e.elms.elms();
   if(!n || !e.order) return -1;
   Int lo = 0, hi = n;
   while(lo < hi) {
      const Int mid = (lo + hi) / 2, index = e.order[n + mid];
      const UInt w = e.elms[index].id.word(3);
      if(w == word) return index;
      if(w < word) lo = mid + 1; else hi = mid;
   }
   return -1;
}

// ---- VariationTable ----------------------------------------------------------------------------------

VariationTable::VariationTable(const VariationTable &src) { *this = src; }

VariationTable &VariationTable::operator=(const VariationTable &src)
{
   // Without this test del() would free the block about to be copied.
   if(this == &src) return *this;
   del();
   if(src._size > 0) {
      _data = static_cast<Byte *>(MemAlloc(src._size));
      std::memcpy(_data, src._data, size_t(src._size));
      _size  = src._size;
      _count = src._count;
   }
   return *this;
}

// Three entries with 20 bytes of names make a block of 3 * 8 + 20 = 44 bytes. Negative sizes count
// as zero, and if nothing remains the table stays empty and 0 is returned.
Long VariationTable::alloc(Int count, Int namesSize)
{
   del();
   const Long size = (count > 0 ? Long(count) * 8 : 0) + (namesSize > 0 ? namesSize : 0);
   if(size <= 0) return 0;
   _data  = static_cast<Byte *>(MemAlloc(size));
   std::memset(_data, 0, size_t(size));
   _size  = size;
   _count = count > 0 ? count : 0;
   return size;
}

void VariationTable::del()
{
   MemFree(_data);
   _count = 0;
   _size  = 0;
}

// Relies on the last entry's name also being the last in the block. With offset 12 and the name
// "door" the result is 12 + 4 + 1 = 17.
Int VariationTable::namesSize()const
{
   if(_count <= 0) return 0;
   const VariationEntry &last = entries()[_count - 1];
   return Int(last.nameOffset + std::strlen(names() + last.nameOffset) + 1);
}

// ---- MeshLod -----------------------------------------------------------------------------------------

MeshLod &MeshLod::del()
{
   parts.del();
   dist2 = 0;
   return *this;
}

MeshLod &MeshLod::copy(const MeshLod &source)
{
   // Copying onto itself would otherwise delete the parts before they are read.
   if(this == &source) return *this;
   del();
   parts.setNum(source.parts.elms());
   dist2 = source.dist2;
   for(Int i = 0; i < parts.elms(); i++) parts[i].copy(source.parts[i]);
   return *this;
}

Bool MeshLod::boundingBox(Box &box)const
{
   Bool found = false;
   for(Int i = 0; i < parts.elms(); i++) {
      const MeshPart &part = parts[i];
      if(part.flags & MESH_PART_NO_BOUNDS) continue;
      Box b;
      // CPU vertices take precedence; the render form's box is used only when they give none, and
      // a part with neither is skipped.
      if(!b.from(part.geometry.pos(), part.geometry.vtxs()) && !part.render.getBox(b)) continue;
      // The first box is taken whole, so the zero box of an empty level never stretches a real
      // one.
      if(!found) box = b;
      else {
         box.min.x = std::fmin(box.min.x, b.min.x); box.max.x = std::fmax(box.max.x, b.max.x);
         box.min.y = std::fmin(box.min.y, b.min.y); box.max.y = std::fmax(box.max.y, b.max.y);
         box.min.z = std::fmin(box.min.z, b.min.z); box.max.z = std::fmax(box.max.z, b.max.z);
      }
      found = true;
   }
   if(!found) box = Box{{0, 0, 0}, {0, 0, 0}};
   return found;
}

// ---- Mesh --------------------------------------------------------------------------------------------

MeshLod &Mesh::lod(Int level)
{
   // The cast depends on dist2 and parts being the first fields of Mesh in MeshLod's layout, which
   // a static_assert in the header checks.
   return level == 0 ? *reinterpret_cast<MeshLod *>(this) : lods[level - 1];
}

const MeshLod &Mesh::lod(Int level)const
{
   return level == 0 ? *reinterpret_cast<const MeshLod *>(this) : lods[level - 1];
}

Mesh &Mesh::del()
{
   // Material references go first, all under one hold of the "Material" cache's lock (taking it lets
   // go of a display lock this thread holds), so the parts' destructors find nothing left to release.
   Bool any = false;
   // The scan stops at the first part that holds a material, and a mesh with none never takes the
   // lock.
   for(Int l = lodCount() - 1; l >= 0 && !any; l--) {
      const MeshLod &level = lod(l);
      for(Int p = level.parts.elms() - 1; p >= 0 && !any; p--) any = level.parts[p].holdsMaterial();
   }
   if(any && !MaterialCacheClosed()) {
      Materials.lockMain();
      for(Int l = lodCount() - 1; l >= 0; l--) {
         MeshLod &level = lod(l);
         for(Int p = level.parts.elms() - 1; p >= 0; p--) level.parts[p].releaseMaterials();
      }
      Materials.unlockMain();
   }
   for(Int l = lods.elms() - 1; l >= 0; l--) lods[l].parts.del();
   lods.del();
   parts.del();
   dist2 = 0;
   boneMap.del();
   variationTable.del();
   ext = center = refCenter = Vec{0, 0, 0};
   skeleton      = nullptr;
   drawGroupEnum = nullptr;
   return *this;
}

Mesh &Mesh::create(Int partCount)
{
   del();
   parts.setNum(partCount > 0 ? partCount : 0);
   return *this;
}

// Only level 0 counts. An axis from 2 to 6 gives a half size of 2 and a centre of 4; any separate
// refCenter is overwritten.
Bool Mesh::setBox()
{
   Box box;
   if(!lod(0).boundingBox(box)) {
      ext = center = refCenter = Vec{0, 0, 0};
      return false;
   }
   ext       = Vec{(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2, (box.max.z - box.min.z) / 2};
   center    = Vec{box.min.x + ext.x, box.min.y + ext.y, box.min.z + ext.z};
   refCenter = center;
   return true;
}

Mesh &Mesh::scaleMove(const Vec &scale, const Vec &move)
{
   // Draw distances grow with the largest absolute factor, squared because dist2 is a squared
   // distance: a scale of (1, -3, 2) multiplies it by 9.
   const Flt m  = std::fmax(std::fabs(scale.x), std::fmax(std::fabs(scale.y), std::fabs(scale.z)));
   const Flt m2 = m * m;
   for(Int l = lodCount() - 1; l >= 0; l--) {
      MeshLod &level = lod(l);
      for(Int p = level.parts.elms() - 1; p >= 0; p--) {
         level.parts[p].geometry.scaleMove(scale, move);
         level.parts[p].render  .scaleMove(scale, move);
      }
      level.dist2 *= m2;
   }
   // A mirrored axis still has a non-negative half size; the centres follow the signed scale.
   ext       = Vec{std::fabs(ext.x * scale.x), std::fabs(ext.y * scale.y), std::fabs(ext.z * scale.z)};
   center    = Vec{center   .x * scale.x + move.x, center   .y * scale.y + move.y, center   .z * scale.z + move.z};
   refCenter = Vec{refCenter.x * scale.x + move.x, refCenter.y * scale.y + move.y, refCenter.z * scale.z + move.z};
   return *this;
}

Mesh &Mesh::removeLod(Int level)
{
   // As unsigned, a negative level is out of range too. A level equal to lods.elms() is valid,
   // since level i is stored at i - 1.
   if(UInt(level) > UInt(lods.elms())) return *this;
   if(level >= 1) { lods.remove(level - 1); return *this; }
   // Removing the only level empties the whole mesh, skeleton and bone map included.
   if(lods.elms() == 0) return del();
   // The old level 1 becomes level 0: exchange the two fields, then drop the first further level.
   MeshLod &first = lods[0];
   // After both exchanges lods[0] holds the old level 0, so removing that entry destroys the right
   // parts. The box and centres are left as they were.
   const Flt d = dist2; dist2 = first.dist2; first.dist2 = d;
   parts.swap(first.parts);
   lods.remove(0);
   return *this;
}

Mesh &Mesh::optimizeFaces()
{
   for(Int l = lodCount() - 1; l >= 0; l--) {
      MeshLod &level = lod(l);
      for(Int p = level.parts.elms() - 1; p >= 0; p--) level.parts[p].geometry.optimizeFaces();
   }
   return *this;
}

Mesh &Mesh::setSkeleton(Skeleton *target)
{
   skeleton = target;
   if(!target) return *this;
   // A skeleton with no bones, slots or matrices is only remembered; the bone map and the parts'
   // bone values stay as they are.
   if(!target->bones.elms() && !target->slots.elms() && !target->matrices.elms()) return *this;
   if(boneMap.same(*target)) return *this;
   // An empty map gives the old bone values no meaning to translate, so they are kept and read
   // against the new skeleton.
   if(boneMap.elms()) {
      // Per old entry: its bone in the new skeleton, else the nearest earlier parent's, else none.
      Memt<BoneID, 256> remap;
      boneMap.setRemap(*target, remap);
      for(Int l = lodCount() - 1; l >= 0; l--) {
         MeshLod &level = lod(l);
         for(Int p = level.parts.elms() - 1; p >= 0; p--) {
            level.parts[p].geometry.remapBones(remap);
            level.parts[p].render  .remapBones(remap);
         }
      }
   }
   // Replaced only after the remapping, because setRemap() works from the old entries.
   boneMap.create(*target);
   return *this;
}

Mesh &Mesh::setDrawGroups(Enum *drawGroups)
{
   drawGroupEnum = drawGroups;
   if(!drawGroups) return *this;
   for(Int l = lodCount() - 1; l >= 0; l--) {
      MeshLod &level = lod(l);
      for(Int p = level.parts.elms() - 1; p >= 0; p--) {
         MeshPart &part = level.parts[p];
         if(!part.drawGroupId) continue;
         // The element's index becomes the bit: index 5 gives the mask 32. An id that is not
         // found, or an index past the 32 bits of the mask, leaves the part's mask unchanged.
         const Int b = FindDrawGroup(*drawGroups, part.drawGroupId);
         if(b >= 0 && b < 32) part.drawMask = 1u << b;
      }
   }
   return *this;
}

// Copies what belongs to the mesh as a whole and leaves levels, parts and dist2 alone. Bone values
// in this mesh's parts are not remapped, so they must already refer to the source's bone map.
Mesh &Mesh::copyParams(const Mesh &source)
{
   if(this == &source) return *this;
   ext           = source.ext;
   center        = source.center;
   refCenter     = source.refCenter;
   // The skeleton and enumeration are borrowed, so copying the pointers is enough.
   skeleton      = source.skeleton;
   drawGroupEnum = source.drawGroupEnum;
   boneMap        = source.boneMap;
   variationTable = source.variationTable;
   return *this;
}

} // namespace TG
