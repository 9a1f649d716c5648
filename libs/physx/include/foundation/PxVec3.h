/*
 * Supplies the single-precision vector arithmetic that the quaternion, pose and bounds types build
 * on. The plain operators return new vectors, while the assigning ones and normalize change the
 * object in place. Normalising leaves a zero-length vector as zero, so callers that need a
 * direction must check for that.
 */
#pragma once
// A 3-component vector of the interface: world positions, normals and impulses.
#include "foundation/PxSimpleTypes.h"

#include <cmath>

namespace physx {

class PxVec3 {
public:
   PxVec3() : x(0), y(0), z(0) {}
   PxVec3(PxReal a, PxReal b, PxReal c) : x(a), y(b), z(c) {}
   // Explicit, so a lone number never turns into a vector unnoticed; it fills all three
   // components.
   explicit PxVec3(PxReal a) : x(a), y(a), z(a) {}

   PxVec3 operator+(const PxVec3 &v)const { return {x + v.x, y + v.y, z + v.z}; }
   PxVec3 operator-(const PxVec3 &v)const { return {x - v.x, y - v.y, z - v.z}; }
   PxVec3 operator-()const                { return {-x, -y, -z}; }
   PxVec3 operator*(PxReal f)const        { return {x * f, y * f, z * f}; }
   // Exact comparison without a tolerance; a vector holding a NaN is unequal even to itself.
   bool   operator==(const PxVec3 &v)const { return x == v.x && y == v.y && z == v.z; }
   bool   operator!=(const PxVec3 &v)const { return !(*this == v); }
   PxVec3 operator/(PxReal f)const        { return {x / f, y / f, z / f}; }
   PxVec3 &operator+=(const PxVec3 &v)    { x += v.x; y += v.y; z += v.z; return *this; }
   PxVec3 &operator-=(const PxVec3 &v)    { x -= v.x; y -= v.y; z -= v.z; return *this; }
   PxVec3 &operator*=(PxReal f)           { x *= f; y *= f; z *= f; return *this; }
   PxReal dot(const PxVec3 &v)const       { return x * v.x + y * v.y + z * v.z; }
   // Perpendicular to both operands, x cross y giving z; swapping the operands flips the sign, and
   // parallel ones give zero.
   PxVec3 cross(const PxVec3 &v)const     { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
   PxReal magnitudeSquared()const         { return dot(*this); }
   PxReal magnitude()const                { return std::sqrt(magnitudeSquared()); }
   PxVec3 getNormalized()const            { const PxReal m = magnitude(); return m > 0 ? *this / m : PxVec3(0); }
   // Returns the length from before the change: (3, 0, 4) returns 5 and becomes (0.6, 0, 0.8). A
   // return of 0 means the vector was left as it was.
   PxReal normalize()                     { const PxReal m = magnitude(); if(m > 0) *this = *this / m; return m; }
   bool   isZero()const                   { return x == 0 && y == 0 && z == 0; }
   bool   isFinite()const                 { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

   PxReal x, y, z;
};

// Lets the scalar stand on the left, which a member operator cannot do.
inline PxVec3 operator*(PxReal f, const PxVec3 &v) { return v * f; }

} // namespace physx
