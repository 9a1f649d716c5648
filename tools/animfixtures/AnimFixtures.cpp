/*
 * Builds "ANIM" files in memory for a chosen version, and a sample animation to fill them with.
 * Write puts the header, the root keys, the bones and the events in turn, and the helpers pick the
 * layout from the version. The bytes carry no field names, so the order of the put calls is the
 * format: moving or dropping one shifts whatever follows. Contents finally copies the file into a
 * byte vector.
 */
#include "AnimFixtures.h"

#include "File/File.h"
#include "Misc/Str.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace TG;

namespace AnimFx {

namespace {

// Stores the float's exact bits, with no conversion of the value.
void PutFlt(File &f, float v) { f.putUInt(std::bit_cast<UInt>(v)); }
void PutVec(File &f, const Vec &v) { PutFlt(f, v.x); PutFlt(f, v.y); PutFlt(f, v.z); }

void PutMatrix(File &f, const Matrix &m)
{
   PutVec(f, m.x); PutVec(f, m.y); PutVec(f, m.z); PutVec(f, m.pos);
}

// Pads the name with zeros up to the field, which may be at most the 32 bytes of the buffer. A
// name that fills the field has no zero after it.
void PutRawName(File &f, const std::string &s, Int field)
{
   char bytes[32] = {};
   std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), size_t(field)));
   f.put(bytes, field);
}

// The older string coding: a positive byte count stored minus one with the sign bit (bit 6) set;
// six bits in the first byte, then seven per byte, the top bit set when more follow.
void PutLegacyStr(File &f, const std::string &s)
{
   // Empty text is a single zero byte; one character gives 0x40 instead, as the count is stored
   // minus one.
   if(s.empty()) { f.putByte(0); return; }
   const UInt m = UInt(s.size() - 1);
   // For 100 bytes m is 99: the low six bits are 0x23 and one bit remains above them, so the bytes
   // are 0xE3 and 0x01.
   f.putByte(Byte(0x40 | (m & 0x3F) | (m >> 6 ? 0x80 : 0)));
   // Writes one further byte at most, which holds for texts of up to 8192 bytes.
   if(m >> 6) f.putByte(Byte(m >> 6));
   f.put(s.data(), Int(s.size()));
}

// Old records: the key, then bytes the reader skips (filled so that a reader using them shows).
void PutOldOrn  (File &f, const OrnKey   &k) { PutFlt(f, k.time); PutVec(f, k.dir); PutVec(f, k.perp); f.writeBytes(nullptr, 24); }
void PutOldPos  (File &f, const PosKey   &k) { PutFlt(f, k.time); PutVec(f, k.pos); PutVec(f, Vec(9, 9, 9)); }
void PutOldScale(File &f, const ScaleKey &k) { PutFlt(f, k.time); PutVec(f, k.scale); PutVec(f, Vec(9, 9, 9)); }
// Nine floats make one block of 36 bytes.
void PutSkipped (File &f, UInt n) { for(UInt i = 0; i < n; i++) { PutVec(f, Vec(7, 7, 7)); PutVec(f, Vec(7, 7, 7)); PutVec(f, Vec(7, 7, 7)); } }

void PutK3(File &f, const Keys &k)
{
   f.putVarUInt(UInt(k.orns.size()));
   for(const OrnKey &o : k.orns) { PutFlt(f, o.time); PutVec(f, o.dir); PutVec(f, o.perp); }
   f.putVarUInt(UInt(k.poss.size()));
   for(const PosKey &p : k.poss) { PutFlt(f, p.time); PutVec(f, p.pos); }
   f.putVarUInt(UInt(k.scales.size()));
   for(const ScaleKey &s : k.scales) { PutFlt(f, s.time); PutVec(f, s.scale); }
}

// Unlike PutK3 this pads every key, and puts a counted group of skipped blocks after the
// orientations and another after the scales.
void PutK2(File &f, const Keys &k, UInt skipped)
{
   f.putVarUInt(UInt(k.orns.size()));
   for(const OrnKey &o : k.orns) PutOldOrn(f, o);
   f.putVarUInt(skipped);
   PutSkipped(f, skipped);
   f.putVarUInt(UInt(k.poss.size()));
   for(const PosKey &p : k.poss) PutOldPos(f, p);
   f.putVarUInt(UInt(k.scales.size()));
   for(const ScaleKey &s : k.scales) PutOldScale(f, s);
   f.putVarUInt(skipped);
   PutSkipped(f, skipped);
}

// K1a (version 5), K1b (4: one-float scales) and K1c (3: no scales).
void PutK1(File &f, const Keys &k, UInt version, UInt skipped)
{
   // All counts come before the first key here, in the order in which the groups follow. They have
   // 16 bits, so a list may hold at most 65535 keys.
   f.putU16(UShort(k.orns.size()));
   f.putU16(UShort(skipped));
   f.putU16(UShort(k.poss.size()));
   if(version >= 4) f.putU16(UShort(k.scales.size()));
   if(version >= 5) f.putU16(UShort(skipped));
   for(const OrnKey &o : k.orns) PutOldOrn(f, o);
   PutSkipped(f, skipped);
   for(const PosKey &p : k.poss) PutOldPos(f, p);
   // A version 4 scale is its time, the x scale and one filler float, 12 bytes in all.
   if(version == 4)
      for(const ScaleKey &s : k.scales) { PutFlt(f, s.time); PutFlt(f, s.scale.x); PutFlt(f, 5); }
   if(version == 5)
   {
      for(const ScaleKey &s : k.scales) PutOldScale(f, s);
      PutSkipped(f, skipped);
   }
}

// Versions 0 to 2 do not come through here: they have no root keys, and PutBone writes their bone
// keys itself.
void PutKeys(File &f, const Keys &k, UInt version, UInt skipped)
{
   if(version >= 8) PutK3(f, k);
   else if(version >= 6) PutK2(f, k, skipped);
   else PutK1(f, k, version, skipped);
}

void PutBone(File &f, const Bone &b, UInt version, UInt skipped)
{
   if(version <= 2)
   {
      // In these versions the key counts stand before the name. Version 0 has orientations only,
      // version 1 adds positions, and version 2 adds the skipped blocks between the two.
      f.putU16(UShort(b.keys.orns.size()));
      if(version == 2) f.putU16(UShort(skipped));
      if(version >= 1) f.putU16(UShort(b.keys.poss.size()));
      PutRawName(f, b.name, 16);
      for(const OrnKey &o : b.keys.orns) PutOldOrn(f, o);
      if(version == 2) PutSkipped(f, skipped);
      if(version >= 1) for(const PosKey &p : b.keys.poss) PutOldPos(f, p);
      return;
   }
   // The name has three codings: a fixed field up to version 5, the older string up to version 8,
   // and the File class's own string after that.
   if(version <= 5) PutRawName(f, b.name, 32);
   else if(version <= 8) PutLegacyStr(f, b.name);
   else f.putStr(Str8(b.name.c_str()));
   if(version >= 7) { f.putByte(b.type); f.putByte(b.typeIndex); f.putByte(b.typeSub); }
   PutKeys(f, b.keys, version, skipped);
}

void PutEvent(File &f, const Event &e, UInt version)
{
   PutRawName(f, e.name, version >= 3 ? 32 : 16);
   PutFlt(f, e.time);
}

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   // Writing leaves the position at the end, so it has to go back to the start before reading.
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

} // namespace

Bytes Write(UInt version, const Anim &a)
{
   File f;
   f.writeMemBlocks(4096);
   f.put("ANIM", 4);
   f.putVarUInt(version);
   if(version >= 6)
   {
      f.putByte(a.flags);
      PutFlt(f, a.length);
      if(version >= 10) { PutMatrix(f, a.rootStart); PutMatrix(f, a.rootEnd); }
   }
   else
   {
      if(version <= 1) f.putByte(0xA5);
      f.putU16(UShort(a.bones.size()));
      f.putU16(UShort(a.events.size()));
      // The sample's flags of 3 are stored as 0xFF03, so a reader that keeps all 16 bits gets a
      // different value.
      f.putU16(UShort(0xFF00 | a.flags)); // the high byte is not part of the flags
      PutFlt(f, a.length);
   }
   if(version >= 3) PutKeys(f, a.root, version, a.skipped);
   // From version 6 on each count stands directly before its list; older versions have both in the
   // header.
   if(version >= 6) f.putVarUInt(UInt(a.bones.size()));
   for(const Bone &b : a.bones) PutBone(f, b, version, a.skipped);
   if(version >= 6) f.putVarUInt(UInt(a.events.size()));
   for(const Event &e : a.events) PutEvent(f, e, version);
   return Contents(f);
}

// The times and values are whole numbers or binary fractions, so they survive storage exactly and
// can be compared for equality.
Anim Sample()
{
   Anim a;
   a.flags  = 3;
   a.length = 2;
   a.rootStart.identity();
   a.rootEnd.identity();
   a.rootEnd.pos = Vec(0, 0, 4);
   a.root.orns   = {{0, Vec(0, 0, 1), Vec(0, 1, 0)}, {1, Vec(1, 0, 0), Vec(0, 1, 0)}};
   // The root moves 2 along z by time 1, and rootEnd has 4 at the length of 2, which is the same
   // pace carried on to the end.
   a.root.poss   = {{0, Vec(0, 0, 0)}, {1, Vec(0, 0, 2)}};
   a.root.scales = {{0, Vec(1, 1, 1)}};
   Bone spine;
   spine.name = "Spine";
   spine.type = 1; spine.typeIndex = 0; spine.typeSub = 2;
   spine.keys.orns   = {{0, Vec(0, 1, 0), Vec(0, 0, -1)}, {0.5f, Vec(0, 0, 1), Vec(0, 1, 0)}};
   spine.keys.poss   = {{0, Vec(1, 2, 3)}, {1.5f, Vec(4, 5, 6)}};
   spine.keys.scales = {{0.25f, Vec(-1, -1, -1)}};
   Bone arm;
   arm.name = "LeftUpperArm";
   // The byte holds 255, the bit pattern of a signed -1.
   arm.type = 3; arm.typeIndex = Byte(-1); arm.typeSub = 0;
   arm.keys.orns = {{0, Vec(1, 0, 0), Vec(0, 1, 0)}};
   arm.keys.poss = {{0, Vec(0.5f, 0, 0)}};
   a.bones  = {spine, arm};
   a.events = {{"Step", 1.5f}, {"Start", 0.25f}, {"Mid", 1}};
   return a;
}

} // namespace AnimFx
