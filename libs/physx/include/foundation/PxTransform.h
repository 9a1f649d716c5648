/*
 * Maps points and directions between a local frame and its parent, and chains such frames.
 * Everything rests on q being a unit quaternion, since the inverse operations use its conjugate;
 * isValid checks that.
 */
#pragma once
// A rigid pose: rotate by q, then move by p.
#include "foundation/PxQuat.h"

namespace physx {

class PxTransform {
public:
   PxTransform() = default;
   PxTransform(PxIDENTITY) {}
   explicit PxTransform(const PxVec3 &position) : q(), p(position) {}
   explicit PxTransform(const PxQuat &orientation) : q(orientation), p() {}
   PxTransform(PxReal px, PxReal py, PxReal pz, PxQuat orientation = PxQuat()) : q(orientation), p(px, py, pz) {}
   PxTransform(const PxVec3 &position, const PxQuat &orientation) : q(orientation), p(position) {}

   PxVec3      transform   (const PxVec3 &v)const { return q.rotate(v) + p; }
   // Undoes transform in reverse order, taking p off before turning back.
   PxVec3      transformInv(const PxVec3 &v)const { return q.rotateInv(v - p); }
   // For directions such as normals and velocities, which must not pick up the translation.
   PxVec3      rotate      (const PxVec3 &v)const { return q.rotate(v); }
   // The offset is turned back as well, because the inverse also rotates before it moves.
   PxTransform getInverse  ()const               { return PxTransform(q.rotateInv(-p), q.getConjugate()); }
   // Applies t first, then this pose, so parent * child gives the child's pose in the parent's
   // outer frame.
   PxTransform operator*   (const PxTransform &t)const { return PxTransform(q.rotate(t.p) + p, q * t.q); }
   PxTransform transform   (const PxTransform &t)const { return *this * t; }
   // The tolerance is on the squared length, so the length itself may be off by about 0.0005.
   bool        isValid     ()const { return p.isFinite() && q.isFinite() && std::fabs(q.magnitudeSquared() - 1) < 1e-3f; }

   PxQuat q;
   PxVec3 p;
};

} // namespace physx
