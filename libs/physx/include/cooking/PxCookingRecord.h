#pragma once
// What the stand-in's cooking was last given, kept for tests: each descriptor as passed (its
// pointers) and copies of the arrays it pointed to, widened to 32 bits.
#include "cooking/PxConvexMeshDesc.h"
#include "cooking/PxTriangleMeshDesc.h"
#include "geometry/PxConvexMesh.h"

#include <vector>

namespace physx {

struct PxCookedConvexCall {
   PxConvexMeshDesc           desc;
   std::vector<PxU32>         indices;
   std::vector<PxHullPolygon> polygons;
   bool                       cooked = false;
};

struct PxCookedTriangleCall {
   PxTriangleMeshDesc desc;
   std::vector<PxU32> indices;
   bool               cooked = false;
};

struct PxCookingRecord {
   std::vector<PxCookedConvexCall>   convex;         // the last four cookConvexMesh calls, oldest first
   std::vector<PxCookedTriangleCall> triangles;
   void clear() { convex.clear(); triangles.clear(); }
};

PxCookingRecord &PxGetCookingRecord();               // process-wide; cooking adds under its own lock, readers and clear serialise with cooking

class PxTriangleMesh;
// Gives the mesh a triangle remap (one source index per triangle); count must be its triangle count.
bool PxSetTrianglesRemapForTest(PxTriangleMesh &mesh, const PxU32 *remap, PxU32 count);

} // namespace physx
