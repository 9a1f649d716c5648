#pragma once
// A 3-component vector of the interface: world positions, normals and impulses.
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxVec3 {
public:
   PxVec3() : x(0), y(0), z(0) {}
   PxVec3(PxReal a, PxReal b, PxReal c) : x(a), y(b), z(c) {}
   explicit PxVec3(PxReal a) : x(a), y(a), z(a) {}

   PxVec3 operator+(const PxVec3 &v)const { return {x + v.x, y + v.y, z + v.z}; }
   PxVec3 operator-(const PxVec3 &v)const { return {x - v.x, y - v.y, z - v.z}; }
   PxVec3 operator-()const                { return {-x, -y, -z}; }
   PxVec3 operator*(PxReal f)const        { return {x * f, y * f, z * f}; }
   bool   operator==(const PxVec3 &v)const { return x == v.x && y == v.y && z == v.z; }
   bool   operator!=(const PxVec3 &v)const { return !(*this == v); }
   PxReal dot(const PxVec3 &v)const       { return x * v.x + y * v.y + z * v.z; }

   PxReal x, y, z;
};

inline PxVec3 operator*(PxReal f, const PxVec3 &v) { return v * f; }

} // namespace physx
