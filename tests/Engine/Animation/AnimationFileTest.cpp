/*
 * Loads animation files of versions 0 to 11, written to memory by AnimFx::Write, and checks the
 * bones, keys, events and root matrices against values worked out by hand. Most tests start from
 * the Walk fixture, alter it where needed and pass its bytes through Load, which calls
 * Animation::load. Damaged, cut short or oversized input must fail and leave what ExpectEmpty
 * describes. The last test goes through a real file, once by way of the animation cache and once
 * directly for a missing path.
 */
#include "Animation/Animation.h"

#include "AnimFixtures.h"
#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Misc/Str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace TG;

namespace {

// The File covers all of bytes; the truncation test builds its own File because it has to pass a
// shorter length.
Bool Load(Animation &a, const AnimFx::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return a.load(f);
}

// Root keys that end elsewhere than they start: identity at 0; at the length turned a quarter about
// y and moved 2 along z; every axis doubled by a scale offset of 1 where the version stores scales.
AnimFx::Anim Walk()
{
   AnimFx::Anim a = AnimFx::Sample();
   a.flags = ANIM_LINEAR;
   return a;
}

Bool IsIdentity(const Matrix &m)
{
   return m.x == Vec(1, 0, 0) && m.y == Vec(0, 1, 0) && m.z == Vec(0, 0, 1) && m.pos == Vec(0, 0, 0);
}

// The state a failed load has to leave, whatever the animation held before the call: no content,
// zero flags and length, and identity for all four root matrices.
void ExpectEmpty(const Animation &a)
{
   EXPECT_EQ(a.bones.elms(), 0);
   EXPECT_EQ(a.events.elms(), 0);
   // One sum is enough here, because counts are not negative and so add up to zero only when each
   // is zero.
   EXPECT_EQ(a.rootKeys.orientations.elms() + a.rootKeys.positions.elms() + a.rootKeys.scales.elms(), 0);
   EXPECT_EQ(a.flags, 0);
   EXPECT_EQ(a.length, 0);
   EXPECT_TRUE(IsIdentity(a.rootStart) && IsIdentity(a.rootEnd) && IsIdentity(a.rootStartInv) && IsIdentity(a.rootTransform));
}

void ExpectMatrix(const Matrix &m, Vec x, Vec y, Vec z, Vec pos)
{
   EXPECT_EQ(m.x, x);
   EXPECT_EQ(m.y, y);
   EXPECT_EQ(m.z, z);
   EXPECT_EQ(m.pos, pos);
}

} // namespace

TEST(AnimationFile, everyVersionLoadsItsBonesKeysAndEvents)
{
   for(UInt version = 0; version <= 11; version++)
   {
      SCOPED_TRACE("version " + std::to_string(version));
      Animation a;
      // ASSERT ends the test at the first version that does not load, since the checks below index
      // into bones and keys that would not be there.
      ASSERT_TRUE(Load(a, AnimFx::Write(version, Walk())));
      EXPECT_EQ(a.flags, ANIM_LINEAR); // versions 0 to 5 keep the u16's low byte
      EXPECT_EQ(a.length, 2);

      ASSERT_EQ(a.bones.elms(), 2);
      const AnimationBone &spine = a.bones[0], &arm = a.bones[1];
      EXPECT_STREQ(spine.name, "Spine");
      EXPECT_STREQ(arm.name, "LeftUpperArm");
      // Types are expected from version 7 on. Older files give BONE_UNKNOWN and zero indices even
      // for a telling name such as LeftUpperArm, so load does not derive types from names.
      const Bool typed = version >= 7;
      EXPECT_EQ(spine.type, typed ? BONE_SPINE : BONE_UNKNOWN);
      EXPECT_EQ(spine.typeSubIndex, typed ? 2 : 0);
      EXPECT_EQ(arm.type, typed ? BONE_UPPER_ARM : BONE_UNKNOWN);
      EXPECT_EQ(arm.typeIndex, typed ? -1 : 0);

      ASSERT_EQ(spine.keys.orientations.elms(), 2);
      EXPECT_EQ(spine.keys.orientations[1].time, 0.5f);
      EXPECT_EQ(spine.keys.orientations[0].orn.dir, Vec(0, 1, 0));
      EXPECT_EQ(spine.keys.orientations[0].orn.perp, Vec(0, 0, -1));
      // The tracks came in by version: orientations are in all of them, positions from 1 and
      // scales from 4. The root keys below start at version 3, with their scales also from 4.
      ASSERT_EQ(spine.keys.positions.elms(), version >= 1 ? 2 : 0);
      if(version >= 1)
      {
         EXPECT_EQ(spine.keys.positions[1].time, 1.5f);
         EXPECT_EQ(spine.keys.positions[1].pos, Vec(4, 5, 6));
      }
      ASSERT_EQ(spine.keys.scales.elms(), version >= 4 ? 1 : 0);
      if(version >= 4)
      {
         EXPECT_EQ(spine.keys.scales[0].time, 0.25f);
         EXPECT_EQ(spine.keys.scales[0].scale, Vec(-1, -1, -1));
      }
      EXPECT_EQ(arm.keys.orientations.elms(), 1);
      EXPECT_EQ(arm.keys.positions.elms(), version >= 1 ? 1 : 0);

      EXPECT_EQ(a.rootKeys.orientations.elms(), version >= 3 ? 2 : 0);
      EXPECT_EQ(a.rootKeys.positions.elms(), version >= 3 ? 2 : 0);
      EXPECT_EQ(a.rootKeys.scales.elms(), version >= 4 ? 1 : 0);

      // stored Step 1.5, Start 0.25, Mid 1: sorted by time except in version 11
      ASSERT_EQ(a.events.elms(), 3);
      const char *const order[2][3] = {{"Start", "Mid", "Step"}, {"Step", "Start", "Mid"}};
      // The comparison picks the row: false is row 0, sorted by time, and true is row 1, the
      // stored order.
      for(Int i = 0; i < 3; i++) EXPECT_STREQ(a.events[i].name, order[version == 11][i]);
      // Checks that the time travelled with its name: Step is in slot 0 when unsorted and in the
      // last slot once sorted.
      EXPECT_EQ(a.events[version == 11 ? 0 : 2].time, 1.5f);
   }
}

// The stored matrices differ on purpose from what the root keys would give, so the result shows
// which source load used: neither up to version 2, the keys for 3 to 9, the stored matrices from
// 10 on.
TEST(AnimationFile, rootMatricesComeFromTheRootKeysOrTheStoredMatrices)
{
   for(UInt version = 0; version <= 11; version++)
   {
      SCOPED_TRACE("version " + std::to_string(version));
      AnimFx::Anim fixture = Walk();
      fixture.rootStart.identity();
      fixture.rootStart.x = Vec(2, 0, 0); fixture.rootStart.y = Vec(0, 2, 0); fixture.rootStart.z = Vec(0, 0, 2);
      fixture.rootStart.pos = Vec(1, 0, 0);
      fixture.rootEnd.identity();
      fixture.rootEnd.pos = Vec(0, 0, 4);
      Animation a;
      ASSERT_TRUE(Load(a, AnimFx::Write(version, fixture)));
      if(version <= 2)
      {
         EXPECT_TRUE(IsIdentity(a.rootStart) && IsIdentity(a.rootEnd) && IsIdentity(a.rootStartInv) && IsIdentity(a.rootTransform));
         continue;
      }
      if(version >= 10)
      {
         ExpectMatrix(a.rootStart, Vec(2, 0, 0), Vec(0, 2, 0), Vec(0, 0, 2), Vec(1, 0, 0));
         // The inverse of doubling and then moving 1 along x: the axes halve and the position
         // becomes -1 * 0.5.
         ExpectMatrix(a.rootStartInv, Vec(0.5f, 0, 0), Vec(0, 0.5f, 0), Vec(0, 0, 0.5f), Vec(-0.5f, 0, 0));
         // This is rootEnd followed by rootStartInv: the end position (0, 0, 4) is halved to (0,
         // 0, 2) and then moved by -0.5 along x. The opposite order would leave z at 4.
         ExpectMatrix(a.rootTransform, Vec(0.5f, 0, 0), Vec(0, 0.5f, 0), Vec(0, 0, 0.5f), Vec(-0.5f, 0, 2));
         continue;
      }
      // root keys: dir (0, 0, 1) at 0, (1, 0, 0) from 1 on, perp (0, 1, 0); position (0, 0, 2) from 1 on
      const Flt s = version >= 4 ? 2 : 1;
      // Version 3 stores no scales, so its axes keep length 1; from version 4 the scale offset of
      // 1 doubles them.
      ExpectMatrix(a.rootStart, Vec(s, 0, 0), Vec(0, s, 0), Vec(0, 0, s), Vec(0, 0, 0));
      // The z axis is dir and the y axis is perp; x is cross(perp, dir), here (0, 1, 0) x (1, 0,
      // 0) = (0, 0, -1), each times s.
      ExpectMatrix(a.rootEnd, Vec(0, 0, -s), Vec(0, s, 0), Vec(s, 0, 0), Vec(0, 0, 2));
      ExpectMatrix(a.rootStartInv, Vec(1 / s, 0, 0), Vec(0, 1 / s, 0), Vec(0, 0, 1 / s), Vec(0, 0, 0));
      ExpectMatrix(a.rootTransform, Vec(0, 0, -1), Vec(0, 1, 0), Vec(1, 0, 0), Vec(0, 0, 2 / s));
   }
}

TEST(AnimationFile, namesFillingTheirFieldStayTerminated)
{
   AnimFx::Anim fixture = Walk();
   // Exactly 32 characters fill the field and leave no room for a terminator, and the 40 below
   // overrun it; in the wide fields both must come back as 31 characters and a zero.
   fixture.bones[0].name = std::string(32, 'B');
   fixture.bones[1].name = std::string(40, 'L');
   fixture.events[0].name = std::string(32, 'E');
   for(UInt version : {0u, 5u, 8u, 11u})
   {
      SCOPED_TRACE("version " + std::to_string(version));
      Animation a;
      ASSERT_TRUE(Load(a, AnimFx::Write(version, fixture)));
      const size_t kept = version <= 2 ? 16 : 31; // 16-byte fields leave the rest of the 32 zero
      EXPECT_EQ(std::strlen(a.bones[0].name), kept);
      EXPECT_EQ(std::strlen(a.bones[1].name), kept);
      // The renamed event is the one stored first, at time 1.5, so sorting moves it to the end in
      // the versions below 11.
      const Int step = version == 11 ? 0 : 2;
      EXPECT_EQ(std::strlen(a.events[step].name), kept);
   }
}

TEST(AnimationFile, badFilesFailAndLeaveTheAnimationEmpty)
{
   Animation a;
   const AnimFx::Bytes good = AnimFx::Write(11, Walk());
   AnimFx::Bytes magic = good;
   magic[3] = 'X';
   AnimFx::Bytes v12 = good;
   // Byte 4 follows the four letters of the mark and holds the version; 12 is one more than the
   // highest version loaded in these tests.
   v12[4] = 12;
   for(const AnimFx::Bytes *bad : {&magic, &v12})
   {
      // Filling the animation first makes ExpectEmpty meaningful: it shows that the failed load
      // cleared old content, not merely that nothing was added.
      ASSERT_TRUE(Load(a, good));
      EXPECT_FALSE(Load(a, *bad));
      ExpectEmpty(a);
   }
   for(UInt version = 0; version <= 11; version++)
   {
      const AnimFx::Bytes whole = AnimFx::Write(version, Walk());
      // Tries every proper prefix, from the empty file to one byte short of the whole, so no
      // version may succeed without having read its last byte.
      for(size_t size = 0; size < whole.size(); size++)
      {
         SCOPED_TRACE("version " + std::to_string(version) + " cut at " + std::to_string(size));
         ASSERT_TRUE(Load(a, whole));
         File f(whole.data(), Long(size));
         EXPECT_FALSE(a.load(f));
         ExpectEmpty(a);
      }
   }
}

// Each count is larger than the whole file: refused before anything is sized (sizing these would
// ask for tens of gigabytes and end the run).
TEST(AnimationFile, countsTheFileCannotHoldAreRefused)
{
   // Counts left out of a row are zero, so the position of the large number decides which count is
   // tested: in version 9 the first is the root orientation keys and the fourth the bones.
   const struct { const char *what; UInt version; UInt counts[4]; } cases[] = {
      {"root orientation keys", 9, {0x7FFFFFF0}},
      {"bones",                 9, {0, 0, 0, 0x7FFFFFF0}},
      {"skipped blocks",        7, {0, 0xFFFFFFFF}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      File f;
      f.writeMemBlocks(256);
      f.put("ANIM", 4);
      f.putVarUInt(c.version);
      f.putByte(0);
      f.putUInt(0);
      for(UInt n : c.counts) f.putVarUInt(n);
      f.put("padding bytes", 13);
      // Writing left the position at the end, and load has to start at the mark.
      f.setPos(0);
      Animation a;
      EXPECT_FALSE(a.load(f));
      ExpectEmpty(a);
   }
   // the u16 bone count of version 5 says 65535 bones of at least 42 bytes each
   File f;
   f.writeMemBlocks(256);
   f.put("ANIM", 4);
   f.putVarUInt(5);
   // 65535 bones of 42 bytes would need about 2.75 million bytes, while this whole file is under
   // thirty.
   f.putU16(0xFFFF);
   f.putU16(0);
   f.putU16(0);
   f.putUInt(0);
   for(Int i = 0; i < 5; i++) f.putU16(0);
   f.setPos(0);
   Animation a;
   EXPECT_FALSE(a.load(f));
   ExpectEmpty(a);
}

TEST(AnimationFile, loadsThroughTheAnimationCacheByName)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "walk.anim";
   const AnimFx::Bytes bytes = AnimFx::Write(9, Walk());
   // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
   // closed before the cache opens it.
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

   Animation *const a = static_cast<Animation *>(AnimationCache.get(Str(path.c_str()).data()));
   ASSERT_NE(a, nullptr);
   EXPECT_EQ(a->bones.elms(), 2);
   EXPECT_STREQ(a->bones[1].name, "LeftUpperArm");
   EXPECT_EQ(AnimationCache.get(Str((folder / "missing.anim").c_str()).data()), nullptr);
   // Gives back the reference held through a, which is not used after this point.
   AnimationCache.decRef(a);
   AnimationCache.del();

   Animation direct;
   EXPECT_FALSE(direct.load(Str((folder / "missing.anim").c_str())));
   ExpectEmpty(direct);
}
