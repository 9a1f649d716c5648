#pragma once
// The convex hull of points seen from above: x and z, y up.
#include "Memory/MemPtr.h"
#include "Misc/Vec.h"

namespace TG {

struct HullPoint {                                 // a scratch record of the scan, 16 bytes
   Flt x, z;
   Flt slope;                                      // dz / dx from the pivot; +infinity straight above it and for the pivot itself
   Flt distance;                                   // |dx| + |dz| from the pivot
};
static_assert(sizeof(HullPoint) == 16);

// The corners from the point of smallest x (then smallest z), first towards +z, turning clockwise when x
// points right and z up. Points on an edge are dropped; out's previous content is cleared. Up to 4096
// points sort without a heap allocation.
void ConvexHullXZ     (MemPtr<Vec2> out, const Vec *points, Int count);
Int  CompareHullPoints(const HullPoint &a, const HullPoint &b); // slope descending, then distance ascending
Bool ConvexHullPopTest(const Vec2 &prev, const Vec2 &last, const Vec2 &p); // true: last leaves before p comes

} // namespace TG
