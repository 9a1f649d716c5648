#pragma once
// The edge list being built from faces: one record per vertex pair, kept sorted by (hi, lo) while
// faces add their sides.
#include "Mesh/IndexGroups.h"
#include "Memory/Memt.h"

namespace TG {

struct SortedEdge {                                // 32 bytes
   Int     lo, hi;                                 // the smaller and the larger vertex index
   FaceRef faceRising;                             // the face running lo to hi, -1 when none
   FaceRef faceFalling;                            // the face running hi to lo, -1 when none
   Vec     normalSum;                              // of the faces added so far
   Byte    concave;                                // a later face's next corner lay in front of the summed normal
};

struct SortedEdges : Memt<SortedEdge, 2048> {
   // face has a side from a to b; sideEnd is b's position, third the corner after b; normal may be null.
   void add(Int a, Int b, FaceRef face, const Vec *normal, const Vec &sideEnd, const Vec &third);
};

Int CompareSortedEdges(const SortedEdge &a, const SortedEdge &b); // concave first, then hi, then lo

} // namespace TG
