// The stored layouts of a bone map, inside the files of the meshes and cloth meshes that own one.
// The owner's file version chooses the layout; only the current one is written.
#include "Animation/BoneMap.h"

#include "File/File.h"
#include "Memory/LoadRaw.h"

#include <algorithm>
#include <climits>

namespace TG {

namespace {

// The counts of a map against the bytes the File still holds, before anything is sized.
Bool Fits(File &f, const ULong count, const ULong namesSize, const ULong entryBytes)
{
   return f.ok() && count <= ULong(INT_MAX) && namesSize <= ULong(INT_MAX) && count * entryBytes + namesSize <= ULong(std::max<Long>(f.left(), 0));
}

BoneID ByteParent(const Byte b) { return b == 255 ? NoBone : BoneID(b); }

} // namespace

Bool BoneMap::accept(File &f)
{
   if(f.ok() && valid()) return true;
   del();
   return false;
}

Bool BoneMap::load(File &f)
{
   del();
   const UInt count = f.getVarUInt();
   if(!f.ok()) return false;
   if(count == 0) return true;
   const UInt namesSize = f.getVarUInt();
   if(!Fits(f, count, namesSize, 8)) return false;
   alloc(Int(count), Int(namesSize));
   LoadRawBytes(f, _data, _size);
   return accept(f);
}

Bool BoneMap::loadFields(File &f)
{
   del();
   const UInt count = f.getVarUInt();
   if(!f.ok()) return false;
   if(count == 0) return true;
   const UInt namesSize = f.getVarUInt();
   if(!Fits(f, count, namesSize, 6)) return false;
   alloc(Int(count), Int(namesSize));
   BoneMapEntry *const e = entries();
   for(Int i = 0; i < _count; i++)
   {
      e[i].type         = BoneType(f.getByte());
      e[i].typeIndex    = SByte(f.getByte());
      e[i].typeSubIndex = f.getByte();
      e[i].parent       = ByteParent(f.getByte());
      e[i].nameOffset   = f.getUShort();
   }
   LoadRawBytes(f, names(), namesArea());
   return accept(f);
}

Bool BoneMap::loadOld(File &f)
{
   del();
   const UInt count = f.getUInt();
   if(!f.ok()) return false;
   if(count == 0) return true;
   const UInt namesSize = f.getUInt();
   if(!Fits(f, count, namesSize, 5)) return false;
   alloc(Int(count), Int(namesSize));
   BoneMapEntry *const e = entries();
   for(Int i = 0; i < _count; i++)
   {
      e[i].parent = ByteParent(f.getByte());
      const UInt offset = f.getUInt();
      if(offset > 0xFFFF) { del(); return false; } // cut to 16 bits it would name another bone
      e[i].nameOffset = UShort(offset);
   }
   LoadRawBytes(f, names(), namesArea());
   return accept(f);
}

Bool BoneMap::save(File &f)const
{
   f.putVarUInt(UInt(_count));
   if(_count)
   {
      f.putVarUInt(UInt(namesArea()));
      for(Long done = 0; done < _size; )
      {
         const Int n = Int(std::min<Long>(_size - done, 1 << 30));
         f.put(_data + done, n);
         done += n;
      }
   }
   return f.ok();
}

} // namespace TG
