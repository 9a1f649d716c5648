/*
 * Exercises BoneMap from both of its sources: a Skeleton passed to create, and bytes that
 * BoneMapFx::Write lays out in one of three layouts. Read picks the loader for a layout, Saved
 * turns a map back into bytes, and ExpectEmpty checks what a failed load or a zero count leaves.
 * The tests of damaged, cut and oversized input first load a good map into the same object, so an
 * empty result proves that old content was dropped. The last test runs the whole binding in its
 * required order: setRemap while the map still holds the old bones, then create.
 */
#include "Animation/BoneMap.h"

#include "BoneMapFixtures.h"
#include "File/File.h"
#include "Memory/Memt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = BoneMapFx::Bytes;

SkeletonBone Bone(CChar8 *name, BoneType type = BONE_UNKNOWN, Int typeIndex = 0, Int typeSub = 0, BoneID parent = NoBone)
{
   SkeletonBone b;
   // strncpy pads a short name with zeros up to the count, which is what ends the names used here.
   // The last byte of the field is left as the constructor made it.
   std::strncpy(b.name, name, sizeof(b.name) - 1);
   b.type = type;
   b.typeIndex = SByte(typeIndex);
   b.typeSubIndex = Byte(typeSub);
   b.parent = parent;
   return b;
}

// Stores the bones as given, without sorting, so each parent must already be an index into this
// same list.
void SetBones(Skeleton &s, const std::vector<SkeletonBone> &bones)
{
   s.bones.setNum(Int(bones.size()));
   for(Int i = 0; i < s.bones.elms(); i++) s.bones[i] = bones[size_t(i)];
}

// Root, Spine on Root, Head on Spine, LeftArm on Spine: all typed.
void Body(Skeleton &s)
{
   SetBones(s, {Bone("Root", BONE_SPINE), Bone("Spine", BONE_SPINE, 0, 1, 0), Bone("Head", BONE_HEAD, 0, 0, 1), Bone("LeftArm", BONE_UPPER_ARM, -1, 0, 1)});
}

// The bytes are often a temporary that is gone after the call. Tests that look at names afterwards
// therefore rely on the map keeping its own copy of them.
Bool Read(BoneMap &m, BoneMapFx::Layout layout, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   switch(layout)
   {
      case BoneMapFx::CURRENT: return m.load(f);
      case BoneMapFx::FIELDS:  return m.loadFields(f);
      case BoneMapFx::OLD:     return m.loadOld(f);
   }
   // Reached only by a value outside the three cases above.
   return false;
}

Bytes Saved(const BoneMap &m)
{
   File f;
   f.writeMemBlocks(256);
   EXPECT_TRUE(m.save(f));
   Bytes b(size_t(f.size()));
   // Saving leaves the position behind the last byte, so without this step the read would start at
   // the end and find nothing.
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

// The entries pointer must be null as well, not just the counts zero.
void ExpectEmpty(const BoneMap &m)
{
   EXPECT_EQ(m.elms(), 0);
   EXPECT_EQ(m.entries(), nullptr);
   EXPECT_EQ(m.namesSize(), 0);
}

// Loops over this list run a check once per layout. A new layout needs a place here and in Read,
// and also in LayoutName, whose last branch would otherwise call it "old".
constexpr BoneMapFx::Layout Layouts[] = {BoneMapFx::CURRENT, BoneMapFx::FIELDS, BoneMapFx::OLD};

std::string LayoutName(BoneMapFx::Layout l) { return l == BoneMapFx::CURRENT ? "current" : l == BoneMapFx::FIELDS ? "fields" : "old"; }

} // namespace

TEST(BoneMap, createdFromASkeletonCopiesTheBonesAndPacksTheNames)
{
   Skeleton s;
   SetBones(s, {Bone("Root", BONE_SPINE), Bone("Spine", BONE_SPINE, 2, 1, 0)});
   BoneMap m;
   m.create(s);
   ASSERT_EQ(m.elms(), 2);
   EXPECT_EQ(m.namesSize(), 11); // "Root\0Spine\0"
   const BoneMapEntry &spine = m.entries()[1];
   EXPECT_EQ(spine.type, BONE_SPINE);
   EXPECT_EQ(spine.typeIndex, 2);
   EXPECT_EQ(spine.typeSubIndex, 1);
   EXPECT_EQ(spine.parent, 0);
   // "Root" takes four letters and its zero, so "Spine" starts at byte 5.
   EXPECT_EQ(spine.nameOffset, 5);
   EXPECT_EQ(m.entries()[0].parent, NoBone);
   EXPECT_STREQ(m.name(0), "Root");
   EXPECT_STREQ(m.name(1), "Spine");
   EXPECT_TRUE(m.valid());

   // Creating from a skeleton without bones must also drop the two entries that the map already
   // holds.
   Skeleton none;
   m.create(none);
   ExpectEmpty(m);
}

TEST(BoneMap, sameComparesTypesParentsAndNamesWithoutLetterCase)
{
   // Each row changes one thing, so a failing row names the comparison that broke. "Heads" only
   // adds a letter to "Head", which a comparison of the common prefix would miss. Bone 3 moves
   // from parent 1 to parent 0, which is still a valid parent but a different one.
   const struct { const char *change; std::function<void(Skeleton &)> apply; Bool same; } cases[] = {
      {"nothing",            [](Skeleton &) {},                                              true},
      {"name letter case",   [](Skeleton &s) { std::strcpy(s.bones[2].name, "hEAD"); },       true},
      {"name",               [](Skeleton &s) { std::strcpy(s.bones[2].name, "Heads"); },      false},
      {"type sub-index",     [](Skeleton &s) { s.bones[1].typeSubIndex = 2; },                false},
      {"type index",         [](Skeleton &s) { s.bones[3].typeIndex = 1; },                   false},
      {"type",               [](Skeleton &s) { s.bones[0].type = BONE_HEAD; },                false},
      {"parent",             [](Skeleton &s) { s.bones[3].parent = 0; },                      false},
      {"one bone more",      [](Skeleton &s) { s.bones.New() = Bone("Tail", BONE_TAIL, 0, 0, 0); }, false},
      {"one bone fewer",     [](Skeleton &s) { s.bones.removeLast(); },                       false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.change);
      Skeleton s;
      Body(s);
      BoneMap m;
      m.create(s);
      // The change comes after create, so the map still describes the untouched skeleton.
      c.apply(s);
      EXPECT_EQ(m.same(s), c.same);
   }
}

TEST(BoneMap, setRemapFindsEachEntryOrFallsBackToAnEarlierParent)
{
   Skeleton s;
   SetBones(s, {Bone("Hips", BONE_SPINE), Bone("Chest", BONE_SPINE, 0, 1, 0), Bone("Skull", BONE_HEAD, 0, 0, 1), Bone("Cape")});
   BoneMapFx::Map fx;
   // An entry is type, type index, type sub-index, parent and name. The fallback takes the
   // parent's result, not the parent's own index: entry 2 falls back to entry 1 and gets 1, then
   // entry 3 with parent 2 also gets 1. That works only for a parent already handled, so entry 4,
   // whose parent is 5, gets NoBone.
   fx.entries = {
      {0, 0, 0, BoneMapFx::None, "cape"},   // by name, letter case ignored: 3
      {1, 0, 1, 0, "Torso"},                // by type triple: Chest, 1
      {0, 0, 0, 1, "Ribbon"},               // nothing matches, parent 1 comes earlier: 1
      {0, 0, 0, 2, "Tassel"},               // nothing matches, parent 2 maps to 1: 1
      {0, 0, 0, 5, "Loose"},                // nothing matches, parent later: none
      {0, 0, 0, BoneMapFx::None, "Lost"},   // nothing matches, no parent: none
      {12, 0, 0, 4, "Skull"},               // name and type: 2
   };
   BoneMap m;
   ASSERT_TRUE(Read(m, BoneMapFx::CURRENT, BoneMapFx::Write(BoneMapFx::CURRENT, fx)));
   Memt<BoneID, 256> remap;
   remap.add(99); // a list that held something before
   m.setRemap(s, remap);
   const std::vector<BoneID> expected = {3, 1, 1, 1, NoBone, NoBone, 2};
   // Exactly seven ids are expected, so the 99 must be replaced and not kept in front of the
   // results.
   EXPECT_EQ(std::vector<BoneID>(remap.data(), remap.data() + remap.elms()), expected);
   // Seven ids fit well within the 256 of the Memt, so the remap should not need heap memory.
   EXPECT_FALSE(remap.onHeap());
}

TEST(BoneMap, everyLayoutReadsTheSampleMap)
{
   for(const BoneMapFx::Layout layout : Layouts)
   {
      SCOPED_TRACE(LayoutName(layout));
      BoneMap m;
      ASSERT_TRUE(Read(m, layout, BoneMapFx::Write(layout, BoneMapFx::Sample())));
      ASSERT_EQ(m.elms(), 3);
      // The sum is 5 + 6 + 5, each name counted with its zero.
      EXPECT_EQ(m.namesSize(), 16); // "Root\0Spine\0Head\0"
      const CChar8 *names[] = {"Root", "Spine", "Head"};
      const BoneID parents[] = {NoBone, 0, 1};
      const Bool typed = layout != BoneMapFx::OLD; // the old layout stores no types
      const Byte types[] = {BONE_SPINE, BONE_SPINE, BONE_HEAD}, subs[] = {0, 1, 0};
      for(Int i = 0; i < 3; i++)
      {
         const BoneMapEntry &e = m.entries()[i];
         EXPECT_STREQ(m.name(i), names[i]);
         EXPECT_EQ(e.parent, parents[i]);
         EXPECT_EQ(e.type, typed ? types[i] : 0);
         EXPECT_EQ(e.typeSubIndex, typed ? subs[i] : 0);
         EXPECT_EQ(e.typeIndex, 0);
         EXPECT_EQ(e.reserved, 0);
      }
   }
}

TEST(BoneMap, aCountOfZeroGivesAnEmptyMapInEveryLayout)
{
   for(const BoneMapFx::Layout layout : Layouts)
   {
      SCOPED_TRACE(LayoutName(layout));
      Bytes bytes = BoneMapFx::Write(layout, BoneMapFx::Map{});
      // The old layout stores its count in four bytes. The other two use a variable-length number,
      // in which 0 takes one byte.
      EXPECT_EQ(bytes.size(), layout == BoneMapFx::OLD ? 4u : 1u); // the count alone
      bytes.push_back(0x5A); // what the owner stores next stays unread
      File f(bytes.data(), Long(bytes.size()));
      BoneMap m;
      ASSERT_TRUE(Read(m, BoneMapFx::CURRENT, BoneMapFx::Write(BoneMapFx::CURRENT, BoneMapFx::Sample())));
      // The loaders are called directly instead of through Read because f has to outlive the load:
      // the getByte below shows that reading stopped right after the count.
      ASSERT_TRUE(layout == BoneMapFx::CURRENT ? m.load(f) : layout == BoneMapFx::FIELDS ? m.loadFields(f) : m.loadOld(f));
      ExpectEmpty(m);
      EXPECT_EQ(f.getByte(), 0x5A);
   }
}

TEST(BoneMap, theCurrentLayoutWrittenAndReadBackIsByteIdentical)
{
   Skeleton s;
   Body(s);
   BoneMap m;
   m.create(s);
   const Bytes saved = Saved(m);
   BoneMapFx::Map fx;
   // These are the bones of Body as entries, with the numeric values of their types. The -1 of
   // LeftArm checks that a negative type index survives storing.
   fx.entries = {{1, 0, 0, BoneMapFx::None, "Root"}, {1, 0, 1, 0, "Spine"}, {12, 0, 0, 1, "Head"}, {3, -1, 0, 1, "LeftArm"}};
   EXPECT_EQ(saved, BoneMapFx::Write(BoneMapFx::CURRENT, fx)); // the stored form, field by field

   BoneMap back;
   ASSERT_TRUE(Read(back, BoneMapFx::CURRENT, saved));
   EXPECT_EQ(Saved(back), saved);
   EXPECT_TRUE(back.same(s));

   const BoneMap copy(back);
   // A copy must have its own entries, since two maps sharing one block would depend on each
   // other's lifetime.
   EXPECT_NE(copy.entries(), back.entries());
   EXPECT_EQ(Saved(copy), saved);
   BoneMap empty;
   // An empty map is stored as its zero count alone, with no size for the names area after it.
   EXPECT_EQ(Saved(empty), Bytes{0});

   // A stored area may hold more than the packed names: written back and copied whole, so every
   // offset still finds its name.
   BoneMapFx::Map padded = BoneMapFx::Sample();
   // The sample's names fill 16 bytes. With an area of 24, offset 20 lies in the unused tail, so
   // entry 0 reads as an empty name. Saving or copying only the packed 16 bytes would leave that
   // offset outside the area.
   padded.namesSize = 24;
   padded.entries[0].offset = 20;
   const Bytes stored = BoneMapFx::Write(BoneMapFx::CURRENT, padded);
   ASSERT_TRUE(Read(back, BoneMapFx::CURRENT, stored));
   EXPECT_STREQ(back.name(0), "");
   EXPECT_EQ(Saved(back), stored);
   EXPECT_EQ(Saved(BoneMap(back)), stored);
}

TEST(BoneMap, aDamagedMapFailsAndIsEmptied)
{
   using Fx = BoneMapFx::Map;
   // The sample's area has 16 bytes, so 15 is the last valid offset and 16 the first bad one. A
   // size of 15 cuts off the zero that ends "Head". The old layout has wider offsets: 65536 cut
   // down to 16 bits would become 0 and look valid, so the check has to see the full value.
   const struct { const char *damage; std::function<void(Fx &)> apply; Bool old; } cases[] = {
      {"an offset past the names area",       [](Fx &m) { m.entries[1].offset = 16; },           false},
      {"an offset far past the names area",   [](Fx &m) { m.entries[2].offset = 0xFFFF; },       false},
      {"no final zero",                       [](Fx &m) { m.namesSize = 15; },                   false},
      {"an empty names area",                 [](Fx &m) { m.namesSize = 0; },                    false},
      {"an old offset of 65536",              [](Fx &m) { m.entries[0].offset = 65536; },        true},
      {"an old offset of 2^32 - 1",           [](Fx &m) { m.entries[0].offset = 0xFFFFFFFFu; },  true},
   };
   for(const auto &c : cases)
      for(const BoneMapFx::Layout layout : Layouts)
      {
         if(c.old && layout != BoneMapFx::OLD) continue;
         SCOPED_TRACE(std::string(c.damage) + ", " + LayoutName(layout));
         Fx fx = BoneMapFx::Sample();
         c.apply(fx);
         BoneMap m;
         ASSERT_TRUE(Read(m, layout, BoneMapFx::Write(layout, BoneMapFx::Sample())));
         EXPECT_FALSE(Read(m, layout, BoneMapFx::Write(layout, fx)));
         ExpectEmpty(m);
      }
}

TEST(BoneMap, aMapCutShortAnywhereFails)
{
   for(const BoneMapFx::Layout layout : Layouts)
   {
      const Bytes whole = BoneMapFx::Write(layout, BoneMapFx::Sample());
      // The cuts run from no bytes at all to all but the last one, so every field boundary and
      // every position inside a field is covered.
      for(size_t n = 0; n < whole.size(); n++)
      {
         SCOPED_TRACE(LayoutName(layout) + " cut to " + std::to_string(n));
         BoneMap m;
         ASSERT_TRUE(Read(m, layout, whole));
         EXPECT_FALSE(Read(m, layout, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n))));
         ExpectEmpty(m);
      }
   }
}

TEST(BoneMap, countsBeyondTheBytesLeftFailBeforeAnythingIsSized)
{
   // Variable-length numbers carry seven bits per byte, lowest first: four bytes of 0xFF give 28
   // set bits and 0x0F the top four, which makes 2^32 - 1. In the same way 0x08 after four bytes
   // of 0x80 is 8 << 28, or 2^31. The old layout's counts are plain four-byte numbers, lowest byte
   // first.
   const struct { BoneMapFx::Layout layout; Bytes bytes; } cases[] = {
      {BoneMapFx::CURRENT, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0}},             // 2^32 - 1 entries
      {BoneMapFx::CURRENT, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, // a names area of 2^32 - 1
      {BoneMapFx::FIELDS,  {0x80, 0x80, 0x80, 0x80, 0x08, 0x01, 0}},             // 2^31 entries
      {BoneMapFx::OLD,     {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0}}, // 2^31 - 1 entries
      {BoneMapFx::OLD,     {1, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 0xFF, 0, 0, 0, 0, 0}}, // a names area of 2^31
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(LayoutName(c.layout));
      BoneMap m;
      ASSERT_TRUE(Read(m, c.layout, BoneMapFx::Write(c.layout, BoneMapFx::Sample())));
      EXPECT_FALSE(Read(m, c.layout, c.bytes));
      ExpectEmpty(m);
   }
}

// The binding the mesh and the cloth perform: an old map without types, vertex bones that index
// it, and a skeleton whose bones are typed and ordered differently.
TEST(BoneMap, bindingAnOldMapRemapsTheVerticesAndTakesTheSkeletonsTypes)
{
   BoneMapFx::Map fx;
   fx.entries = {{0, 0, 0, BoneMapFx::None, "Root"}, {0, 0, 0, 0, "Head"}, {0, 0, 0, 1, "Hat"}};
   BoneMap m;
   ASSERT_TRUE(Read(m, BoneMapFx::OLD, BoneMapFx::Write(BoneMapFx::OLD, fx)));
   EXPECT_EQ(m.entries()[0].parent, NoBone);
   EXPECT_EQ(m.entries()[0].type, BONE_UNKNOWN);

   Skeleton s;
   SetBones(s, {Bone("Root", BONE_SPINE), Bone("Neck", BONE_NECK, 0, 0, 0), Bone("Head", BONE_HEAD, 0, 0, 1)});
   std::vector<BoneID> vertexBones = {0, 1, 2, 2, 1, 0};

   // The map differs from the skeleton in names and types, so binding is really needed here.
   ASSERT_FALSE(m.same(s));
   Memt<BoneID, 256> remap;
   // The remap must be made before create, which replaces the old names and parents that the
   // matching needs.
   m.setRemap(s, remap);
   // Each vertex bone is an index into the old map, so it must be below the number of remap
   // entries. Head goes from 1 to 2, and Hat, found nowhere, takes the result of its parent Head,
   // also 2.
   for(BoneID &b : vertexBones) b = *CMemPtr<BoneID>(remap)[b];
   m.create(s);

   EXPECT_EQ(vertexBones, (std::vector<BoneID>{0, 2, 2, 2, 2, 0})); // Hat is gone: it follows Head
   ASSERT_EQ(m.elms(), 3);
   EXPECT_TRUE(m.same(s));
   EXPECT_EQ(m.entries()[1].type, BONE_NECK);
   EXPECT_EQ(m.entries()[2].type, BONE_HEAD);
   EXPECT_STREQ(m.name(1), "Neck");
}
