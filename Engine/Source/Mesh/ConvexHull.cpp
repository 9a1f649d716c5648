// A Graham scan around the leftmost point, with a small tolerance for nearly straight corners.
#include "Mesh/ConvexHull.h"

#include "Memory/Sort.h"

#include <cmath>
#include <limits>

namespace TG {

namespace {

constexpr Flt Eps = 1.0f / 32768;                  // 2^-15

// A total order for the sort even with NaN: NaN sorts after every number.
Int CompareDescending(Flt a, Flt b)
{
   const Bool na = std::isnan(a), nb = std::isnan(b);
   // Two NaNs compare equal and a lone one goes last on either side, so the sort never gets
   // contradictory answers.
   if(na || nb) return na == nb ? 0 : na ? 1 : -1;
   return a > b ? -1 : a < b ? 1 : 0;
}

} // namespace

Int CompareHullPoints(const HullPoint &a, const HullPoint &b)
{
   if(const Int c = CompareDescending(a.slope, b.slope)) return c;
   // Negated so that nearer points come first; at slope +infinity this puts the pivot, at distance
   // 0, before the points straight above it.
   return -CompareDescending(a.distance, b.distance);
}

Bool ConvexHullPopTest(const Vec2 &prev, const Vec2 &last, const Vec2 &p)
{
   // Positive for a clockwise turn: (0,0), (0,1), (1,1) gives 1 and last stays, while (0,0),
   // (1,0), (1,1) gives -1 and it leaves.
   const Flt g = (last.x - p.x) * (prev.y - p.y) - (last.y - p.y) * (prev.x - p.x);
   if(std::isnan(g)) return true;
   if(g < -Eps) return true;
   if(g > 0) return false;
   // Nearly straight: last leaves if p is at least as far from prev, which also drops a repeated
   // point.
   const Flt np = (p.x - prev.x) * (p.x - prev.x) + (p.y - prev.y) * (p.y - prev.y);
   const Flt nl = (last.x - prev.x) * (last.x - prev.x) + (last.y - prev.y) * (last.y - prev.y);
   return np >= nl;
}

void ConvexHullXZ(MemPtr<Vec2> out, const Vec *points, Int count)
{
   out.clear();
   if(count <= 0 || !points) return;
   if(count == 1) { out.add(Vec2(points[0].x, points[0].z)); return; }

   Int pivot = count - 1;
   for(Int i = count - 2; i >= 0; i--) {
      const Vec &p = points[i], &b = points[pivot];
      if(p.x < b.x || (p.x == b.x && p.z < b.z)) pivot = i;
   }
   const Flt px = points[pivot].x, pz = points[pivot].z;

   Memt<HullPoint, 4096> records;
   records.setNum(count);
   for(Int i = 0; i < count; i++) {
      HullPoint &r = records[i];
      r.x = points[i].x;
      r.z = points[i].z;
      const Flt dx = r.x - px, dz = r.z - pz;
      // For the pivot 0 / 0 would be NaN and sort it last. No dx is negative, so descending slopes
      // run clockwise from straight up.
      r.slope = dx == 0 && dz == 0 ? std::numeric_limits<Flt>::infinity() : dz / dx;
      r.distance = std::fabs(dx) + std::fabs(dz);
   }
   TypedCompare<HullPoint> compare{CompareHullPoints};
   SortUser(records.data(), count, Int(sizeof(HullPoint)), TypedCompare<HullPoint>::Call, &compare);

   out.add(Vec2(records[0].x, records[0].z));
   out.add(Vec2(records[1].x, records[1].z));
   for(Int i = 2; i < count; i++) {
      // The size test keeps the first corner in place; each point is added once and removed at
      // most once, so the scan is linear.
      const Vec2 p(records[i].x, records[i].z);
      while(out.elms() >= 2 && ConvexHullPopTest(*out[out.elms() - 2], *out[out.elms() - 1], p)) out.removeLast();
      out.add(p);
   }
}

} // namespace TG
