/*
 * Tests loading a Skeleton from file versions 0 to 9 and the methods that order, search and bind
 * its bones. SkelFx::Write stores one fixture in any version, so the same expectations run across
 * all of them, with branches where an old version lacks data and the loader has to build it. A
 * failed load must leave bones, slots and matrices empty. The later tests call findBone and
 * sortBones on skeletons made by hand, then load a skeleton and an animation through their caches
 * and check the resulting bone map.
 */
#include "Animation/Animation.h"
#include "Animation/Skeleton.h"

#include "AnimFixtures.h"
#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Misc/Str.h"
#include "SkelFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace TG;

namespace {

Bool Load(Skeleton &s, const SkelFx::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return s.load(f);
}

void ExpectEmpty(const Skeleton &s)
{
   EXPECT_EQ(s.bones.elms(), 0);
   EXPECT_EQ(s.slots.elms(), 0);
   EXPECT_EQ(s.matrices.elms(), 0);
}

// A template, so that it takes the bytes of both skeletons and animations. The elements must be
// one byte each, since size() is used as the number of bytes.
template<typename T> void WriteFile(const std::string &path, const T &bytes)
{
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Sets only the name, type triple and parent. The child range is left for sortBones to fill in.
SkeletonBone Bone(CChar8 *name, BoneType type = BONE_UNKNOWN, Int typeIndex = 0, Int typeSub = 0, BoneID parent = NoBone)
{
   SkeletonBone b;
   std::strncpy(b.name, name, sizeof(b.name) - 1);
   b.type = type;
   b.typeIndex = SByte(typeIndex);
   b.typeSubIndex = Byte(typeSub);
   b.parent = parent;
   return b;
}

} // namespace

TEST(SkeletonFile, everyVersionLoadsBonesSlotsAndMatrices)
{
   for(UInt version = 0; version <= 9; version++)
   {
      SCOPED_TRACE("version " + std::to_string(version));
      Skeleton s;
      ASSERT_TRUE(Load(s, SkelFx::Write(version, SkelFx::Sample())));
      ASSERT_EQ(s.bones.elms(), 3);
      const SkeletonBone &spine = s.bones[0], &neck = s.bones[1], &arm = s.bones[2];
      EXPECT_STREQ(spine.name, "Spine");
      EXPECT_STREQ(neck.name, "Neck");
      EXPECT_STREQ(arm.name, "LeftUpperArm");
      EXPECT_EQ(spine.parent, NoBone);
      EXPECT_EQ(neck.parent, 0);
      EXPECT_EQ(arm.parent, 0);
      EXPECT_EQ(spine.firstChild, 1); // stored from version 4, rebuilt by the sort before
      EXPECT_EQ(spine.childrenCount, 2);
      EXPECT_EQ(neck.flags, BONE_FLAG_SPAN);
      EXPECT_EQ(arm.pos, Vec(-0.25f, 0.75f, 0));
      EXPECT_EQ(arm.length, 0.5f);
      EXPECT_EQ(arm.width, 0.25f);
      // stored from version 5, classified before: the same triples
      EXPECT_EQ(spine.type, BONE_SPINE);
      EXPECT_EQ(neck.type, BONE_NECK);
      EXPECT_EQ(arm.type, BONE_UPPER_ARM);
      EXPECT_EQ(arm.typeIndex, -1);
      EXPECT_EQ(arm.typeSubIndex, 0);
      // Shapes and offsets are stored from version 3 on. Before that the offset stays zero and the
      // capsule is built from the bone.
      if(version >= 3)
      {
         EXPECT_EQ(spine.offset, Vec(0, 0, 0.125f));
         EXPECT_EQ(spine.shape.r, 0.25f);
         EXPECT_EQ(spine.shape.h, 1.5f);
         EXPECT_EQ(neck.shape.pos, Vec(0, 0, 0.5f)); // the default, as stored
      }
      else
      {
         EXPECT_EQ(spine.offset, Vec(0, 0, 0));
         // The arm is 0.5 long with width 0.25, so the radius is 0.125. It is a computed value,
         // hence the tolerance.
         EXPECT_NEAR(arm.shape.r, 0.125f, 1e-6f); // built: length times width
      }

      ASSERT_EQ(s.slots.elms(), 1);
      EXPECT_STREQ(s.slots[0].name, "Hat");
      EXPECT_EQ(s.slots[0].pos, Vec(0, 1.5f, 0));
      EXPECT_EQ(s.slots[0].bone, 1);
      EXPECT_EQ(s.slots[0].secondBone, version >= 7 ? 2 : 1); // one stored bone goes into both

      // Only version 9 stores matrices; older files must load with none.
      ASSERT_EQ(s.matrices.elms(), version == 9 ? 1 : 0);
      if(version == 9)
      {
         EXPECT_EQ(s.matrices[0].matrix.pos, Vec(1, 2, 3));
         // Each extra value differs from its neighbours, so a shifted read would be noticed.
         for(Int i = 0; i < 32; i++) EXPECT_EQ(s.matrices[0].extra[i], i + 1);
      }
   }
}

TEST(SkeletonFile, oldVersionsAreSortedClassifiedAndShaped)
{
   // version 0, child first: "Neck" at the end of the root "Spine"
   SkelFx::Skel fixture;
   // The spine runs from the origin to (0, 1, 0), exactly where the neck begins. The child is
   // stored first and names parent 1, an order that only the sort can put right.
   fixture.bones.resize(2);
   SkelFx::Bone &neck = fixture.bones[0], &spine = fixture.bones[1];
   neck.name = "Neck";   neck.parent = 1; neck.pos = Vec(0, 1, 0); neck.dir = Vec(0, 1, 0); neck.perp = Vec(0, 0, 1); neck.length = 0.5f;
   spine.name = "Spine"; spine.dir = Vec(0, 1, 0); spine.perp = Vec(0, 0, 1); spine.length = 1;
   SkelFx::Slot slot;
   slot.bone = 1;
   fixture.slots = {slot};
   Skeleton s;
   ASSERT_TRUE(Load(s, SkelFx::Write(0, fixture)));
   ASSERT_EQ(s.bones.elms(), 2);
   EXPECT_STREQ(s.bones[0].name, "Spine");
   EXPECT_EQ(s.bones[0].type, BONE_SPINE);
   EXPECT_EQ(s.bones[1].type, BONE_NECK);
   EXPECT_EQ(s.bones[1].parent, 0);
   // The slot was stored with bone 1, the spine's old place, and has to follow it to 0.
   EXPECT_EQ(s.slots[0].bone, 0);
   // spine: r 0.2, reaching 1 and on by the neck's overlap min(0.1, 0.25, 0.2) = 0.1
   const Capsule &a = s.bones[0].shape, &b = s.bones[1].shape;
   // Both radii are a fifth of the bone's length. The spine has no parent to reach back into, so
   // it only grows at its end: from 0 to 1.1, with the centre at 0.55.
   EXPECT_NEAR(a.r, 0.2f, 1e-6f);
   EXPECT_NEAR(a.h, 1.1f, 1e-6f);
   EXPECT_NEAR((a.pos - Vec(0, 0.55f, 0)).length(), 0, 1e-6f);
   EXPECT_EQ(a.up, Vec(0, 1, 0));
   // neck: r 0.1, 0.5 long, back into the spine by min(0.2, 0.5, 0.1) = 0.1
   EXPECT_NEAR(b.r, 0.1f, 1e-6f);
   // The neck runs from 1 - 0.1 = 0.9 to 1.5, which gives a height of 0.6 and a centre at 1.2.
   EXPECT_NEAR(b.h, 0.6f, 1e-6f);
   EXPECT_NEAR((b.pos - Vec(0, 1.2f, 0)).length(), 0, 1e-6f);
}

TEST(SkeletonFile, byteLinksAndNamesFillingTheirField)
{
   SkelFx::Skel fixture = SkelFx::Sample();
   fixture.slots[0].bone = SkelFx::None;
   // Version 6 stores one bone per slot, so this 2 is lost there and comes back only from version
   // 7 on.
   fixture.slots[0].secondBone = 2;
   // Thirty-two letters fill the name field and leave no room for an ending zero. The loader must
   // end the name itself, which costs the last letter.
   fixture.bones[2].name = std::string(32, 'A');
   Skeleton s;
   ASSERT_TRUE(Load(s, SkelFx::Write(6, fixture)));
   EXPECT_EQ(s.slots[0].bone, NoBone);       // byte 255 into both fields
   EXPECT_EQ(s.slots[0].secondBone, NoBone);
   EXPECT_EQ(std::strlen(s.bones[2].name), 31u);
   ASSERT_TRUE(Load(s, SkelFx::Write(7, fixture)));
   EXPECT_EQ(s.bones[0].parent, NoBone);     // byte 255: a root
   EXPECT_EQ(s.slots[0].bone, NoBone);
   EXPECT_EQ(s.slots[0].secondBone, 2);
   ASSERT_TRUE(Load(s, SkelFx::Write(9, fixture)));
   EXPECT_EQ(std::strlen(s.bones[2].name), 31u);
   fixture.bones[2].name = std::string(16, 'B');
   ASSERT_TRUE(Load(s, SkelFx::Write(1, fixture)));
   EXPECT_EQ(std::strlen(s.bones[2].name), 16u); // the rest of the 32-byte field is zero
   // A version 9 file with no matrices is valid.
   fixture.matrices.clear();
   ASSERT_TRUE(Load(s, SkelFx::Write(9, fixture)));
   EXPECT_EQ(s.matrices.elms(), 0);
}

TEST(SkeletonFile, badFilesFailAndLeaveTheSkeletonEmpty)
{
   Skeleton s;
   const SkelFx::Bytes good = SkelFx::Write(9, SkelFx::Sample());
   SkelFx::Bytes magic = good, v10 = good;
   magic[0] = 'X';
   // The version follows the four letters of the magic, and 10 is one more than the newest version
   // that loads.
   v10[4] = 10;
   for(const SkelFx::Bytes *bad : {&magic, &v10})
   {
      // Loaded afresh each time, so there is something for the failed load to clear.
      ASSERT_TRUE(Load(s, good));
      EXPECT_FALSE(Load(s, *bad));
      ExpectEmpty(s);
   }
   for(UInt version = 0; version <= 9; version++)
   {
      const SkelFx::Bytes whole = SkelFx::Write(version, SkelFx::Sample());
      for(size_t size = 0; size < whole.size(); size++)
      {
         SCOPED_TRACE("version " + std::to_string(version) + " cut at " + std::to_string(size));
         ASSERT_TRUE(Load(s, whole));
         // The file spans only the first bytes of the whole one, which cuts it without a copy.
         File f(whole.data(), Long(size));
         EXPECT_FALSE(s.load(f));
         ExpectEmpty(s);
      }
   }
   // a bone count the file cannot hold is refused before anything is sized
   File f;
   // Written by hand, as the claimed count of 0x7FFFFFF0 bones is followed by just twelve bytes. A
   // loader that made room first would ask for a huge block before noticing the short file.
   f.writeMemBlocks(64);
   f.put("SKEL", 4);
   f.putVarUInt(9);
   f.putVarUInt(0x7FFFFFF0);
   f.put("twelve bytes", 12);
   f.setPos(0);
   EXPECT_FALSE(s.load(f));
   ExpectEmpty(s);
}

TEST(SkeletonFile, storedHierarchiesThePassesCannotWalkFail)
{
   // The rules are that a parent comes before its children, roots come before all children, a
   // child range stays inside the list and holds only the bone's own children, and slots name
   // existing bones. With three bones, a range of 3 from bone 1 would reach index 3, one too far.
   // The late root also shortens the spine's range to 1, so that the order of the roots is the
   // only rule broken.
   const struct { const char *what; void (*spoil)(SkelFx::Skel &); } cases[] = {
      {"a child before its parent",      [](SkelFx::Skel &s) { std::swap(s.bones[0], s.bones[1]); s.bones[0].parent = 1; s.bones[1].parent = SkelFx::None; }},
      {"a parent that is the bone",      [](SkelFx::Skel &s) { s.bones[1].parent = 1; }},
      {"a root after a child",           [](SkelFx::Skel &s) { s.bones[2].parent = SkelFx::None; s.bones[0].childrenCount = 1; }},
      {"a child range past the end",     [](SkelFx::Skel &s) { s.bones[0].childrenCount = 3; }},
      {"a range holding another's bone", [](SkelFx::Skel &s) { s.bones[1].firstChild = 2; s.bones[1].childrenCount = 1; }},
      {"a slot bone past the bones",     [](SkelFx::Skel &s) { s.slots[0].bone = 3; }},
   };
   // Child ranges are stored from version 4 on. Older files are sorted when loaded, so they have
   // no stored order to refuse.
   for(const auto &c : cases)
      for(UInt version : {4u, 7u, 9u})
      {
         SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
         SkelFx::Skel fixture = SkelFx::Sample();
         c.spoil(fixture);
         Skeleton s;
         EXPECT_FALSE(Load(s, SkelFx::Write(version, fixture)));
         ExpectEmpty(s);
      }
}

TEST(Skeleton, findBoneScoresNameAndTypeTriple)
{
   Skeleton s;
   s.bones.setNum(5);
   s.bones[0] = Bone("Hand");
   s.bones[1] = Bone("hand");
   s.bones[2] = Bone("Other", BONE_HAND, -1, 2);
   s.bones[3] = Bone("");
   s.bones[4] = Bone("Tail", BONE_TAIL);
   // A matching type triple counts more than a matching name, and both together win outright. In
   // the third row the sub-index 1 spoils the triple, so the name decides, and of "Hand" and
   // "hand" the later one is returned. In the last row bone 3 matches the empty name, but bone 4
   // matches the type.
   const struct { CChar8 *name; BoneType type; Int index, sub; Int found; } cases[] = {
      {"HAND",  BONE_UNKNOWN, 0, 0, 1},   // equal names, no type: the higher index
      {"Hand",  BONE_HAND, -1, 2, 2},     // the type triple beats the name
      {"Hand",  BONE_HAND, -1, 1, 1},     // a triple off by its sub-index is no match
      {"Other", BONE_HAND, -1, 2, 2},     // both: at once
      {"Tail",  BONE_UNKNOWN, 0, 0, 4},   // type 0 matches by name only
      {"None",  BONE_UNKNOWN, 0, 0, -1},
      {nullptr, BONE_UNKNOWN, 0, 0, 3},   // null equals only the empty name
      {"",      BONE_TAIL, 0, 0, 4},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name ? c.name : "(null)");
      EXPECT_EQ(s.findBone(c.name, c.type, c.index, c.sub), c.found);
   }
}

TEST(Skeleton, sortBonesPutsParentsFirstAndDropsUnreachableBones)
{
   Skeleton s;
   s.bones.setNum(5);
   s.bones[0] = Bone("ChildA", BONE_UNKNOWN, 0, 0, 1);
   s.bones[1] = Bone("Root");
   s.bones[2] = Bone("Loop", BONE_UNKNOWN, 0, 0, 2); // its own parent: no root leads to it
   s.bones[3] = Bone("GrandChild", BONE_UNKNOWN, 0, 0, 0);
   s.bones[4] = Bone("ChildB", BONE_UNKNOWN, 0, 0, 1);
   s.slots.setNum(2);
   s.slots[0].bone = 0; s.slots[0].secondBone = 2;
   // Index 9 is past the five bones, so it must become NoBone instead of being looked up in the
   // remap.
   s.slots[1].bone = 3; s.slots[1].secondBone = 9;
   Mems<BoneID> remap;
   s.sortBones(remap);

   // Four of the five bones remain, since the one that is its own parent hangs from no root.
   ASSERT_EQ(s.bones.elms(), 4);
   // The order goes level by level, with siblings in their old order. This keeps the children of a
   // bone side by side, so a first index and a count can describe them.
   const char *const names[] = {"Root", "ChildA", "ChildB", "GrandChild"};
   const BoneID parents[] = {NoBone, 0, 0, 1};
   for(Int i = 0; i < 4; i++)
   {
      EXPECT_STREQ(s.bones[i].name, names[i]);
      EXPECT_EQ(s.bones[i].parent, parents[i]);
   }
   EXPECT_EQ(s.bones[0].firstChild, 1);
   EXPECT_EQ(s.bones[0].childrenCount, 2);
   EXPECT_EQ(s.bones[1].firstChild, 3);
   EXPECT_EQ(s.bones[1].childrenCount, 1);
   EXPECT_EQ(s.bones[3].childrenCount, 0);
   ASSERT_EQ(remap.elms(), 5);
   // Indexed by old place, holding the new one: ChildA moves from 0 to 1, Root from 1 to 0 and
   // ChildB from 4 to 2, while the dropped bone 2 maps to NoBone.
   const BoneID expected[] = {1, 0, NoBone, 3, 2};
   for(Int i = 0; i < 5; i++) EXPECT_EQ(remap[i], expected[i]);
   EXPECT_EQ(s.slots[0].bone, 1);
   EXPECT_EQ(s.slots[0].secondBone, NoBone);
   EXPECT_EQ(s.slots[1].bone, 3);
   EXPECT_EQ(s.slots[1].secondBone, NoBone);
}

TEST(Skeleton, moreThan255ChildrenStayContiguous)
{
   Skeleton s;
   s.bones.setNum(301);
   s.bones[0] = Bone("Root");
   for(Int i = 1; i < 301; i++) s.bones[i] = Bone("Leaf", BONE_UNKNOWN, 0, 0, 0);
   s.sortBones();
   ASSERT_EQ(s.bones.elms(), 301);
   EXPECT_EQ(s.bones[0].firstChild, 1);
   // The count stops at 255 although the root has 300 children. No bone is lost by this, and each
   // leaf still names its parent, so code that needs all of them must go by the parent.
   EXPECT_EQ(s.bones[0].childrenCount, 255);
   for(Int i = 1; i < 301; i++) EXPECT_EQ(s.bones[i].parent, 0);
}

TEST(Skeleton, animationBindingMapsBonesByNameAndType)
{
   Fixture::TempFolder folder;
   AnimFx::Anim anim = AnimFx::Sample();          // "Spine" (spine, sub 2) and "LeftUpperArm" (upper arm, -1)
   AnimFx::Bone wing;
   wing.name = "Wing";
   anim.bones.push_back(wing);
   AnimFx::Bone renamed;
   renamed.name = "Arm.L";
   // The fixture keeps the type index as a byte, so -1 is stored as 255.
   renamed.type = BONE_UPPER_ARM; renamed.typeIndex = Byte(-1);
   anim.bones.push_back(renamed);
   const std::string animPath = folder / "walk.anim";
   WriteFile(animPath, AnimFx::Write(9, anim));
   const std::string skelPath = folder / "body.skel";
   WriteFile(skelPath, SkelFx::Write(9, SkelFx::Sample()));

   // The temporary Str lives until the end of the statement, long enough for get to use its data.
   Skeleton *const s = static_cast<Skeleton *>(SkeletonCache.get(Str(skelPath.c_str()).data()));
   ASSERT_NE(s, nullptr);
   ASSERT_EQ(s->bones.elms(), 3);
   const AnimationBinding *const b = static_cast<const AnimationBinding *>(s->animations.get(Str(animPath.c_str()).data()));
   ASSERT_NE(b, nullptr);
   ASSERT_NE(b->animation, nullptr);
   EXPECT_TRUE(AnimationCache.contains(b->animation)); // kept by the global cache
   ASSERT_EQ(b->boneMap.elms(), 4);
   // The spine and the arm are found as bones 0 and 2. "Wing" matches nothing and gets 255, while
   // "Arm.L" has an unknown name but the arm's type triple, so two animation bones share bone 2.
   const Byte expected[] = {0, 2, 255, 2};
   for(Int i = 0; i < 4; i++) EXPECT_EQ(b->boneMap[i], expected[i]);
   EXPECT_EQ(s->animations.get(Str((folder / "missing.anim").c_str()).data()), nullptr);
   EXPECT_EQ(SkeletonCache.get(Str((folder / "missing.skel").c_str()).data()), nullptr);

   // References are given back from the inside out: the binding, then the skeleton that holds it.
   // The animation cache is emptied last because bindings refer to its animations.
   s->animations.decRef(const_cast<AnimationBinding *>(b));
   SkeletonCache.decRef(s);
   SkeletonCache.del();
   AnimationCache.del();
}
