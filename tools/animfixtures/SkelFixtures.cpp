/*
 * Builds "SKEL" files for a chosen version, and a sample skeleton of three bones, a slot and a
 * matrix record. Write chooses the header and the order of the lists, while PutBone and PutSlot
 * choose the record layout from the same version number. Records have no tags, so each put call,
 * fillers included, keeps the following fields in place. What a version has no room for is left
 * out of its bytes.
 */
#include "SkelFixtures.h"

#include "File/File.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace TG;

namespace SkelFx {

namespace {

void PutFlt(File &f, float v) { f.putUInt(std::bit_cast<UInt>(v)); }
void PutVec(File &f, const Vec &v) { PutFlt(f, v.x); PutFlt(f, v.y); PutFlt(f, v.z); }
void PutSkip(File &f, Int n) { for(Int i = 0; i < n; i++) f.putByte(0xEE); } // bytes the reader skips or drops

// The rest of the field is zeros. A field may be at most 32 bytes long, and a name that fills it
// has no closing zero.
void PutName(File &f, const std::string &s, Int field)
{
   char bytes[32] = {};
   std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), size_t(field)));
   f.put(bytes, field);
}

// Byte links can name bones 0 to 254, since 255 is taken by None.
void PutByteBone(File &f, UShort bone) { f.putByte(bone == None ? 255 : Byte(bone)); }
void PutOrientationPos(File &f, const Vec &dir, const Vec &perp, const Vec &pos) { PutVec(f, dir); PutVec(f, perp); PutVec(f, pos); }
void PutCapsule(File &f, const Capsule &c) { PutFlt(f, c.r); PutFlt(f, c.h); PutVec(f, c.pos); PutVec(f, c.up); }
void PutTypes(File &f, const Bone &b) { f.putByte(b.type); f.putByte(b.typeIndex); f.putByte(b.typeSub); }

// Versions 8 and 9: the 132-byte record as it lies in memory.
void PutBoneRaw(File &f, const Bone &b)
{
   PutOrientationPos(f, b.dir, b.perp, b.pos);
   PutName(f, b.name, 32);
   PutTypes(f, b);
   // Brings the record to 72 bytes, so that the 16-bit parent starts at an even offset. The two
   // zero bytes after the flags likewise bring it to 80, a multiple of four, before the floats.
   f.putByte(0);
   f.putU16(b.parent);
   f.putU16(b.firstChild);
   f.putByte(b.childrenCount);
   f.putByte(b.flags);
   f.putU16(0);
   PutFlt(f, b.length);
   PutFlt(f, b.width);
   PutVec(f, b.offset);
   PutCapsule(f, b.shape);
}

// Versions 6 and 7: types first, one-byte links; version 6 has 4 dropped bytes after the width.
void PutBoneV7(File &f, const Bone &b, UInt version)
{
   PutOrientationPos(f, b.dir, b.perp, b.pos);
   PutName(f, b.name, 32);
   PutTypes(f, b);
   PutByteBone(f, b.parent);
   f.putByte(Byte(b.firstChild));
   f.putByte(b.childrenCount);
   f.putByte(b.flags);
   // Rounds the record up from 75 to 76 bytes before the floats. With the extra 4 bytes version 6
   // comes to 132 in all, version 7 to 128.
   PutSkip(f, 1);
   PutFlt(f, b.length);
   PutFlt(f, b.width);
   if(version == 6) PutSkip(f, 4);
   PutVec(f, b.offset);
   PutCapsule(f, b.shape);
}

// Versions 4 and 5: links first; version 5 adds the types after the flags.
void PutBoneV5(File &f, const Bone &b, UInt version)
{
   PutOrientationPos(f, b.dir, b.perp, b.pos);
   PutName(f, b.name, 32);
   PutByteBone(f, b.parent);
   f.putByte(Byte(b.firstChild));
   f.putByte(b.childrenCount);
   f.putByte(b.flags);
   // Types and filler add 4 bytes together, so a version 5 bone takes 132 bytes and a version 4
   // bone 128.
   if(version == 5) { PutTypes(f, b); PutSkip(f, 1); }
   PutFlt(f, b.length);
   PutFlt(f, b.width);
   PutSkip(f, 4);
   PutVec(f, b.offset);
   PutCapsule(f, b.shape);
}

// Versions 0 to 3: a parent and flags only; no shape before version 3, 16-byte names before 2.
void PutBoneV3(File &f, const Bone &b, UInt version)
{
   PutOrientationPos(f, b.dir, b.perp, b.pos);
   PutName(f, b.name, version <= 1 ? 16 : 32);
   PutByteBone(f, b.parent);
   f.putByte(b.flags);
   PutSkip(f, 2);
   PutFlt(f, b.length);
   PutFlt(f, b.width);
   PutSkip(f, 4);
   // Bones end here before version 3: 68 bytes with the 16-byte name, 84 with the longer one.
   // Version 3 goes on to 128.
   if(version < 3) return;
   PutVec(f, b.offset);
   PutCapsule(f, b.shape);
}

void PutBone(File &f, const Bone &b, UInt version)
{
   if(version >= 8) PutBoneRaw(f, b);
   else if(version >= 6) PutBoneV7(f, b, version);
   else if(version >= 4) PutBoneV5(f, b, version);
   else PutBoneV3(f, b, version);
}

void PutSlot(File &f, const Slot &s, UInt version)
{
   PutOrientationPos(f, s.dir, s.perp, s.pos);
   PutName(f, s.name, version <= 1 ? 16 : 32);
   // The bone links take four bytes in every version: two 16-bit links here, two single bytes and
   // two fillers in version 7, one byte and three fillers before that. The second bone is
   // therefore lost below version 7.
   if(version >= 8) { f.putU16(s.bone); f.putU16(s.secondBone); return; }
   PutByteBone(f, s.bone);
   if(version == 7) { PutByteBone(f, s.secondBone); PutSkip(f, 2); }
   else PutSkip(f, 3);
}

void PutMatrixRecord(File &f, const MatrixRecord &m)
{
   // Twelve floats and the 32 extra bytes make 80 bytes per record.
   PutVec(f, m.matrix.x); PutVec(f, m.matrix.y); PutVec(f, m.matrix.z); PutVec(f, m.matrix.pos);
   f.put(m.extra.data(), 32);
}

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   // The position stands at the end after writing; reading has to start from the front.
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

} // namespace

Bytes Write(UInt version, const Skel &s)
{
   File f;
   f.writeMemBlocks(4096);
   f.put("SKEL", 4);
   f.putVarUInt(version);
   // From version 6 on each list follows its own count. Older files give both counts first, then
   // the bones, then the slots.
   if(version >= 6)
   {
      f.putVarUInt(UInt(s.bones.size()));
      for(const Bone &b : s.bones) PutBone(f, b, version);
      f.putVarUInt(UInt(s.slots.size()));
      for(const Slot &sl : s.slots) PutSlot(f, sl, version);
      // Other versions ignore the matrices, even when the skeleton has some.
      if(version == 9)
      {
         f.putVarUInt(UInt(s.matrices.size()));
         for(const MatrixRecord &m : s.matrices) PutMatrixRecord(f, m);
      }
      return Contents(f);
   }
   // Version 0 has one filler byte before the counts, version 1 has two after them, and the other
   // versions have none.
   if(version == 0) PutSkip(f, 1);
   if(version >= 3) { f.putVarUInt(UInt(s.bones.size())); f.putVarUInt(UInt(s.slots.size())); }
   else             { f.putU16(UShort(s.bones.size()));   f.putU16(UShort(s.slots.size())); }
   if(version == 1) PutSkip(f, 2);
   for(const Bone &b : s.bones) PutBone(f, b, version);
   for(const Slot &sl : s.slots) PutSlot(f, sl, version);
   return Contents(f);
}

Skel Sample()
{
   Skel s;
   Bone spine;
   spine.name = "Spine";
   spine.dir = Vec(0, 1, 0); spine.perp = Vec(0, 0, 1);
   spine.length = 1;
   spine.type = 1; spine.typeSub = 0;
   // The links are indices into s.bones: the children are entries 1 and 2, neck and arm, and both
   // name parent 0. Reordering the list means changing these and the slot's bones too.
   spine.firstChild = 1; spine.childrenCount = 2;
   spine.offset = Vec(0, 0, 0.125f);
   spine.shape = Capsule{0.25f, 1.5f, Vec(0, 0.5f, 0), Vec(0, 1, 0)};
   Bone neck;
   neck.name = "Neck";
   neck.dir = Vec(0, 1, 0); neck.perp = Vec(0, 0, 1); neck.pos = Vec(0, 1, 0);
   neck.length = 0.5f;
   neck.type = 11;
   neck.parent = 0;
   neck.flags = 1;
   Bone arm;
   // Twelve bytes, so it still fits the 16-byte names of versions 0 and 1 uncut.
   arm.name = "LeftUpperArm";
   arm.dir = Vec(-1, 0, 0); arm.perp = Vec(0, 1, 0); arm.pos = Vec(-0.25f, 0.75f, 0);
   arm.length = 0.5f; arm.width = 0.25f;
   arm.type = 3; arm.typeIndex = Byte(-1);
   arm.parent = 0;
   s.bones = {spine, neck, arm};
   Slot hat;
   hat.name = "Hat";
   hat.pos = Vec(0, 1.5f, 0);
   // Neck and arm. The two differ, so a reader that swaps them or repeats the first shows.
   hat.bone = 1; hat.secondBone = 2;
   s.slots = {hat};
   MatrixRecord m;
   m.matrix.identity();
   m.matrix.pos = Vec(1, 2, 3);
   // The bytes run from 1 to 32, all different and none zero, so a shifted or missing byte can be
   // seen.
   for(Int i = 0; i < 32; i++) m.extra[size_t(i)] = Byte(i + 1);
   s.matrices = {m};
   return s;
}

} // namespace SkelFx
