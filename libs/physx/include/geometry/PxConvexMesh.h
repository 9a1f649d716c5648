#pragma once
// A convex hull made from a cooked stream: its vertices, its polygons and their vertex indices.
#include "common/PxBase.h"
#include "foundation/PxBounds3.h"

namespace physx {

struct PxHullPolygon {                         // 20 bytes
   PxReal mPlane[4];                           // normal x, y, z and distance: n . p + d = 0 on the face
   PxU16  mNbVerts;
   PxU16  mIndexBase;                          // its first index in the index buffer
};
static_assert(sizeof(PxHullPolygon) == 20);

class PxConvexMesh : public PxBase {
public:
   virtual PxU32         getNbVertices ()const = 0;
   virtual const PxVec3 *getVertices   ()const = 0;
   virtual const PxU8   *getIndexBuffer()const = 0; // one byte per polygon corner
   virtual PxU32         getNbPolygons ()const = 0;
   virtual bool          getPolygonData(PxU32 index, PxHullPolygon &data)const = 0; // false past the count
   virtual PxBounds3     getLocalBounds()const = 0;
   const char *getConcreteTypeName()const override { return "PxConvexMesh"; }
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxConvexMesh", superClass) || PxBase::isKindOf(superClass); }

protected:
   PxConvexMesh() : PxBase(PxConcreteType::eCONVEX_MESH) {}
};

} // namespace physx
