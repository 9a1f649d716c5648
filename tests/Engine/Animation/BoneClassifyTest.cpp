/*
 * Builds small skeletons from lists of Spec and checks what Skeleton derives from them: bone
 * types, the indices that tell sides and chain steps apart, and the capsule around each bone.
 * Build copies the specs and sorts the bones, after which a test calls classifyBones or
 * buildBoneShapes and reads the results. The capsule tests set types, lengths and flags by hand,
 * so they do not depend on the classification.
 */
#include "Animation/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace TG;

namespace {

// The name is a borrowed pointer and must stay valid until Build has copied it; parent is an index
// into the same list of specs.
struct Spec {
   const char *name;
   Int         parent;                     // -1 for a root
   Vec         pos, dir, perp;
};

// Bones given parents first; the sort fills the child ranges the passes walk.
void Build(Skeleton &s, const std::vector<Spec> &specs)
{
   s.bones.setNum(Int(specs.size()));
   for(Int i = 0; i < s.bones.elms(); i++)
   {
      const Spec &sp = specs[size_t(i)];
      SkeletonBone &b = s.bones[i];
      std::strncpy(b.name, sp.name, sizeof(b.name) - 1);
      b.parent = sp.parent < 0 ? NoBone : BoneID(sp.parent);
      b.pos = sp.pos;
      b.dir = sp.dir;
      b.perp = sp.perp;
   }
   s.sortBones();
   // Sorting must not lose bones. A failed ASSERT leaves only this function, and the calling test
   // goes on.
   ASSERT_EQ(s.bones.elms(), Int(specs.size()));
}

// Looks a bone up by name, because after the sort its index need not be its place in the specs.
Int Find(const Skeleton &s, const char *name) { return s.findBone(name); }

const Vec Up(0, 1, 0), Front(0, 0, 1), Right(1, 0, 0), Left(-1, 0, 0);

} // namespace

// A capital can open a word right after a lowercase letter, so Arm is found in LeftUpperArm2, and
// the digit behind it does not extend the word. An empty or null word is never found, and neither
// is anything in a null name.
TEST(BoneClassify, containsWordNeedsAWordBoundary)
{
   const struct { const char *name, *word; Bool found; } cases[] = {
      {"LeftUpperArm2", "UpperArm", true},
      {"LeftUpperArm2", "Arm", true},
      {"Armor", "Arm", false},          // a lowercase letter follows
      {"Harm", "Arm", false},           // a lowercase start after a letter
      {"L_ARM", "Arm", true},           // all capitals after a non-letter
      {"LARM", "Arm", false},           // all capitals after a capital
      {"ARMS", "Arm", false},           // all capitals before a capital
      {"armL", "Arm", true},            // at the start any case goes
      {"LeftArM", "Arm", false},        // a capital where the word has a lowercase letter
      {"Left Arm", "", false},
      {"Arm", "Arm", true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.name) + " / " + c.word);
      EXPECT_EQ(containsWord(c.name, c.word), c.found);
   }
   EXPECT_FALSE(containsWord(nullptr, "Arm"));
   EXPECT_FALSE(containsWord("Arm", nullptr));
}

TEST(BoneClassify, typesFromNamesAndTheHierarchy)
{
   // Several names hold more than one known word, so the precedence matters: HandThumb1 is a
   // finger and not a hand, and LegPalm is a foot although Palm alone is a hand.
   const struct { const char *name; BoneType type; } cases[] = {
      {"LeftUpperArm", BONE_UPPER_ARM}, {"L_ForeArm", BONE_FOREARM}, {"Bip01 L Hand", BONE_HAND},
      {"HandThumb1", BONE_FINGER}, {"PonyTail", BONE_UNKNOWN}, {"Tail1", BONE_TAIL}, {"footl0", BONE_TOE},
      {"FootL1", BONE_FOOT}, {"Wings", BONE_WING}, {"RibCage", BONE_SPINE}, {"LegPalm", BONE_FOOT},
      {"Palm", BONE_HAND}, {"EyeLid", BONE_EYELID}, {"Eye", BONE_EYE}, {"Head", BONE_HEAD}, {"Thigh", BONE_UPPER_LEG},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Skeleton s;
      // A skeleton of one bone has no hierarchy to consult, so the name alone decides the type.
      Build(s, {{c.name, -1, Vec(0, 0, 0), Up, Front}});
      s.classifyBones();
      EXPECT_EQ(s.bones[0].type, c.type);
   }

   // under a hand or a foot, digits of untyped names follow it; a second upper arm with a hand is a forearm
   Skeleton s;
   Build(s, {{"Spine", -1, Vec(0, 0, 0), Up, Front},
             {"Arm1", 0, Vec(0.25f, 1, 0), Right, Up},
             {"Arm2", 1, Vec(0.5f, 1, 0), Right, Up},
             {"Hand", 2, Vec(0.75f, 1, 0), Right, Up},
             {"Bone_Index1", 3, Vec(1, 1, 0), Right, Up},
             {"Bone_Index2", 4, Vec(1.1f, 1, 0), Right, Up},
             {"Leg", 0, Vec(0.25f, -1, 0), Up, Front},
             {"Leg2", 6, Vec(0.25f, -2, 0), Up, Front}});
   s.classifyBones();
   EXPECT_EQ(s.bones[Find(s, "Arm1")].type, BONE_UPPER_ARM);
   // Arm2 starts as a second upper arm below Arm1 and becomes a forearm because a hand hangs from
   // it. Leg2 has no foot below it, so it stays the second step of the upper leg.
   EXPECT_EQ(s.bones[Find(s, "Arm2")].type, BONE_FOREARM);
   EXPECT_EQ(s.bones[Find(s, "Bone_Index1")].type, BONE_FINGER);
   EXPECT_EQ(s.bones[Find(s, "Bone_Index2")].type, BONE_FINGER);
   // The sub index counts steps down a chain of one type: Bone_Index1 is step 0 and its child step
   // 1.
   EXPECT_EQ(s.bones[Find(s, "Bone_Index2")].typeSubIndex, 1);
   EXPECT_EQ(s.bones[Find(s, "Leg2")].type, BONE_UPPER_LEG); // no foot below: stays
   EXPECT_EQ(s.bones[Find(s, "Leg2")].typeSubIndex, 1);
}

TEST(BoneClassify, typeIndicesTellChainsApartBySideAndAngle)
{
   // spine up the y axis facing z: A is x. On each side an upper arm chain of three and, beside it,
   // a hand with three finger chains of three fanned across it (z = 0.1, 0, -0.1).
   std::vector<std::string> names = {"Spine"};
   // Names stay null until all bones are listed, because adding to the names vector can move its
   // strings and leave earlier c_str() pointers dangling.
   std::vector<Spec> specs = {{nullptr, -1, Vec(0, 0, 0), Up, Front}};
   // Returns the index of the bone just added, which the loops below pass on as the parent of the
   // next one.
   const auto add = [&](std::string name, Int parent, Vec pos, Vec dir) {
      names.push_back(std::move(name));
      specs.push_back({nullptr, parent, pos, dir, Up});
      return Int(specs.size() - 1);
   };
   for(const Int side : {-1, 1})
   {
      const Flt x = Flt(side);
      const std::string s = side < 0 ? "Left" : "Right";
      Int parent = 0;
      for(Int seg = 0; seg < 3; seg++)
         parent = add(s + "UpperArm" + std::to_string(seg), parent, Vec(x * (0.25f + 0.1f * Flt(seg)), 1.25f, 0), Vec(x, 0, 0));
      // The hand hangs from the spine, not from the arm, so arm and hand are separate chains on
      // the same side.
      const Int hand = add(s + "Hand", 0, Vec(x * 0.6f, 1, 0), Vec(x, 0, 0));
      for(Int finger = 0; finger < 3; finger++)
      {
         // Each finger starts again at the hand, which gives three sibling chains instead of one
         // chain of nine bones.
         Int at = hand;
         for(Int seg = 0; seg < 3; seg++)
            at = add(s + "Finger" + std::to_string(finger) + "_" + std::to_string(seg), at,
                     Vec(x * (0.8f + 0.05f * Flt(seg)), 1, 0.1f * Flt(1 - finger)), Vec(x, 0, 0));
      }
   }
   // The names vector no longer grows from here on, so these pointers hold until Build has copied
   // the text.
   for(size_t i = 0; i < specs.size(); i++) specs[i].name = names[i].c_str();
   Skeleton s;
   Build(s, specs);
   s.classifyBones();

   const auto expect = [&](const std::string &name, BoneType type, Int index, Int sub) {
      SCOPED_TRACE(name);
      const Int i = Find(s, name.c_str());
      ASSERT_GE(i, 0);
      EXPECT_EQ(s.bones[i].type, type);
      EXPECT_EQ(s.bones[i].typeIndex, index);
      EXPECT_EQ(s.bones[i].typeSubIndex, sub);
   };
   expect("Spine", BONE_SPINE, 0, 0);
   for(Int seg = 0; seg < 3; seg++)
   {
      // Right side indices count up from 0 and left side ones down from -1, so the two sides never
      // share an index; the spine in the middle gets 0.
      expect("LeftUpperArm" + std::to_string(seg), BONE_UPPER_ARM, -1, seg);
      expect("RightUpperArm" + std::to_string(seg), BONE_UPPER_ARM, 0, seg);
   }
   expect("LeftHand", BONE_HAND, -1, 0);
   expect("RightHand", BONE_HAND, 0, 0);
   for(Int finger = 0; finger < 3; finger++)
      for(Int seg = 0; seg < 3; seg++)
      {
         const std::string n = std::to_string(finger) + "_" + std::to_string(seg);
         expect("RightFinger" + n, BONE_FINGER, finger, seg);
         // Finger 0 at z = 0.1 is -1 on the left, and finger 2 at z = -0.1 is -3; on the right the
         // same fingers are 0 and 2.
         expect("LeftFinger" + n, BONE_FINGER, -1 - finger, seg);
      }
}

TEST(BoneClassify, unknownBonesKeepZeroIndices)
{
   Skeleton s;
   Build(s, {{"Root", -1, Vec(0, 0, 0), Up, Front}, {"B1", 0, Vec(1, 0, 0), Up, Front},
             {"B2", 0, Vec(-1, 0, 0), Up, Front}, {"B3", 1, Vec(1, 1, 0), Up, Front}});
   // The fives show that classifyBones resets the indices of untyped bones, even for B1 and B2,
   // which lie on opposite sides.
   for(Int i = 0; i < s.bones.elms(); i++) { s.bones[i].typeIndex = 5; s.bones[i].typeSubIndex = 5; }
   s.classifyBones();
   for(Int i = 0; i < s.bones.elms(); i++)
   {
      EXPECT_EQ(s.bones[i].type, BONE_UNKNOWN);
      EXPECT_EQ(s.bones[i].typeIndex, 0);
      EXPECT_EQ(s.bones[i].typeSubIndex, 0);
   }
}

TEST(BoneShapes, capsulesCoverBonesChainsAndJoints)
{
   // Compares positions and directions by the length of the difference, so one tolerance covers
   // all three components.
   const auto near = [](const Capsule &c, Flt r, Flt h, Vec pos, Vec up) {
      EXPECT_NEAR(c.r, r, 1e-6f);
      EXPECT_NEAR(c.h, h, 1e-6f);
      EXPECT_NEAR((c.pos - pos).length(), 0, 1e-6f);
      EXPECT_NEAR((c.up - up).length(), 0, 1e-6f);
   };
   {
      SCOPED_TRACE("a lone bone: max(2r, length), halfway plus the offset");
      Skeleton s;
      Build(s, {{"A", -1, Vec(1, 0, 0), Up, Front}, {"B", -1, Vec(0, 0, 0), Right, Up}});
      // The radius is width times length, 0.75, and the height is twice that because 1.5 exceeds
      // the length. The centre lies half the bone's length along dir, not half the height, and
      // then takes the offset: (1, 0.5, 1).
      s.bones[0].length = 1; s.bones[0].width = 0.75f; s.bones[0].offset = Vec(0, 0, 1);
      s.bones[1].length = 2; s.bones[1].width = 0.1f;
      s.buildBoneShapes();
      near(s.bones[0].shape, 0.75f, 1.5f, Vec(1, 0.5f, 1), Up);
      near(s.bones[1].shape, 0.2f, 2, Vec(1, 0, 0), Right);
   }
   {
      SCOPED_TRACE("a spanned chain reaches the next flagged bone");
      Skeleton s;
      Build(s, {{"A", -1, Vec(0, 0, 0), Up, Front}, {"B", 0, Vec(0, 1, 0), Up, Front}, {"C", 1, Vec(0, 2, 0), Up, Front}});
      // The span passes over B, which has no flag, and ends at C: height 2 with the centre at y =
      // 1. The radius remains 0.2, the same as for a lone bone of length 1.
      s.bones[0].length = 1; s.bones[0].flags = BONE_FLAG_SPAN;
      s.bones[1].length = 0.5f;
      s.bones[2].flags = BONE_FLAG_SPAN;
      s.buildBoneShapes();
      near(s.bones[0].shape, 0.2f, 2, Vec(0, 1, 0), Up);
   }
   {
      SCOPED_TRACE("spine-like neighbours overlap even apart; an upper leg's first bone always reaches back");
      Skeleton s;
      Build(s, {{"Spine", -1, Vec(0, 0, 0), Up, Front}, {"Chest", 0, Vec(0, 0.875f, 0), Up, Front},
                {"Leg", 0, Vec(0.25f, 0, 0), Vec(0, -1, 0), Front}, {"Other", 0, Vec(-0.25f, 0, 0), Vec(0, -1, 0), Front}});
      for(Int i = 0; i < 4; i++) s.bones[i].length = 1;
      s.bones[0].type = BONE_SPINE; s.bones[1].type = BONE_SPINE; s.bones[2].type = BONE_UPPER_LEG;
      // As ranges along y, the spine covers 0 to 1.075, the chest 0.8 to 1.875 and the leg 0.2
      // down to -1; each expected centre is the middle of its range.
      s.buildBoneShapes();
      // spine: r 0.2; the chest 0.125 short of the end overlaps by min(0.2, 0.5, 0.2) - 0.125
      near(s.bones[0].shape, 0.2f, 1.075f, Vec(0, 0.5375f, 0), Up);
      // chest: back into the spine by the same amount
      near(s.bones[1].shape, 0.2f, 1.075f, Vec(0, 1.3375f, 0), Up);
      // leg: J = min(0.5, 0.2) = 0.2 back along up; the untyped bone beside it stays as it is
      near(s.bones[2].shape, 0.2f, 1.2f, Vec(0.25f, -0.4f, 0), Vec(0, -1, 0));
      // This bone mirrors the leg in place and length, so its missing type alone keeps it from
      // reaching back into the spine.
      near(s.bones[3].shape, 0.2f, 1, Vec(-0.25f, -0.5f, 0), Vec(0, -1, 0));
   }
}
