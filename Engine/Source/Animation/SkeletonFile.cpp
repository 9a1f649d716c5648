// The "SKEL" reader, versions 0 to 9. No writer: files come from the content tools. Older versions
// are brought up to the current model after reading (sorted, classified, shaped).
#include "Animation/Skeleton.h"

#include "File/File.h"
#include "Misc/Str.h"

#include <bit>
#include <climits>
#include <cstring>

namespace TG {

namespace {

constexpr UInt LastVersion = 9;

// One fixed-size record read whole, then taken apart field by field.
struct Record {
   const Byte *at;

   Byte  byte() { return *at++; }
   Flt   flt () { UInt v; std::memcpy(&v, at, 4); at += 4; return std::bit_cast<Flt>(v); }
   Vec   vec () { const Flt x = flt(), y = flt(); return Vec(x, y, flt()); }
   void  skip(Int n) { at += n; }
   BoneID byteBone() { const Byte b = byte(); return b == 255 ? NoBone : BoneID(b); }

   // A 16-byte name fills the first half of the field, the rest zero; a 32-byte one that fills
   // the field loses its last character, so every name stays terminated.
   void name(Char8 (&dest)[32], Int bytes)
   {
      std::memset(dest, 0, sizeof(dest));
      std::memcpy(dest, at, size_t(bytes));
      dest[31] = 0;
      at += bytes;
   }
   template<typename T> void orientationPos(T &t) { t.dir = vec(); t.perp = vec(); t.pos = vec(); }
   void capsule(Capsule &c) { c.r = flt(); c.h = flt(); c.pos = vec(); c.up = vec(); }
};

Int BoneBytes(UInt version)
{
   switch(version)
   {
      case 0: case 1: return 68;
      case 2: return 84;
      case 3: case 4: case 7: return 128;
   }
   return 132;
}

Int SlotBytes(UInt version) { return version <= 1 ? 56 : 72; }

// Version 7 and older; versions 8 and 9 store the record as it lies in memory.
void ParseBone(Record r, SkeletonBone &b, UInt version)
{
   r.orientationPos(b);
   r.name(b.name, version <= 1 ? 16 : 32);
   if(version >= 6)
   {
      b.type         = BoneType(r.byte());
      b.typeIndex    = SByte(r.byte());
      b.typeSubIndex = r.byte();
   }
   b.parent = r.byteBone();
   if(version >= 4)
   {
      b.firstChild    = r.byte();
      b.childrenCount = r.byte();
   }
   b.flags = r.byte();
   if(version == 5)
   {
      b.type         = BoneType(r.byte());
      b.typeIndex    = SByte(r.byte());
      b.typeSubIndex = r.byte();
   }
   if(version <= 3 || version >= 5) r.skip(version <= 3 ? 2 : 1);
   b.length = r.flt();
   b.width  = r.flt();
   if(version <= 6) r.skip(4);
   if(version <= 2) return;
   b.offset = r.vec();
   r.capsule(b.shape);
}

void ParseSlot(Record r, SkeletonSlot &s, UInt version)
{
   r.orientationPos(s);
   r.name(s.name, version <= 1 ? 16 : 32);
   s.bone       = r.byteBone();
   s.secondBone = version >= 7 ? r.byteBone() : s.bone;
}

// Fixed-size records: the count is checked against the bytes left before anything is sized.
template<typename T> Bool GetRecords(File &f, Mems<T> &m, UInt count, UInt version, Int bytes, void (*parse)(Record, T &, UInt))
{
   if(count > UInt(INT_MAX_) || !f.ok() || !f.expectLeft(Long(count) * bytes)) return false;
   m.setNumDiscard(Int(count));
   if(version >= 8) return m.loadRaw(f);
   Byte record[132];
   for(Int i = 0; i < m.elms(); i++)
   {
      if(!f.get(record, bytes)) return false;
      parse(Record{record}, m[i], version);
   }
   return true;
}

// Versions 4 to 9 store the hierarchy that later passes walk without checks: parents before
// their children, the roots leading, each child range inside the list and holding only its own
// children, slot bones inside the list.
Bool HierarchyValid(const Skeleton &s)
{
   const Int n = s.bones.elms();
   Bool roots = true;
   for(Int i = 0; i < n; i++)
   {
      const SkeletonBone &b = s.bones[i];
      if(b.parent == NoBone) { if(!roots) return false; }
      else
      {
         if(b.parent >= i) return false;
         roots = false;
      }
      if(!b.childrenCount) continue;
      if(Int(b.firstChild) + b.childrenCount > n) return false;
      for(Int c = b.firstChild; c < b.firstChild + b.childrenCount; c++)
         if(s.bones[c].parent != i) return false;
   }
   for(Int i = 0; i < s.slots.elms(); i++)
   {
      const SkeletonSlot &slot = s.slots[i];
      if((slot.bone != NoBone && slot.bone >= n) || (slot.secondBone != NoBone && slot.secondBone >= n)) return false;
   }
   return true;
}

// In place: the record's names are terminated as the older versions' are.
void TerminateNames(Skeleton &s)
{
   for(Int i = 0; i < s.bones.elms(); i++) s.bones[i].name[31] = 0;
   for(Int i = 0; i < s.slots.elms(); i++) s.slots[i].name[31] = 0;
}

} // namespace

Bool Skeleton::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   return load(f);
}

Bool Skeleton::load(File &f)
{
   del();
   Char8 magic[4] = {};
   f.get(magic, 4);
   const UInt version = f.getVarUInt();
   if(!f.ok() || std::memcmp(magic, "SKEL", 4) || version > LastVersion) { del(); return false; }

   Bool ok;
   if(version >= 6)
   {
      ok = GetRecords(f, bones, f.getVarUInt(), version, BoneBytes(version), ParseBone)
        && GetRecords(f, slots, f.getVarUInt(), version, SlotBytes(version), ParseSlot);
      if(ok && version == 9)
      {
         const UInt count = f.getVarUInt();
         ok = count <= UInt(INT_MAX_) && f.ok() && f.expectLeft(Long(count) * Long(sizeof(SkeletonMatrixRecord)));
         if(ok)
         {
            matrices.setNumDiscard(Int(count));
            ok = matrices.loadRaw(f);
         }
      }
   }
   else
   {
      if(version == 0) f.getByte();
      UInt boneCount, slotCount;
      if(version >= 3) { boneCount = f.getVarUInt(); slotCount = f.getVarUInt(); }
      else             { boneCount = f.getU16();     slotCount = f.getU16(); }
      if(version == 1) f.getU16();
      ok = GetRecords(f, bones, boneCount, version, BoneBytes(version), ParseBone)
        && GetRecords(f, slots, slotCount, version, SlotBytes(version), ParseSlot);
   }
   if(ok && version >= 8) TerminateNames(*this);
   if(!ok || !f.ok() || (version >= 4 && !HierarchyValid(*this))) { del(); return false; }

   if(version <= 3) sortBones();
   if(version <= 4) classifyBones();
   if(version <= 2) buildBoneShapes();
   return true;
}

} // namespace TG
