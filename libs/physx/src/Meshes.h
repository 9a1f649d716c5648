/*
 * Gives the data of a cooked stream the interface's mesh getters. The two Read functions build the
 * objects, whose arrays the getters return by pointer, so those pointers live no longer than the
 * mesh. BulletMeshShape later turns a triangle mesh into Bullet's form and caches it on the mesh.
 */
#pragma once
// The stand-in's mesh objects, made from cooked streams.
#include "Internal.h"
#include "cooking/PxCookedStream.h"
#include "foundation/PxIO.h"
#include "geometry/PxConvexMesh.h"
#include "geometry/PxTriangleMesh.h"

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace physx::internal {

PxBounds3 BoundsOf(const PxVec3 *points, PxU32 count);

class ConvexMesh : public PxConvexMesh {
public:
   void          release       () override { Delete(this); }
   PxU32         getNbVertices ()const override { return vertices.size(); }
   const PxVec3 *getVertices   ()const override { return vertices.data(); }
   const PxU8   *getIndexBuffer()const override { return indices.data(); }
   PxU32         getNbPolygons ()const override { return polygons.size(); }
   // Polygons refer to their corners through the index buffer, so a polygon's data means nothing
   // without getIndexBuffer.
   bool          getPolygonData(PxU32 index, PxHullPolygon &data)const override;
   PxBounds3     getLocalBounds()const override { return bounds; }

   Array<PxVec3>        vertices;
   Array<PxHullPolygon> polygons;
   Array<PxU8>          indices;
   PxBounds3            bounds;
};

class TriangleMesh : public PxTriangleMesh {
public:
   void                release             () override { Delete(this); }
   PxU32               getNbVertices       ()const override { return vertices.size(); }
   const PxVec3       *getVertices         ()const override { return vertices.data(); }
   PxU32               getNbTriangles      ()const override { return triangleCount; }
   // The caller must read getTriangleMeshFlags to know the width of what this points to. The cast
   // gives both branches of the conditional one type; without it the two pointer types do not mix.
   const void         *getTriangles        ()const override { return small ? static_cast<const void *>(indices16.data()) : indices32.data(); }
   PxTriangleMeshFlags getTriangleMeshFlags()const override { return small ? PxTriangleMeshFlags(PxTriangleMeshFlag::e16_BIT_INDICES) : PxTriangleMeshFlags(); }
   const PxU32        *getTrianglesRemap   ()const override { return remap.data(); }
   PxBounds3           getLocalBounds      ()const override { return bounds; }

   Array<PxVec3> vertices;
   Array<PxU16>  indices16;
   Array<PxU32>  indices32;
   Array<PxU32>  remap;
   PxU32         triangleCount = 0;
   // Selects which of the two index arrays the getters expose, and so must agree with the one that
   // was filled.
   bool          small         = false;             // 16-bit indices
   PxBounds3     bounds;
   // Bullet's view of the mesh, made when a shape first needs it and shared by every shape.
   btTriangleIndexVertexArray *bulletArray = nullptr;
   btBvhTriangleMeshShape     *bulletShape = nullptr;
   // Defined elsewhere because the Bullet types are merely declared here, and deleting an
   // incomplete type would skip its destructor.
   ~TriangleMesh() override;
};

btBvhTriangleMeshShape *BulletMeshShape(TriangleMesh &mesh); // null for a mesh Bullet cannot take

ConvexMesh   *ReadConvexMesh  (PxInputStream &stream); // null for anything but a cooked convex
// Null when the stream holds no cooked triangle mesh; createTriangleMesh turns that into an error
// report.
TriangleMesh *ReadTriangleMesh(PxInputStream &stream);

} // namespace physx::internal
