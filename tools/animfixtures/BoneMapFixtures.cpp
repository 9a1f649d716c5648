/*
 * Writes a bone map as bytes in one of three layouts and supplies a sample of three bones. The
 * name offsets and the name area are worked out separately, so a map can be stored with offsets or
 * a size that do not match its names.
 */
#include "BoneMapFixtures.h"

#include "File/File.h"

using namespace TG;

namespace BoneMapFx {

namespace {

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

std::vector<std::int64_t> PackedOffsets(const Map &m)
{
   std::vector<std::int64_t> at;
   std::int64_t next = 0;
   for(const Entry &e : m.entries)
   {
      // The position advances even for an entry with its own offset, because its name is still
      // packed. The sample gets 0, 5 and 11.
      at.push_back(e.offset >= 0 ? e.offset : next);
      next += std::int64_t(e.name.size()) + 1;
   }
   return at;
}

Bytes Area(const Map &m)
{
   Bytes area = Names(m);
   if(m.namesSize >= 0) area.resize(size_t(m.namesSize), 0);
   return area;
}

} // namespace

Bytes Names(const Map &m)
{
   Bytes b;
   for(const Entry &e : m.entries) { b.insert(b.end(), e.name.begin(), e.name.end()); b.push_back(0); }
   return b;
}

Bytes Write(const Layout layout, const Map &m)
{
   File f;
   f.writeMemBlocks(4096);
   const UInt count = UInt(m.entries.size());
   const Bytes area = Area(m);
   const std::vector<std::int64_t> offsets = PackedOffsets(m);
   if(layout == OLD) f.putUInt(count); else f.putVarUInt(count);
   // An empty map is its count alone, with no names size or area, whatever namesSize says.
   if(!count) return Contents(f);
   if(layout == OLD) f.putUInt(UInt(area.size())); else f.putVarUInt(UInt(area.size()));
   for(size_t i = 0; i < m.entries.size(); i++)
   {
      const Entry &e = m.entries[i];
      // One byte holds parents 0 to 254, as 255 means none; only CURRENT stores the full 16 bits.
      const Byte byteParent = e.parent == None ? 255 : Byte(e.parent);
      switch(layout)
      {
         // CURRENT takes 8 bytes per entry, with a zero where FIELDS has its byte parent; FIELDS
         // takes 6. OLD takes 5 and leaves the types out.
         case CURRENT: f.putByte(e.type); f.putByte(Byte(e.typeIndex)); f.putByte(e.typeSub); f.putByte(0); f.putU16(e.parent); f.putU16(UShort(offsets[i])); break;
         case FIELDS:  f.putByte(e.type); f.putByte(Byte(e.typeIndex)); f.putByte(e.typeSub); f.putByte(byteParent); f.putU16(UShort(offsets[i])); break;
         case OLD:     f.putByte(byteParent); f.putUInt(UInt(offsets[i])); break;
      }
   }
   f.put(area.data(), Int(area.size()));
   return Contents(f);
}

Map Sample()
{
   Map m;
   m.entries = {
      {1, 0, 0, None, "Root"},
      {1, 0, 1, 0, "Spine"},
      {12, 0, 0, 1, "Head"},
   };
   return m;
}

} // namespace BoneMapFx
