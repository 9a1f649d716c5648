// Bone capsules for skeletons whose files carry none: each covers its bone, reaches along a spanned
// chain, and overlaps its spine-like neighbours so that the body has no gaps at the joints.
#include "Animation/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace TG {

namespace {

constexpr Flt Tolerance = 1.0f / 32768;    // 2^-15 per axis: points closer than this are one joint

Bool Near(const Vec &a, const Vec &b)
{
   return std::fabs(a.x - b.x) <= Tolerance && std::fabs(a.y - b.y) <= Tolerance && std::fabs(a.z - b.z) <= Tolerance;
}

Bool SpineLike(BoneType t) { return t == BONE_SPINE || t == BONE_NECK || t == BONE_HEAD; }

// The one child lying along the bone's line beyond its middle, -1 when none or several do.
Int InLineChild(const Mems<SkeletonBone> &bones, Int i)
{
   const SkeletonBone &b = bones[i];
   const Flt r = b.length * b.width;
   Int found = -1;
   for(Int c = std::max(Int(b.firstChild), i + 1); c < b.firstChild + b.childrenCount && c < bones.elms(); c++)
   {
      const Vec rel = bones[c].pos - b.pos;
      const Flt d = DistPointLine(bones[c].pos, b.pos, b.dir), q = d / r;
      if(!(Dot(rel, b.dir) / b.length > q * q + 0.5f)) continue;
      if(found >= 0) return -1;
      found = c;
   }
   return found;
}

// Where a bone's shape ends: its own end, or along a spanned chain up to the next flagged bone.
Vec ShapeEnd(const Mems<SkeletonBone> &bones, Int i)
{
   const SkeletonBone &b = bones[i];
   Vec E = b.end();
   if(!(b.flags & BONE_FLAG_SPAN) || !b.childrenCount) return E;
   for(Int at = i;;)
   {
      const Int c = InLineChild(bones, at);
      if(c < 0) return E;
      if(bones[c].flags & BONE_FLAG_SPAN) return bones[c].pos;
      E  = bones[c].end();
      at = c;
   }
}

} // namespace

void Skeleton::buildBoneShapes()
{
   for(Int i = bones.elms(); i-- > 0; )
   {
      SkeletonBone &b = bones[i];
      const Flt r = b.length * b.width;
      Flt J = std::min(b.length / 2, r);
      const Vec E = ShapeEnd(bones, i);
      Vec up = E - b.pos;
      const Flt reach = up.length();
      up.normalize();
      Flt height = std::max(2 * r, reach);
      Vec centre = (b.pos + E) / 2 + b.offset;

      // Children at the end, or any spine-like child of a spine-like bone, push the shape on.
      Flt L = 0;
      for(Int c = b.firstChild; c < b.firstChild + b.childrenCount && c < bones.elms(); c++)
      {
         const SkeletonBone &C = bones[c];
         if(!Near(C.pos, E) && !(SpineLike(b.type) && SpineLike(C.type))) continue;
         L = std::max(L, std::min({C.length * C.width, C.length / 2, J}) - ((C.pos + C.offset) - (E + b.offset)).length());
      }
      if(L > 0) { centre += up * (L / 2); height += L; }

      // Back into the parent: always for the first bone of a leg, ear or tail chain; otherwise
      // when the parent ends where the bone starts or both are spine-like.
      const Int p = b.parent;
      if(p != NoBone && p < bones.elms())
      {
         const Bool keep = b.typeSubIndex == 0 && (b.type == BONE_UPPER_LEG || b.type == BONE_EAR || b.type == BONE_TAIL);
         Bool apply = true;
         if(!keep)
         {
            const SkeletonBone &P = bones[p];
            const Vec F = P.end();
            if(!Near(F, b.pos) && !(SpineLike(b.type) && SpineLike(P.type))) apply = false;
            else J = std::min({P.length * P.width, P.length / 2, J}) - ((F + P.offset) - (b.pos + b.offset)).length();
         }
         if(apply && J > 0) { centre -= up * (J / 2); height += J; }
      }
      b.shape = Capsule{r, height, centre, up};
   }
}

} // namespace TG
