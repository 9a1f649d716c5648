/*
 * Keeps a skeleton's bone names, types and parents in one memory block, so that bone indices
 * stored against that skeleton can later be matched to another. create fills the block, same tells
 * whether a skeleton still agrees with it, and setRemap yields the new index for each stored bone.
 * alloc is the step that sizes the block, and it drops the previous contents first.
 */
#include "Animation/BoneMap.h"

#include "Memory/Mem.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {

BoneMap::BoneMap(const BoneMap &src) { *this = src; }

BoneMap &BoneMap::operator=(const BoneMap &src)
{
   // Without this test alloc would free the very block that is about to be copied.
   if(this == &src) return *this;
   alloc(src._count, Int(src.namesArea()));
   if(_data) std::memcpy(_data, src._data, size_t(_size));
   return *this;
}

Long BoneMap::alloc(const Int count, const Int namesSize)
{
   del();
   _count = count > 0 ? count : 0;
   // Eight bytes per entry plus the names: bones "Hips" and "Spine" take 16 + 5 + 6 = 27 bytes.
   const Long size = Long(_count) * 8 + (namesSize > 0 ? namesSize : 0);
   if(size <= 0) return 0;
   _data = static_cast<Byte *>(MemAlloc(size));
   std::memset(_data, 0, size_t(size));
   _size = size;
   return size;
}

void BoneMap::del()
{
   MemFree(_data);
   _count = 0;
   _size  = 0;
}

Int BoneMap::namesSize()const
{
   if(_count <= 0) return 0;
   const Int last = _count - 1;
   // Relies on the last entry's name lying last in the area, as create lays them out.
   return entries()[last].nameOffset + Int(std::strlen(name(last))) + 1;
}

Bool BoneMap::valid()const
{
   if(_count <= 0) return true;
   const Long area = namesArea();
   if(area <= 0 || names()[area - 1] != 0) return false; // the final zero ends every name in the area
   const BoneMapEntry *const e = entries();
   for(Int i = 0; i < _count; i++)
      if(e[i].nameOffset >= area) return false;
   return true;
}

void BoneMap::create(const Skeleton &skeleton)
{
   const Int count = skeleton.bones.elms();
   Long namesBytes = 0;
   for(Int i = 0; i < count; i++) namesBytes += Long(std::strlen(skeleton.bones[i].name)) + 1;
   alloc(count, Int(namesBytes)); // names of at most 31 characters: 32 bytes per bone at most
   BoneMapEntry *const e = entries();
   Char8 *const area = names();
   Int offset = 0;
   for(Int i = 0; i < count; i++)
   {
      const SkeletonBone &b = skeleton.bones[i];
      e[i].type         = b.type;
      e[i].typeIndex    = b.typeIndex;
      e[i].typeSubIndex = b.typeSubIndex;
      e[i].reserved     = 0;
      e[i].parent       = b.parent;
      // Names are packed with their zeros: after "Hips" at 0, the next starts at 5.
      e[i].nameOffset   = UShort(offset);
      const Int bytes = Int(std::strlen(b.name)) + 1;
      std::memcpy(area + offset, b.name, size_t(bytes));
      offset += bytes;
   }
}

Bool BoneMap::same(const Skeleton &skeleton)const
{
   if(_count != skeleton.bones.elms()) return false;
   const BoneMapEntry *const e = entries();
   for(Int i = _count; i-- > 0; )
   {
      const SkeletonBone &b = skeleton.bones[i];
      if(b.type != e[i].type || b.typeIndex != e[i].typeIndex || b.typeSubIndex != e[i].typeSubIndex || b.parent != e[i].parent) return false;
      if(!Equal(b.name, name(i))) return false;
   }
   return true;
}

void BoneMap::setRemap(const Skeleton &skeleton, const MemPtr<BoneID> remap)const
{
   remap.clear();
   const BoneMapEntry *const e = entries();
   // Entries run in order because an unmatched bone reads its parent's finished result. If bone 2
   // has parent 1 and is not found, it gets remap[1]; an unmatched bone without an earlier parent
   // gets NoBone.
   for(Int j = 0; j < _count; j++)
   {
      Int r = skeleton.findBone(name(j), e[j].type, e[j].typeIndex, e[j].typeSubIndex);
      if(r < 0) r = e[j].parent < j ? *remap[e[j].parent] : NoBone; // an unmatched bone follows its parent
      remap.add(BoneID(r));
   }
}

} // namespace TG
