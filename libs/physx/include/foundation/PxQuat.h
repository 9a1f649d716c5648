/*
 * Builds, combines and applies rotations for the pose type. The rotation methods assume unit
 * length and do not normalise, so a quaternion that has drifted through many products should go
 * through getNormalized first. A default-constructed one is the identity.
 */
#pragma once
// A rotation as a unit quaternion (x, y, z imaginary, w real).
#include "foundation/PxVec3.h"

namespace physx {

enum PxIDENTITY { PxIdentity };

class PxQuat {
public:
   PxQuat() : x(0), y(0), z(0), w(1) {}
   PxQuat(PxIDENTITY) : x(0), y(0), z(0), w(1) {}
   PxQuat(PxReal nx, PxReal ny, PxReal nz, PxReal nw) : x(nx), y(ny), z(nz), w(nw) {}
   PxQuat(PxReal angleRadians, const PxVec3 &unitAxis)    // turns by the angle about the axis
   {
      // Half the angle is used because rotate applies the quaternion on both sides; a quarter turn
      // about z gives about (0, 0, 0.707, 0.707). An axis that is not of unit length gives a
      // quaternion that is not either.
      const PxReal s = std::sin(angleRadians * 0.5f);
      x = unitAxis.x * s; y = unitAxis.y * s; z = unitAxis.z * s; w = std::cos(angleRadians * 0.5f);
   }

   PxReal magnitudeSquared()const { return x * x + y * y + z * z + w * w; }
   // Equals the inverse only at unit length, which rotateInv relies on.
   PxQuat getConjugate()const     { return {-x, -y, -z, w}; }
   // A zero quaternion has no direction to keep, so it becomes the identity instead of dividing by
   // zero.
   PxQuat getNormalized()const    { const PxReal m = std::sqrt(magnitudeSquared()); return m > 0 ? PxQuat(x / m, y / m, z / m, w / m) : PxQuat(); }
   bool   isFinite()const         { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w); }
   // The right operand turns first: (a * b).rotate(v) matches a.rotate(b.rotate(v)), so the order
   // matters.
   PxQuat operator*(const PxQuat &q)const
   {
      return {w * q.x + q.w * x + y * q.z - q.y * z,
              w * q.y + q.w * y + z * q.x - q.z * x,
              w * q.z + q.w * z + x * q.y - q.x * y,
              w * q.w - x * q.x - y * q.y - z * q.z};
   }
   PxVec3 rotate(const PxVec3 &v)const                     // this * v * conjugate
   {
      // Two cross products replace the full quaternion products. For a quarter turn about z and v
      // = (1, 0, 0), t is (0, 1.414, 0), t * w is (0, 1, 0) and u x t is (-1, 0, 0), which sum to
      // (0, 1, 0).
      const PxVec3 u(x, y, z);
      const PxVec3 t = u.cross(v) * 2.0f;
      return v + t * w + u.cross(t);
   }
   PxVec3 rotateInv(const PxVec3 &v)const { return getConjugate().rotate(v); }
   PxVec3 getBasisVector0()const { return rotate(PxVec3(1, 0, 0)); }
   PxVec3 getBasisVector1()const { return rotate(PxVec3(0, 1, 0)); }
   PxVec3 getBasisVector2()const { return rotate(PxVec3(0, 0, 1)); }

   PxReal x, y, z, w;
};

} // namespace physx
