/*
 * Plain value types that describe the form of a shape. Each derived geometry passes its own tag to
 * the PxGeometry constructor, and code that holds only a base reference reads getType to pick the
 * static_cast back to the right class. There are no virtual functions, so the tag has to match the
 * real type. The mesh geometries keep raw pointers to their meshes and neither count references
 * nor free them. Nothing is checked on construction; isValid of the concrete class says whether
 * the values can be used.
 */
#pragma once
// The shapes' geometries, all in the shape's local frame. Capsules lie along x; a plane is
// x = 0 of its pose, its normal +x.
#include "foundation/PxFlags.h"
#include "foundation/PxTransform.h"

namespace physx {

class PxConvexMesh;
class PxTriangleMesh;

struct PxGeometryType {
   enum Enum {
      eSPHERE,
      ePLANE,
      eCAPSULE,
      eBOX,
      eCONVEXMESH,
      eTRIANGLEMESH,
      eHEIGHTFIELD,
      // One past the last real type, and so their number: seven types, 0 to 6.
      eGEOMETRY_COUNT,
      eINVALID = -1,
   };
};

class PxGeometry {
public:
   PxGeometryType::Enum getType()const { return mType; }

protected:
   explicit PxGeometry(PxGeometryType::Enum type) : mType(type) {}
   PxGeometryType::Enum mType;
};

class PxBoxGeometry : public PxGeometry {
public:
   // Zero extents fail isValid, so a default box has to be filled in before use.
   PxBoxGeometry() : PxGeometry(PxGeometryType::eBOX), halfExtents(0) {}
   PxBoxGeometry(PxReal hx, PxReal hy, PxReal hz) : PxGeometry(PxGeometryType::eBOX), halfExtents(hx, hy, hz) {}
   explicit PxBoxGeometry(const PxVec3 &half) : PxGeometry(PxGeometryType::eBOX), halfExtents(half) {}
   bool isValid()const { return halfExtents.isFinite() && halfExtents.x > 0 && halfExtents.y > 0 && halfExtents.z > 0; }

   PxVec3 halfExtents;
};

class PxSphereGeometry : public PxGeometry {
public:
   PxSphereGeometry() : PxGeometry(PxGeometryType::eSPHERE), radius(0) {}
   explicit PxSphereGeometry(PxReal r) : PxGeometry(PxGeometryType::eSPHERE), radius(r) {}
   bool isValid()const { return std::isfinite(radius) && radius > 0; }

   PxReal radius;
};

class PxCapsuleGeometry : public PxGeometry {
public:
   PxCapsuleGeometry() : PxGeometry(PxGeometryType::eCAPSULE), radius(0), halfHeight(0) {}
   PxCapsuleGeometry(PxReal r, PxReal half) : PxGeometry(PxGeometryType::eCAPSULE), radius(r), halfHeight(half) {}
   // A halfHeight of 0 is allowed and leaves just the two half spheres, which is a ball; the
   // radius has to be above 0.
   bool isValid()const { return std::isfinite(radius) && std::isfinite(halfHeight) && radius > 0 && halfHeight >= 0; }

   PxReal radius;
   PxReal halfHeight;                         // of the cylinder between the two half spheres
};

class PxPlaneGeometry : public PxGeometry {
public:
   PxPlaneGeometry() : PxGeometry(PxGeometryType::ePLANE) {}
   bool isValid()const { return true; }
};

// Scale along the axes of the rotation (the identity here).
class PxMeshScale {
public:
   PxMeshScale() : scale(1), rotation() {}
   explicit PxMeshScale(PxReal s) : scale(s), rotation() {}
   PxMeshScale(const PxVec3 &s, const PxQuat &r) : scale(s), rotation(r) {}
   // The rotation need not be looked at: a scale of 1 along any set of axes leaves every point
   // where it is.
   bool isIdentity()const { return scale == PxVec3(1); }

   PxVec3 scale;
   PxQuat rotation;
};

struct PxConvexMeshGeometryFlag {
   enum Enum {
      eTIGHT_BOUNDS = 1 << 0,
   };
};
using PxConvexMeshGeometryFlags = PxFlags<PxConvexMeshGeometryFlag::Enum, PxU8>;

class PxConvexMeshGeometry : public PxGeometry {
public:
   PxConvexMeshGeometry() : PxGeometry(PxGeometryType::eCONVEXMESH), convexMesh(nullptr) {}
   PxConvexMeshGeometry(PxConvexMesh *mesh, const PxMeshScale &s = PxMeshScale(), PxConvexMeshGeometryFlags flags = PxConvexMeshGeometryFlags())
      : PxGeometry(PxGeometryType::eCONVEXMESH), scale(s), meshFlags(flags), convexMesh(mesh) {}
   // The scale must be positive on each axis, which is stricter than for triangle meshes: mirrored
   // hulls are refused.
   bool isValid()const { return convexMesh && scale.scale.isFinite() && scale.scale.x > 0 && scale.scale.y > 0 && scale.scale.z > 0; }

   PxMeshScale               scale;
   PxConvexMeshGeometryFlags meshFlags;
   PxConvexMesh             *convexMesh;
};

struct PxMeshGeometryFlag {
   enum Enum {
      eDOUBLE_SIDED = 1 << 1,
   };
};
using PxMeshGeometryFlags = PxFlags<PxMeshGeometryFlag::Enum, PxU8>;

class PxTriangleMeshGeometry : public PxGeometry {
public:
   PxTriangleMeshGeometry() : PxGeometry(PxGeometryType::eTRIANGLEMESH), triangleMesh(nullptr) {}
   PxTriangleMeshGeometry(PxTriangleMesh *mesh, const PxMeshScale &s = PxMeshScale(), PxMeshGeometryFlags flags = PxMeshGeometryFlags())
      : PxGeometry(PxGeometryType::eTRIANGLEMESH), scale(s), meshFlags(flags), triangleMesh(mesh) {}
   // Negative factors pass, so a mesh may be mirrored; only a zero, which would flatten it, is
   // refused.
   bool isValid()const { return triangleMesh && scale.scale.isFinite() && scale.scale.x != 0 && scale.scale.y != 0 && scale.scale.z != 0; }

   PxMeshScale         scale;
   PxMeshGeometryFlags meshFlags;
   PxTriangleMesh     *triangleMesh;
};

} // namespace physx
