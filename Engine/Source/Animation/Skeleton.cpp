/*
 * Looks up a skeleton's bones by name and type, maps animations onto them, and puts the bone list
 * into parents-first order. An animation requested through the skeleton's own cache is taken from
 * the global one, and findBone turns its bones into a byte table of skeleton indices. Those
 * tables, the slots and the parent and child fields all refer to bones by index. sortBones
 * rewrites the bones and slots but not the tables, so sorting belongs before the first binding.
 */
#include "Animation/Skeleton.h"

#include "Animation/Animation.h"
#include "File/Caches.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <cstddef>
#include <type_traits>

namespace TG {

// The records extend AxisPairPos, so they are not standard-layout; the compiler lays out single
// inheritance without virtuals plainly, and these checks hold it to the stored form.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(AxisPairPos) == 36 && offsetof(SkeletonBone, pos) == 24);
static_assert(sizeof(SkeletonBone) == 132 && offsetof(SkeletonBone, name) == 36 && offsetof(SkeletonBone, type) == 68 &&
              offsetof(SkeletonBone, parent) == 72 && offsetof(SkeletonBone, firstChild) == 74 &&
              offsetof(SkeletonBone, childrenCount) == 76 && offsetof(SkeletonBone, flags) == 77 &&
              offsetof(SkeletonBone, length) == 80 && offsetof(SkeletonBone, width) == 84 &&
              offsetof(SkeletonBone, offset) == 88 && offsetof(SkeletonBone, shape) == 100, "bones are stored raw");
static_assert(sizeof(SkeletonSlot) == 72 && offsetof(SkeletonSlot, name) == 36 && offsetof(SkeletonSlot, bone) == 68 &&
              offsetof(SkeletonSlot, secondBone) == 70, "slots are stored raw");
#pragma GCC diagnostic pop
static_assert(sizeof(Matrix) == 48 && sizeof(SkeletonMatrixRecord) == 80 && alignof(SkeletonMatrixRecord) == 4,
              "matrix records are stored raw");
// Filling these records straight from file bytes is only defined while they stay trivially
// copyable, so a member that owns memory cannot be added.
static_assert(std::is_trivially_copyable_v<SkeletonBone> && std::is_trivially_copyable_v<SkeletonSlot> &&
              std::is_trivially_copyable_v<SkeletonMatrixRecord>);
static_assert(sizeof(ChildRecord) == 16);

Cache SkeletonCache("Skeleton");

namespace {

constexpr Byte NoBinding = 255;            // a binding byte holds skeleton bones 0 to 254

Bool LoadSkeleton(Ptr elm, const Str &name) { return static_cast<Skeleton *>(elm)->load(name); }

// Built after the cache above, in this module's order.
struct SkeletonSetup {
   SkeletonSetup() { SkeletonCache.setType<Skeleton>(LoadSkeleton); }
} const Setup;

// The skeleton's "Animation" cache: the animation comes from the global cache, kept there.
Bool LoadBinding(Ptr elm, const Str &name, Ptr user)
{
   AnimationBinding &b = *static_cast<AnimationBinding *>(elm);
   const Skeleton &skel = *static_cast<const Skeleton *>(user);
   b.animation = static_cast<Animation *>(AnimationCache.get(name.data(), nullptr, false));
   if(!b.animation)
   {
      b.boneMap.del();
      return false;
   }
   const Mems<AnimationBone> &animBones = b.animation->bones;
   b.boneMap.setNumDiscard(animBones.elms());
   for(Int i = animBones.elms(); i-- > 0; )
   {
      const AnimationBone &ab = animBones[i];
      const Int bone = skel.findBone(ab.name, ab.type, ab.typeIndex, ab.typeSubIndex);
      // No match (-1) and indices from 255 up both become 255; bone 254 is the last that a byte
      // can name.
      b.boneMap[i] = bone < 0 || bone >= NoBinding ? NoBinding : Byte(bone);
   }
   return true;
}

// NoBone and out-of-range indices come back as NoBone, so stale references are cleared rather than
// kept.
BoneID MapBone(const Mems<BoneID> &remap, BoneID old) { return old < remap.elms() ? remap[old] : NoBone; }

} // namespace

// The cache is given this object's address, which LoadBinding later reads as the skeleton to
// search.
Skeleton::Skeleton()
{
   animations.setType(Int(sizeof(AnimationBinding)), Int(alignof(AnimationBinding)), &CacheCreate<AnimationBinding>, &CacheDestroy<AnimationBinding>);
   animations.lockMain();
   animations.user         = this;
   animations.loadWithUser = LoadBinding;
   animations.unlockMain();
}

void Skeleton::del()
{
   animations.del();
   bones.del();
   slots.del();
   matrices.del();
}

// A name match scores 1 and an equal type triple 2, so type outweighs name: a name match at bone 7
// loses to a type match at bone 4. The scan runs downwards and replaces only on a higher score, so
// ties go to the highest index. BONE_UNKNOWN never scores as a type.
Int Skeleton::findBone(CChar8 *name, BoneType type, Int typeIndex, Int typeSubIndex)const
{
   Int best = -1, bestScore = 0;
   for(Int i = bones.elms(); i-- > 0; )
   {
      const SkeletonBone &b = bones[i];
      Int score = Compare(b.name, name) == 0 ? 1 : 0; // a null name compares as empty
      if(type != BONE_UNKNOWN && b.type == type && b.typeIndex == typeIndex && b.typeSubIndex == typeSubIndex) score += 2;
      if(score <= bestScore) continue;
      if(score == 3) return i;
      best      = i;
      bestScore = score;
   }
   return best;
}

void Skeleton::sortBones()
{
   Mems<BoneID> remap;
   sortBones(remap);
}

void Skeleton::sortBones(MemPtr<BoneID> remapOut)
{
   const Int n = bones.elms() < Int(NoBone) ? bones.elms() : Int(NoBone); // BoneID reaches 65534

   // Children of each bone in index order, as one list of ranges: childStart[p] .. childStart[p + 1].
   Mems<Int> childStart, children;
   childStart.setNumDiscard(n + 1);
   for(Int i = 0; i <= n; i++) childStart[i] = 0;
   for(Int i = 0; i < n; i++) if(bones[i].parent < n) childStart[bones[i].parent + 1]++;
   // Running sums turn counts into start positions. With parents {2, 2, NoBone, 0}, childStart
   // becomes {0, 1, 1, 3, 3} and children {3, 0, 1}, so bone 2 owns positions 1 and 2.
   for(Int p = 0; p < n; p++) childStart[p + 1] += childStart[p];
   children.setNumDiscard(childStart[n]);
   {
      Mems<Int> fill;
      fill.setNumDiscard(n);
      for(Int p = 0; p < n; p++) fill[p] = childStart[p];
      for(Int i = 0; i < n; i++) if(bones[i].parent < n) children[fill[bones[i].parent]++] = i;
   }

   // The order: roots first, then depth first each bone's children as one contiguous run, kept
   // on an explicit stack so that a long chain cannot exhaust the call stack.
   for(Int i = 0; i < bones.elms(); i++) { bones[i].firstChild = 0; bones[i].childrenCount = 0; }
   Mems<Int> order;
   order.setNumDiscard(n);
   Int length = 0;
   // Bones in a parent cycle, or under a parent outside the list, are never reached from a root;
   // they stay out of the order and are dropped.
   for(Int i = 0; i < n; i++) if(bones[i].parent == NoBone) order[length++] = i;
   struct Run { Int next, end; };
   Mems<Run> stack;
   stack.setNumDiscard(n + 1);
   Int depth = 0;
   const auto addChildren = [&](Int bone)
   {
      SkeletonBone &b = bones[bone];
      const Int first = length;
      for(Int c = childStart[bone]; c < childStart[bone + 1]; c++) order[length++] = children[c];
      b.firstChild    = UShort(first);
      // The stored count stops at 255 to fit its byte, while the run on the stack keeps the full
      // range, so later children are still visited.
      b.childrenCount = Byte(length - first < 255 ? length - first : 255);
      stack[depth++] = Run{first, length};
   };
   const Int roots = length;
   for(Int r = 0; r < roots; r++)
   {
      addChildren(order[r]);
      while(depth)
      {
         Run &top = stack[depth - 1];
         if(top.next == top.end) { depth--; continue; }
         // The position advances before the child's run is pushed, and the stack was sized up
         // front, so the reference stays valid. The example above gives the order 2, 0, 1, 3.
         addChildren(order[top.next++]);
      }
   }

   Mems<BoneID> remap;
   remap.setNumDiscard(bones.elms());
   for(Int i = 0; i < remap.elms(); i++) remap[i] = NoBone;
   for(Int i = 0; i < length; i++) remap[order[i]] = BoneID(i);

   Mems<SkeletonBone> sorted;
   sorted.setNumDiscard(length);
   for(Int i = 0; i < length; i++)
   {
      sorted[i] = bones[order[i]];
      // Only the parent still holds an old index; firstChild was already set as a position in the
      // new order.
      sorted[i].parent = MapBone(remap, sorted[i].parent);
   }
   bones.swap(sorted);
   for(Int i = 0; i < slots.elms(); i++)
   {
      slots[i].bone       = MapBone(remap, slots[i].bone);
      slots[i].secondBone = MapBone(remap, slots[i].secondBone);
   }
   remapOut.setNum(remap.elms());
   for(Int i = 0; i < remap.elms(); i++) *remapOut[i] = remap[i];
}

} // namespace TG
