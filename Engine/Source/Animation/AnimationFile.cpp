// The "ANIM" reader, versions 0 to 11, and the "Animation" cache it fills. No writer: files come
// from the content tools. Every count is checked against the bytes left before anything is sized.
#include "Animation/Animation.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Sort.h"
#include "Misc/Str.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace TG {

Cache AnimationCache("Animation");

namespace {

constexpr UInt LastVersion = 11;

// Records of the older key layouts: the current record first, then bytes nothing reads.
constexpr Int OldOrientationKeyBytes = 52;
constexpr Int OldPositionKeyBytes    = 28;
constexpr Int OldScaleKeyBytes       = 28;
constexpr Int OneFloatScaleKeyBytes  = 12; // time, one offset for all three axes, 4 unused
constexpr Int SkippedBlockBytes      = 36;
constexpr Int OldEventBytes          = 20; // 16-byte name, time

static_assert(sizeof(Matrix) == 48, "root matrices are stored raw");

Bool LoadAnimation(Ptr elm, const Str &name) { return static_cast<Animation *>(elm)->load(name); }

// Built after the cache above, in this module's order.
struct AnimationSetup {
   AnimationSetup() { AnimationCache.setType<Animation>(LoadAnimation); }
} const Setup;

Flt GetFlt(File &f) { return std::bit_cast<Flt>(f.getUInt()); }

// A count of records of at least minBytes each: false (File failed) when the rest cannot hold them.
Bool CountFits(File &f, UInt count, Long minBytes)
{
   if(count > UInt(INT_MAX_)) { f.expectLeft(LLONG_MAX); return false; } // never fits: the File fails
   return f.ok() && f.expectLeft(Long(count) * minBytes);
}

Bool Skip(File &f, UInt count, Long bytes)
{
   const Long n = Long(count) * bytes;
   return f.expectLeft(n) && f.setPos(f.pos() + n);
}

template<typename T> Bool GetRaw(File &f, Mems<T> &m, UInt count)
{
   if(!CountFits(f, count, Long(sizeof(T)))) return false;
   m.setNumDiscard(Int(count));
   return m.loadRaw(f);
}

// Records whose leading bytes are the key itself, the rest skipped.
template<typename T> Bool GetOld(File &f, Mems<T> &m, UInt count, Int recordBytes)
{
   static_assert(sizeof(T) <= 28);
   if(!CountFits(f, count, recordBytes)) return false;
   m.setNumDiscard(Int(count));
   Byte record[OldOrientationKeyBytes];
   for(Int i = 0; i < m.elms(); i++)
   {
      if(!f.get(record, recordBytes)) return false;
      std::memcpy(&m[i], record, sizeof(T));
   }
   return true;
}

Bool GetOneFloatScales(File &f, Mems<ScaleKey> &m, UInt count)
{
   if(!CountFits(f, count, OneFloatScaleKeyBytes)) return false;
   m.setNumDiscard(Int(count));
   for(Int i = 0; i < m.elms(); i++)
   {
      m[i].time = GetFlt(f);
      const Flt s = GetFlt(f);
      m[i].scale = Vec(s, s, s);
      f.getUInt();
   }
   return f.ok();
}

// Current layout: each track a varUInt count and raw records.
Bool GetK3(File &f, AnimationKeys &k)
{
   return GetRaw(f, k.orientations, f.getVarUInt())
       && GetRaw(f, k.positions,    f.getVarUInt())
       && GetRaw(f, k.scales,       f.getVarUInt());
}

Bool GetK2(File &f, AnimationKeys &k)
{
   return GetOld(f, k.orientations, f.getVarUInt(), OldOrientationKeyBytes)
       && Skip  (f, f.getVarUInt(), SkippedBlockBytes)
       && GetOld(f, k.positions,    f.getVarUInt(), OldPositionKeyBytes)
       && GetOld(f, k.scales,       f.getVarUInt(), OldScaleKeyBytes)
       && Skip  (f, f.getVarUInt(), SkippedBlockBytes);
}

// K1a (version 5), K1b (4, one-float scales) and K1c (3, no scales): u16 counts up front.
Bool GetK1(File &f, AnimationKeys &k, UInt version)
{
   const UInt orns = f.getU16(), x = f.getU16(), poss = f.getU16();
   const UInt scales = version >= 4 ? f.getU16() : 0, y = version >= 5 ? f.getU16() : 0;
   if(!f.ok()) return false;
   if(!GetOld(f, k.orientations, orns, OldOrientationKeyBytes) || !Skip(f, x, SkippedBlockBytes)
   || !GetOld(f, k.positions, poss, OldPositionKeyBytes)) return false;
   if(version == 4) return GetOneFloatScales(f, k.scales, scales);
   return GetOld(f, k.scales, scales, OldScaleKeyBytes) && Skip(f, y, SkippedBlockBytes);
}

Bool GetKeys(File &f, AnimationKeys &k, UInt version)
{
   if(version >= 8) return GetK3(f, k);
   if(version >= 6) return GetK2(f, k);
   return GetK1(f, k, version);
}

// A fixed field; one that fills it loses its last character so that every name stays terminated.
void GetRawName(File &f, Char8 (&name)[32], Int bytes)
{
   std::memset(name, 0, sizeof(name));
   f.get(name, bytes);
   name[sizeof(name) - 1] = 0;
}

// Smallest stored bone by version: name, types and key counts with every track empty.
Long BoneBytesMin(UInt version)
{
   switch(version)
   {
      case 0: return 2 + 16;
      case 1: return 4 + 16;
      case 2: return 6 + 16;
      case 3: return 32 + 6;
      case 4: return 32 + 8;
      case 5: return 32 + 10;
      case 6: return 1 + 5;
      case 7: return 1 + 3 + 5;
   }
   return 1 + 3 + 3;
}

// Versions 0 to 2: u16 counts, a 16-byte name, old orientation and position keys.
Bool GetEarlyBone(File &f, AnimationBone &b, UInt version)
{
   const UInt orns = f.getU16(), x = version == 2 ? f.getU16() : 0, poss = version >= 1 ? f.getU16() : 0;
   GetRawName(f, b.name, 16);
   return f.ok()
       && GetOld(f, b.keys.orientations, orns, OldOrientationKeyBytes)
       && Skip  (f, x, SkippedBlockBytes)
       && GetOld(f, b.keys.positions, poss, OldPositionKeyBytes);
}

Bool GetBone(File &f, AnimationBone &b, UInt version)
{
   if(version <= 2) return GetEarlyBone(f, b, version);
   if(version <= 5) GetRawName(f, b.name, 32);
   else if(version == 6 || version == 7 || version == 8) f.getStrIntoLegacy(b.name, Int(sizeof(b.name)));
   else f.getStrInto(b.name, Int(sizeof(b.name)));
   if(version >= 7)
   {
      b.type         = BoneType(f.getByte());
      b.typeIndex    = SByte(f.getByte());
      b.typeSubIndex = f.getByte();
   }
   return f.ok() && GetKeys(f, b.keys, version);
}

Bool GetBones(File &f, Mems<AnimationBone> &bones, UInt count, UInt version)
{
   if(!CountFits(f, count, BoneBytesMin(version))) return false;
   bones.setNumDiscard(Int(count));
   for(Int i = 0; i < bones.elms(); i++)
      if(!GetBone(f, bones[i], version)) return false;
   return true;
}

Bool GetEvents(File &f, Mems<AnimationEvent> &events, UInt count, UInt version)
{
   if(version >= 3)
   {
      if(!GetRaw(f, events, count)) return false;
      for(Int i = 0; i < events.elms(); i++) events[i].name[sizeof(events[i].name) - 1] = 0;
      return true;
   }
   if(!CountFits(f, count, OldEventBytes)) return false;
   events.setNumDiscard(Int(count));
   for(Int i = 0; i < events.elms(); i++)
   {
      GetRawName(f, events[i].name, 16);
      events[i].time = GetFlt(f);
   }
   return f.ok();
}

// Ascending time; NaN times after every number, so the order stays consistent for the sort.
Int CompareEventTime(CPtr a, CPtr b)
{
   const Flt ta = static_cast<const AnimationEvent *>(a)->time, tb = static_cast<const AnimationEvent *>(b)->time;
   if(ta < tb) return -1;
   if(ta > tb) return  1;
   const Bool na = std::isnan(ta), nb = std::isnan(tb);
   return Int(na) - Int(nb);
}

} // namespace

Bool Animation::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   return load(f);
}

Bool Animation::load(File &f)
{
   del();
   Char8 magic[4] = {};
   f.get(magic, 4);
   const UInt version = f.getVarUInt();
   if(!f.ok() || std::memcmp(magic, "ANIM", 4) || version > LastVersion) { del(); return false; }

   UInt boneCount = 0, eventCount = 0;
   if(version >= 6)
   {
      flags  = f.getByte();
      length = GetFlt(f);
      if(version >= 10)
      {
         f.get(&rootStart, Int(sizeof(Matrix)));
         f.get(&rootEnd,   Int(sizeof(Matrix)));
      }
   }
   else
   {
      if(version <= 1) f.getByte();
      boneCount  = f.getU16();
      eventCount = f.getU16();
      flags      = Byte(f.getU16());
      length     = GetFlt(f);
   }

   Bool ok = f.ok() && (version < 3 || GetKeys(f, rootKeys, version));
   if(ok && version >= 6) boneCount = f.getVarUInt();
   ok = ok && GetBones(f, bones, boneCount, version);
   if(ok && version >= 6) eventCount = f.getVarUInt();
   ok = ok && GetEvents(f, events, eventCount, version) && f.ok();
   if(!ok) { del(); return false; }

   if(version <= 10) Sort(events.data(), events.elms(), Int(sizeof(AnimationEvent)), CompareEventTime);
   if(version <= 9) setRootMatrices();
   else deriveRootMatrices();
   return true;
}

} // namespace TG
