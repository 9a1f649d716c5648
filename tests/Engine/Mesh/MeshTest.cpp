// The mesh record without a device: boxes, scale and move, level removal, parameters, draw groups,
// skeleton binding and the part copies that leave the GPU alone.
#include "MeshTestUtil.h"

#include "Animation/Skeleton.h"
#include "Game/Enum.h"
#include "Mesh/Mesh.h"
#include "Graphics/Gpu/Material.h"
#include "Misc/Text.h"

#include <cstring>

namespace meshtest {
namespace {

using MeshRecord = MeshTest;

// A part whose geometry is a box from lo to hi (two corners are enough for the bounds).
void BoxPart(MeshPart &part, const Vec &lo, const Vec &hi, Byte flags = 0)
{
   // Only vertex positions are allocated, with no edges or faces; the bounds are read from
   // positions alone, so two opposite corners describe the whole box.
   part.geometry.create(2, 0, 0, 0, 0);
   part.geometry.pos()[0] = lo;
   part.geometry.pos()[1] = hi;
   // The flags are assigned, not merged, so a caller that has already set some must pass them in
   // again, as the part copy test does.
   part.flags = flags;
}

// The second part spans 10 to 20 on each axis. If it counted, the x range would be -1 to 20 and
// the centre 9.5; an extent of {1, 2, 3} about the origin shows that it was skipped.
TEST_F(MeshRecord, SetBoxUsesLevelZeroAndSkipsNoBoundsParts)
{
   Mesh m;
   m.create(2);
   BoxPart(m.parts[0], {-1, -2, -3}, {1, 2, 3});
   BoxPart(m.parts[1], {10, 10, 10}, {20, 20, 20}, MESH_PART_NO_BOUNDS);
   ASSERT_TRUE(m.setBox());
   ExpectNear(m.ext, {1, 2, 3});
   ExpectNear(m.center, {0, 0, 0});

   // Now both parts opt out of the bounds, so there is nothing to measure. The call reports false
   // and clears the extent and both centres; refCenter gets a non-zero value first so that the
   // clearing is visible.
   m.parts[0].flags = MESH_PART_NO_BOUNDS;
   m.refCenter = {5, 5, 5};
   EXPECT_FALSE(m.setBox());
   ExpectNear(m.ext, {0, 0, 0});
   ExpectNear(m.center, {0, 0, 0});
   ExpectNear(m.refCenter, {0, 0, 0});
}

// Distances are stored squared, so they grow by the square of the scale. With -2 on x the factor
// is 4, which takes 1, 2 and 3 to 4, 8 and 12. The extent is a half size and takes the scale's
// absolute value, while positions keep the sign: the corner at x = -1 lands on x = 2.
TEST_F(MeshRecord, ScaleMoveScalesDistancesAndKeepsHalfSizePositive)
{
   Mesh m;
   m.create(1);
   BoxPart(m.parts[0], {-1, -1, -1}, {1, 1, 1});
   m.lods.setNum(2);
   m.dist2 = 1; m.lods[0].dist2 = 2; m.lods[1].dist2 = 3;
   ASSERT_TRUE(m.setBox());
   m.scaleMove({-2, 1, 1}, {0, 0, 0});
   EXPECT_FLOAT_EQ(m.dist2, 4);
   EXPECT_FLOAT_EQ(m.lods[0].dist2, 8);
   EXPECT_FLOAT_EQ(m.lods[1].dist2, 12);
   ExpectNear(m.ext, {2, 1, 1});
   ExpectNear(m.parts[0].geometry.pos()[0], {2, -1, -1});

   // A mesh without parts still has its stored box transformed directly: the extent is multiplied
   // per axis, and the move goes to both the centre and refCenter but not to the extent.
   Mesh n;
   n.ext = {1, 1, 1};
   n.scaleMove({2, 3, 1}, {1, 0, 0});
   ExpectNear(n.ext, {2, 3, 1});
   ExpectNear(n.center, {1, 0, 0});
   ExpectNear(n.refCenter, {1, 0, 0});
}

// Level 0 is held by the mesh itself, and level n above it by lods[n - 1]. Removing a level
// therefore either promotes lods[0] into the mesh or erases an entry of lods.
TEST_F(MeshRecord, RemoveLod)
{
   // Levels 0, 1 and 2 get 1, 2 and 3 parts and squared distances 1, 2 and 3, so either number
   // tells which level ended up in a slot.
   auto threeLevels = [](Mesh &m) {
      m.create(1);
      m.dist2 = 1;
      m.lods.setNum(2);
      m.lods[0].dist2 = 2; m.lods[0].parts.setNum(2);
      m.lods[1].dist2 = 3; m.lods[1].parts.setNum(3);
   };
   {
      // Level 1 moves into the mesh with both its distance and its parts, and level 2 slides down
      // to lods[0].
      Mesh m; threeLevels(m);
      m.removeLod(0);
      ASSERT_EQ(m.lodCount(), 2);
      EXPECT_FLOAT_EQ(m.dist2, 2);
      EXPECT_EQ(m.parts.elms(), 2);
      EXPECT_FLOAT_EQ(m.lods[0].dist2, 3);
      EXPECT_EQ(m.lods[0].parts.elms(), 3);
   }
   {
      // Removing a level in the middle leaves the mesh's own level alone; lods[0] now holds what
      // was level 2.
      Mesh m; threeLevels(m);
      m.removeLod(1);
      ASSERT_EQ(m.lodCount(), 2);
      EXPECT_FLOAT_EQ(m.dist2, 1);
      EXPECT_FLOAT_EQ(m.lods[0].dist2, 3);
   }
   {
      // Indices past the end or below zero change nothing: two levels remain, and level 0 keeps
      // its single part.
      Mesh m; threeLevels(m);
      m.lods.removeLast();
      m.removeLod(5);
      m.removeLod(-1);
      EXPECT_EQ(m.lodCount(), 2);
      EXPECT_EQ(m.parts.elms(), 1);
   }
   {
      // The last remaining level can't disappear, because the mesh itself is that level. The count
      // stays 1 while the parts, the distance and the box are emptied.
      Mesh m; m.create(3); m.dist2 = 7; m.ext = {1, 1, 1};
      m.removeLod(0);
      EXPECT_EQ(m.lodCount(), 1);
      EXPECT_EQ(m.parts.elms(), 0);
      EXPECT_FLOAT_EQ(m.dist2, 0);
      ExpectNear(m.ext, {0, 0, 0});
   }
}

TEST_F(MeshRecord, CopyParamsCopiesTablesAndIgnoresItself)
{
   Mesh a;
   a.ext = {1, 2, 3}; a.center = {4, 5, 6}; a.refCenter = {7, 8, 9};
   // One entry and four bytes of names: the three letters of "red" and the terminating zero, which
   // the copy of 4 bytes includes.
   a.variationTable.alloc(1, 4);
   a.variationTable.entries()[0].id = 77;
   std::memcpy(a.variationTable.names(), "red", 4);
   // A self-copy must leave the table intact; releasing the destination before reading the source
   // would lose the entry and its name.
   a.copyParams(a);
   EXPECT_EQ(a.variationTable.elms(), 1);
   EXPECT_STREQ(a.variationTable.name(0), "red");

   Mesh b;
   b.create(2);
   // Parameters cover the box, refCenter and the variation table but not the parts, so b keeps the
   // two it was created with.
   b.copyParams(a);
   EXPECT_EQ(b.parts.elms(), 2);
   ExpectNear(b.refCenter, {7, 8, 9});
   ASSERT_EQ(b.variationTable.elms(), 1);
   EXPECT_EQ(b.variationTable.entries()[0].id, 77u);
   EXPECT_STREQ(b.variationTable.name(0), "red");
   EXPECT_EQ(b.variationTable.namesSize(), 4);
}

// A part's mask becomes the single bit numbered by the position of its group in the enum, found by
// id. A 32-bit mask has room for positions 0 to 31 only, hence an enum of 33 elements.
TEST_F(MeshRecord, DrawGroupsByIdIndex)
{
   Enum groups;
   {
      Mems<Enum::Elm> elms;
      elms.setNum(33);
      for(Int i = 0; i < 33; i++) {
         elms[i] = Enum::Elm{};
         elms[i].name[0] = Char8('A' + i % 26);
         elms[i].name[1] = Char8('a' + i / 26);
         elms[i].id.setWord(3, UInt(1000 - i * 7));  // ids in the opposite order to the elements
      }
      groups.create("groups", elms);
   }
   Mesh m;
   m.create(3);
   // Id 783 is element 31 and gives the top bit, 0x80000000. Id 776 is element 32, which has no
   // bit, and id 0 matches no element; both of those parts keep their old mask of 4. On the
   // further level, id 1000 is element 0 and gives 1.
   m.parts[0].drawGroupId = 1000 - 31 * 7; m.parts[0].drawMask = 4;
   m.parts[1].drawGroupId = 1000 - 32 * 7; m.parts[1].drawMask = 4;
   m.parts[2].drawGroupId = 0;             m.parts[2].drawMask = 4;
   m.lods.setNum(1);
   m.lods[0].parts.setNum(1);
   m.lods[0].parts[0].drawGroupId = 1000;
   m.setDrawGroups(&groups);
   EXPECT_EQ(m.drawGroupEnum, &groups);
   EXPECT_EQ(m.parts[0].drawMask, 0x80000000u);
   EXPECT_EQ(m.parts[1].drawMask, 4u);
   EXPECT_EQ(m.parts[2].drawMask, 4u);
   EXPECT_EQ(m.lods[0].parts[0].drawMask, 1u);
   // The mesh holds a pointer to the enum, not a copy, and del clears it. The enum has to outlive
   // its use by the mesh.
   m.del();
   EXPECT_EQ(m.drawGroupEnum, nullptr);
}

SkeletonBone Bone(CChar8 *name, BoneID parent)
{
   SkeletonBone b;
   std::strncpy(b.name, name, sizeof(b.name) - 1);
   b.parent = parent;
   return b;
}

// Vertices store a bone's index plus one, and 0 means no bone. The bone map remembers the names
// those numbers were made for, which lets setSkeleton translate them by name to another skeleton.
TEST_F(MeshRecord, SetSkeletonRemapsMissingBonesToEarlierParents)
{
   Skeleton first;
   first.bones.setNum(3);
   first.bones[0] = Bone("Root", NoBone);
   first.bones[1] = Bone("Arm", 0);
   first.bones[2] = Bone("Hand", 1);

   Mesh m;
   m.create(1);
   MeshGeometry &g = m.parts[0].geometry;
   g.create(3, 0, 0, 0, VERTEX_BONES | VERTEX_WEIGHTS);
   for(Int v = 0; v < 3; v++) {
      // Vertex v is bound to bone v alone at full weight, so after each change one number per
      // vertex shows where that bone went.
      g.bones()[v]   = VecUS4{{UShort(v + 1), 0, 0, 0}};
      g.weights()[v] = VecB4{{255, 0, 0, 0}};
   }
   m.boneMap.create(first);

   // Names are matched without regard to case. Same names in the same order count as equal, so
   // neither the vertices nor the spelling kept in the map change.
   Skeleton sameCase;
   sameCase.bones.setNum(3);
   sameCase.bones[0] = Bone("ROOT", NoBone);
   sameCase.bones[1] = Bone("arm", 0);
   sameCase.bones[2] = Bone("hAND", 1);
   m.setSkeleton(&sameCase);
   EXPECT_EQ(m.skeleton, &sameCase);
   for(Int v = 0; v < 3; v++) EXPECT_EQ(g.bones()[v].c[0], v + 1);
   EXPECT_STREQ(m.boneMap.name(0), "Root") << "an equal skeleton leaves the map alone";

   // "Arm" is gone: its vertex takes its parent Root's new index; Hand moves to index 0.
   Skeleton lacking;
   lacking.bones.setNum(2);
   lacking.bones[0] = Bone("Hand", NoBone);
   lacking.bones[1] = Bone("Root", NoBone);
   m.setSkeleton(&lacking);
   // Root now has index 1 and is stored as 2, which the vertex of the missing Arm takes too; Hand
   // has index 0 and is stored as 1.
   EXPECT_EQ(g.bones()[0].c[0], 2);
   EXPECT_EQ(g.bones()[1].c[0], 2);
   EXPECT_EQ(g.bones()[2].c[0], 1);
   ASSERT_EQ(m.boneMap.elms(), 2);
   EXPECT_STREQ(m.boneMap.name(0), "Hand");

   // Without an earlier parent a missing bone ends as no bone.
   Skeleton other;
   other.bones.setNum(1);
   other.bones[0] = Bone("Tail", NoBone);
   m.setSkeleton(&other);
   for(Int v = 0; v < 3; v++) EXPECT_EQ(g.bones()[v].c[0], 0);
}

TEST_F(MeshRecord, PartCopyWithoutShadersAndDel)
{
   MeshPart src;
   src.setName("a part name longer than thirty-one characters");
   src.flags = MESH_PART_MODE2 | 0x40;
   src.drawMask = 8; src.drawGroupId = 5;
   // These pointers are only compared and never followed, so any non-null address will do to show
   // whether shaders were carried over.
   src.variation.shaders[9] = reinterpret_cast<Shader *>(&src);
   src.variation.slot = 3;
   src.variations.setNum(2);
   src.variations[1].lazyId.setWord(0, 9);
   src.variations[1].lazyFolder = "Meshes";
   src.variations[1].shaders[0] = reinterpret_cast<Shader *>(&src);
   BoxPart(src, {0, 0, 0}, {1, 1, 1}, src.flags);

   MeshPart dst;
   // With false the shader pointers are left out: each variation of the copy, the single one and
   // those in the list, starts with null shaders, slot -1 and the default material. Ids and
   // folders still come across.
   dst.copyProperties(src, false);
   EXPECT_EQ(std::strlen(dst.name), 31u);
   EXPECT_EQ(dst.flags, src.flags);
   EXPECT_EQ(dst.shaderMode(), 2);
   EXPECT_EQ(dst.drawMask, 8u);
   EXPECT_EQ(dst.geometry.vtxs(), 0) << "geometry is not a property";
   ASSERT_EQ(dst.variations.elms(), 2);
   EXPECT_EQ(dst.variations[1].lazyId.word(0), 9u);
   EXPECT_TRUE(Equal(dst.variations[1].lazyFolder, Str("Meshes")));
   for(const MeshPart::Variation *v : {&dst.variation, &dst.variations[0], &dst.variations[1]}) {
      EXPECT_EQ(v->slot, -1);
      EXPECT_EQ(v->drawMaterial, &MaterialDefault);
      for(Shader *s : v->shaders) EXPECT_EQ(s, nullptr);
   }

   MeshPart full;
   // A full copy brings the geometry and shader pointers as well, yet the slot is reset to -1
   // although the source has 3.
   full.copy(src);
   EXPECT_EQ(full.variation.shaders[9], src.variation.shaders[9]) << "a copy keeps the shaders";
   EXPECT_EQ(full.variation.slot, -1);
   ASSERT_EQ(full.geometry.vtxs(), 2);
   ExpectNear(full.geometry.pos()[1], {1, 1, 1});
   full.copy(full);
   EXPECT_EQ(full.geometry.vtxs(), 2);

   // After del the part is back at its defaults, and the default draw mask is 1, not 0.
   full.del();
   EXPECT_EQ(full.name[0], 0);
   EXPECT_EQ(full.flags, 0);
   EXPECT_EQ(full.drawMask, 1u);
   EXPECT_EQ(full.variations.elms(), 0);
   EXPECT_EQ(full.geometry.vtxs(), 0);
   EXPECT_EQ(full.variation.drawMaterial, &MaterialDefault);
}

// The box over a level is the union of its parts' boxes: x starts at -2 and y ends at 3 because of
// the second part, while x and z end at 1 because of the first. Without parts the call returns
// false and zeroes the box.
TEST_F(MeshRecord, LodCopyAndBoundingBoxOverParts)
{
   MeshLod a;
   a.dist2 = 9;
   a.parts.setNum(2);
   BoxPart(a.parts[0], {0, 0, 0}, {1, 1, 1});
   BoxPart(a.parts[1], {-2, 0, 0}, {0, 3, 0});
   MeshLod b;
   b.copy(a);
   EXPECT_FLOAT_EQ(b.dist2, 9);
   Box box;
   ASSERT_TRUE(b.boundingBox(box));
   ExpectNear(box.min, {-2, 0, 0});
   ExpectNear(box.max, {1, 3, 1});
   b.del();
   EXPECT_FALSE(b.boundingBox(box));
   ExpectNear(box.max, {0, 0, 0});
   a.del();
}

} // namespace
} // namespace meshtest
