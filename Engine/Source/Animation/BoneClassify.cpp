// Bone types for skeletons whose files carry none: a type from the words in each bone's name,
// then chains of same-typed bones numbered along (sub-index) and told apart by side and angle
// (type index). Runs on a sorted skeleton: parents first, children contiguous.
#include "Animation/Skeleton.h"

#include "Misc/Text.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

Bool IsUpper (Char8 c) { return c >= 'A' && c <= 'Z'; }
Bool IsLower (Char8 c) { return c >= 'a' && c <= 'z'; }
Bool IsLetter(Char8 c) { return IsUpper(c) || IsLower(c); }

// For these parents orderChildBones measures child angles around dir; for other types it measures
// them around perp.
Bool SpineLike(BoneType t) { return t == BONE_SPINE || t == BONE_NECK || t == BONE_HEAD; }

// Chain roots of these types are put on side 1 whatever their position, so their type indices
// count up from 0, and they do not settle a side for the bones below them.
Bool CentreLine(BoneType t)
{
   switch(t)
   {
      case BONE_UNKNOWN: case BONE_SPINE: case BONE_NECK: case BONE_HEAD: case BONE_JAW:
      case BONE_TONGUE: case BONE_NOSE: case BONE_TAIL: case BONE_CAPE: return true;
      default: return false;
   }
}

template<Int N> Bool ContainsAny(CChar8 *name, CChar8 *const (&words)[N])
{
   for(CChar8 *w : words) if(containsWord(name, w)) return true;
   return false;
}

// The name table, first passing row wins.
BoneType TypeByName(CChar8 *name)
{
   static CChar8 *const wing[]     = {"Wing", "Wings"};
   static CChar8 *const spine[]    = {"Spine", "Pelvis", "Hips", "Chest", "Torso", "Body", "Ribs", "RibCage", "Rib Cage", "Rib_Cage"};
   static CChar8 *const shoulder[] = {"Shoulder", "Clavicle", "CollarBone"};
   static CChar8 *const forearm[]  = {"ForeArm", "LowerArm", "Elbow"};
   static CChar8 *const finger[]   = {"Finger", "Fingers"};
   static CChar8 *const hand[]     = {"Hand", "Wrist"};
   static CChar8 *const lowerLeg[] = {"Calf", "Crus", "Shin", "LowerLeg", "HorseLink", "Knee"};
   static CChar8 *const toe[]      = {"Toe", "Toes"};
   static CChar8 *const foot[]     = {"Foot", "Feet", "Ankle", "LegPalm"};
   static CChar8 *const nose[]     = {"Nose", "Snout"};
   static CChar8 *const eyelid[]   = {"EyeLid", "EyeLids"};
   static CChar8 *const eyebrow[]  = {"EyeBrow", "EyeBrows", "Brows"};
   static CChar8 *const breast[]   = {"Breast", "Boob", "Boobs", "Pectoral"};
   static CChar8 *const butt[]     = {"Butt", "Buttock", "Buttocks"};
   static CChar8 *const ponyTail[] = {"PonyTail", "Pony Tail", "Pony_Tail"};
   static CChar8 *const cape[]     = {"Cape", "Cloak"};
   static CChar8 *const upperArm[] = {"Arm", "UpArm", "UpperArm"};
   static CChar8 *const upperLeg[] = {"Thigh", "Leg", "UpLeg", "UpperLeg", "Hip"};

   // Row order matters because a name can hold words from several rows. "ForeArm" also contains
   // "Arm" and "EyeLid" contains "Eye", so the narrower rows must come before the general ones at
   // the end.
   if(ContainsAny(name, wing))     return BONE_WING;
   if(ContainsAny(name, spine))    return BONE_SPINE;
   if(ContainsAny(name, shoulder)) return BONE_SHOULDER;
   if(ContainsAny(name, forearm))  return BONE_FOREARM;
   if(ContainsAny(name, finger))   return BONE_FINGER;
   if(ContainsAny(name, hand) || (containsWord(name, "Palm") && !containsWord(name, "LegPalm"))) return BONE_HAND;
   if(ContainsAny(name, lowerLeg)) return BONE_LOWER_LEG;
   // "FootL0" and "FootR0" also contain "Foot", so they have to be caught before the foot row.
   if(ContainsAny(name, toe) || !Compare(name, "FootL0") || !Compare(name, "FootR0")) return BONE_TOE;
   if(ContainsAny(name, foot))     return BONE_FOOT;
   if(containsWord(name, "Neck"))  return BONE_NECK;
   if(containsWord(name, "Jaw"))   return BONE_JAW;
   if(containsWord(name, "Tongue")) return BONE_TONGUE;
   if(ContainsAny(name, nose))     return BONE_NOSE;
   if(ContainsAny(name, eyelid))   return BONE_EYELID;
   if(ContainsAny(name, eyebrow))  return BONE_EYEBROW;
   if(containsWord(name, "Ear"))   return BONE_EAR;
   if(containsWord(name, "Hair"))  return BONE_HAIR;
   if(ContainsAny(name, breast))   return BONE_BREAST;
   if(ContainsAny(name, butt))     return BONE_BUTT;
   // A pony tail falls through to the later rows; "PonyTail" by itself ends as BONE_UNKNOWN.
   if(containsWord(name, "Tail") && !ContainsAny(name, ponyTail)) return BONE_TAIL;
   if(ContainsAny(name, cape))     return BONE_CAPE;
   if(containsWord(name, "Eye"))   return BONE_EYE;
   if(containsWord(name, "Head"))  return BONE_HEAD;
   if(ContainsAny(name, upperArm)) return BONE_UPPER_ARM;
   if(ContainsAny(name, upperLeg)) return BONE_UPPER_LEG;
   return BONE_UNKNOWN;
}

// The parent when it is a valid index before the bone, else -1: the passes below never follow a
// link that could loop.
Int ParentOf(const Mems<SkeletonBone> &bones, Int i)
{
   const Int p = bones[i].parent;
   return p != NoBone && p < i ? p : -1;
}

// Finds the nearest ancestor of the same type, passing over bones of other types in between, so a
// chain may continue across them.
Int SameTypeAncestor(const Mems<SkeletonBone> &bones, Int i)
{
   for(Int p = ParentOf(bones, i); p >= 0; p = ParentOf(bones, p))
      if(bones[p].type == bones[i].type) return p;
   return -1;
}

Bool HasChildOfType(const Mems<SkeletonBone> &bones, Int i, BoneType type)
{
   const SkeletonBone &b = bones[i];
   for(Int c = b.firstChild; c < b.firstChild + b.childrenCount && c < bones.elms(); c++)
      if(bones[c].type == type) return true;
   return false;
}

void TypeDigits(Mems<SkeletonBone> &bones)
{
   static CChar8 *const digits[] = {"Thumb", "Index", "Middle", "Ring", "Pinky", "Pinkie", "Little", "Digit", "Ball"};
   for(Int i = 0; i < bones.elms(); i++)
   {
      SkeletonBone &b = bones[i];
      // Hands and feet are included because a name such as "LeftHandIndex1" was typed as a hand by
      // its "Hand" word. Such a bone is its own typed start below, while an untyped "Thumb1"
      // climbs to its nearest typed ancestor. Parents come first, so "Thumb2" below it already
      // finds a finger.
      if(b.type != BONE_UNKNOWN && b.type != BONE_HAND && b.type != BONE_FOOT) continue;
      if(!ContainsAny(b.name, digits)) continue;
      Int typed = i;
      while(typed >= 0 && bones[typed].type == BONE_UNKNOWN) typed = ParentOf(bones, typed);
      if(typed < 0) continue;
      const BoneType t = bones[typed].type;
      if(t == BONE_HAND || t == BONE_FINGER) b.type = BONE_FINGER;
      else if(t == BONE_FOOT || t == BONE_TOE) b.type = BONE_TOE;
   }
}

void TypeSecondSegments(Mems<SkeletonBone> &bones)
{
   // Children go before parents so that a bone is compared with its parent's type before the
   // parent itself can be retyped. In "LeftArm", "LeftArm2", "LeftHand" the middle bone becomes
   // the forearm, and the first keeps its type unless its own parent is an upper arm too and it
   // has a hand child.
   for(Int i = bones.elms(); i-- > 0; )
   {
      SkeletonBone &b = bones[i];
      const Int p = ParentOf(bones, i);
      if(p < 0 || bones[p].type != b.type) continue;
      if(b.type == BONE_UPPER_ARM && HasChildOfType(bones, i, BONE_HAND)) b.type = BONE_FOREARM;
      else if(b.type == BONE_UPPER_LEG && HasChildOfType(bones, i, BONE_FOOT)) b.type = BONE_LOWER_LEG;
   }
}

// Chains of same-typed bones: a chain root at sub-index 0, every member below it one more than
// the last counted, branches sharing the root's count.
void NumberChains(Mems<SkeletonBone> &bones)
{
   // root[i] is the first bone of the chain holding bone i, and counter is used at that root.
   // Three spine bones in a line get 0, 1, 2; two branches directly below a tail root get 1 and 2.
   // An ancestor's root is known by the time it is read, as ancestors have lower indices.
   Mems<Int> root, counter;
   root.setNumDiscard(bones.elms());
   counter.setNumDiscard(bones.elms());
   for(Int i = 0; i < bones.elms(); i++)
   {
      SkeletonBone &b = bones[i];
      root[i] = i;
      counter[i] = 0;
      if(b.type == BONE_UNKNOWN) { b.typeIndex = 0; b.typeSubIndex = 0; continue; }
      const Int a = SameTypeAncestor(bones, i);
      if(a < 0) { b.typeSubIndex = 0; continue; }
      root[i] = root[a];
      const Int n = ++counter[root[i]];
      // The cap keeps a very long chain from wrapping to 0, which would make the bone look like a
      // chain root.
      b.typeSubIndex = Byte(n < 255 ? n : 255);
   }
}

Bool ChainRoot(const SkeletonBone &b) { return b.type != BONE_UNKNOWN && b.typeSubIndex == 0; }

// Orders one pass of records: side 0 first, then by parent record, depth and the order in which
// orderChildBones emitted them.
Int CompareByPass(const ChildRecord &a, const ChildRecord &b)
{
   if(a.side         != b.side)         return a.side         < b.side         ? -1 : 1;
   if(a.parentRecord != b.parentRecord) return a.parentRecord < b.parentRecord ? -1 : 1;
   if(a.depth        != b.depth)        return a.depth        < b.depth        ? -1 : 1;
   if(a.outputIndex  != b.outputIndex)  return a.outputIndex  < b.outputIndex  ? -1 : 1;
   return 0;
}

Bool BeforeBySideAngle(const ChildRecord &a, const ChildRecord &b)
{
   if(a.side != b.side) return a.side < b.side;
   return a.angle < b.angle;
}

// Few records at a time: an insertion sort keeps equal keys in their order.
template<typename Less> void InsertionSort(ChildRecord *r, Int n, Less less)
{
   for(Int i = 1; i < n; i++)
   {
      const ChildRecord x = r[i];
      Int j = i;
      for(; j > 0 && less(x, r[j - 1]); j--) r[j] = r[j - 1];
      r[j] = x;
   }
}

} // namespace

Bool containsWord(CChar8 *name, CChar8 *word)
{
   // A hit counts only where letter case marks it as a word of its own, and a rejected hit does
   // not end the search. For "Arm", "LeftArm" and "ArmL" pass; "Charm" fails on the letter before,
   // "Army" on the letter after.
   if(!name || !word || !*word) return false;
   const Int nameLength = Int(std::strlen(name)), wordLength = Int(std::strlen(word));
   for(Int p = 0; p + wordLength <= nameLength; p++)
   {
      Bool match = true, allCapital = true, anyLower = false, capitalForLower = false;
      for(Int i = 0; i < wordLength && match; i++)
      {
         const Char8 c = name[p + i];
         match       = CharOrder8(c) == CharOrder8(word[i]);
         allCapital &= IsUpper(c);
         anyLower   |= IsLower(c);
         capitalForLower |= IsUpper(c) && IsLower(word[i]);
      }
      if(!match) continue;
      if(p > 0)
      {
         const Char8 before = name[p - 1];
         // An all-capital hit must not sit inside a longer run of capitals: "FOREARM" does not
         // contain "ARM" by this rule, but "FORE_ARM" does.
         if(allCapital && IsUpper(before)) continue;
         if(IsLower(name[p]) && IsLetter(before)) continue;
         // A mixed-case hit with a capital where the word has a small letter straddles a word
         // border, as "EAr" does in "BigEAr" for "Ear".
         if(anyLower && capitalForLower) continue;
      }
      // At the end of the name this reads the terminating zero, which passes both tests.
      const Char8 after = name[p + wordLength];
      if(IsLower(after) || (allCapital && IsUpper(after))) continue;
      return true;
   }
   return false;
}

// Types must be final before NumberChains, since chains are made of equal types, and sub-indices
// must be set before the records are gathered, since a sub-index of 0 is what marks a chain root.
void Skeleton::classifyBones()
{
   for(Int i = 0; i < bones.elms(); i++) bones[i].type = TypeByName(bones[i].name);
   TypeDigits(bones);
   TypeSecondSegments(bones);
   NumberChains(bones);

   // Chain roots level by level: each pass sorts the records it found and then looks below them.
   Memt<ChildRecord, 256> records;
   orderChildBones(NoBone, 0xFFFF, 0, 0, records);
   for(Int k = 0; k < records.elms(); )
   {
      // A pass is sorted before its children are sought because they store k as their parent
      // record; later passes sort only from their own start, so that position stays fixed.
      const Int end = records.elms();
      InsertionSort(records.data() + k, end - k, [](const ChildRecord &a, const ChildRecord &b) { return CompareByPass(a, b) < 0; });
      for(; k < end; k++)
      {
         // A copy, as the call appends to the same records.
         const ChildRecord r = records[k];
         orderChildBones(r.bone, UShort(k), UShort(r.depth + 1), r.sideCode, records);
      }
   }

   // Type indices per (type, side), handed out from the last record to the first.
   Int counters[256][2] = {};
   for(Int i = records.elms(); i-- > 0; )
   {
      const ChildRecord &r = records[i];
      SkeletonBone &b = bones[r.bone];
      Int &c = counters[b.type][r.side];
      // Side 1 counts 0, 1, 2 and side 0 counts -1, -2, -3, so the first of each side pair up as 0
      // and -1. The value is clamped to the range of SByte.
      const Int index = r.side == 1 ? c : -1 - c;
      b.typeIndex = SByte(index < -128 ? -128 : index > 127 ? 127 : index);
      c++;
   }

   for(Int i = 0; i < bones.elms(); i++)
   {
      SkeletonBone &b = bones[i];
      // Chain members take the index of their nearest same-typed ancestor, which already holds the
      // root's because parents come first.
      if(!b.typeSubIndex) continue;
      const Int a = SameTypeAncestor(bones, i);
      b.typeIndex = a >= 0 ? bones[a].typeIndex : 0;
   }
}

void Skeleton::orderChildBones(BoneID bone, UShort parentRecord, UShort depth, Byte sideCode, MemtBase<ChildRecord> &out)const
{
   // Untyped bones and chain continuations are looked through: their children join the same
   // parent record one level deeper. A stack instead of recursion, in the same order.
   struct Pending { BoneID bone; UShort depth; Byte sideCode; };
   Memt<Pending, 64> pending;
   pending.add(Pending{bone, depth, sideCode});
   Memt<ChildRecord, 64> found;
   while(pending.elms())
   {
      const Pending call = pending[pending.elms() - 1];
      pending.removeLast();
      const Bool valid = call.bone < bones.elms();
      Int first = 0, end = 0;
      if(valid)
      {
         first = bones[call.bone].firstChild;
         end   = first + bones[call.bone].childrenCount;
         // Moving to higher indices alone means that the walk ends even if the child links are
         // wrong.
         if(first <= call.bone) first = call.bone + 1; // children come after their parent
         if(end > bones.elms()) end = bones.elms();
      }
      else if(call.bone == NoBone)
         while(end < bones.elms() && bones[end].parent == NoBone) end++;

      found.clear();
      for(Int c = first; c < end; c++)
      {
         const SkeletonBone &b = bones[c];
         ChildRecord r;
         r.chainRoot = ChainRoot(b);
         r.bone      = BoneID(c);
         r.depth     = call.depth;
         r.sideCode  = call.sideCode;
         const Vec P = b.type == BONE_SHOULDER ? b.end() : b.pos;
         Flt A, B, W;
         if(valid)
         {
            const SkeletonBone &Q = bones[call.bone];
            const Vec d = P - Q.pos, R = Cross(Q.perp, Q.dir);
            // A is the sideways offset, and the angle is taken in the A, B plane with W as height
            // above it. For a spine with dir (0, 1, 0) and perp (0, 0, 1), R is (-1, 0, 0), so A,
            // B and W are the x, z and y offsets, the same axes as for bones without a parent.
            if(SpineLike(Q.type)) { A = -Dot(d, R); B = Dot(d, Q.perp); W = Dot(d, Q.dir); }
            else                  { A =  Dot(d, R); B = Dot(d, Q.dir);  W = Dot(d, Q.perp); }
         }
         else { A = P.x; B = P.z; W = P.y; }
         if(r.chainRoot && !CentreLine(b.type))
         {
            // A side settled higher up is inherited: 1 stands for side 1, 255 for side 0, and 0
            // for not settled yet. Fingers thus stay on their arm's side wherever they lie around
            // the hand. An offset of exactly 0 goes to side 1.
            if(call.sideCode) r.side = call.sideCode == 1 ? 1 : 0;
            else if(A >= 0) { r.side = 1; r.sideCode = 1; }
            else            { r.side = 0; r.sideCode = 255; }
         }
         else r.side = 1;
         // Side 0 is mirrored so that both sides sort alike: A = -2, B = 1 there gives the same
         // angle as A = 2, B = 1 on side 1.
         const Flt a = r.sideCode == 255 ? -A : A;
         r.angle = std::atan2(a, B);
         // Height lowers the angle, so of two bones in the same direction the higher one sorts
         // first. Fingers and toes are ordered by direction alone.
         if(b.type != BONE_FINGER && b.type != BONE_TOE) r.angle -= std::atan2(W, std::sqrt(a * a + B * B));
         found.add(r);
      }
      InsertionSort(found.data(), found.elms(), BeforeBySideAngle);

      // Emitted from last to first because classifyBones also hands out indices from the last
      // record back. Siblings on side 1 at angles 0.1, 0.4 and 0.9 are stored as 0.9, 0.4, 0.1 and
      // numbered 2, 1, 0, so the smallest angle gets the lowest index.
      for(Int i = found.elms(); i-- > 0; )
         if(found[i].chainRoot)
         {
            ChildRecord r = found[i];
            r.outputIndex  = UShort(out.elms());
            r.parentRecord = parentRecord;
            out.add(r);
         }
      // Looked through from the last to the first: pushed first to last, so the last runs first.
      for(Int i = 0; i < found.elms(); i++)
         if(!found[i].chainRoot) pending.add(Pending{found[i].bone, UShort(call.depth + 1), found[i].sideCode});
   }
}

} // namespace TG
