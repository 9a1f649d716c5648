/*
 * Turns river segments and lakes into water geometry for one rectangle, in coordinates relative to
 * its minimum corner. Rivers become centreline edges: a segment is clipped to the rectangle, cut
 * where its water sinks to the minimum level, then given a vertex at each end unless a lake covers
 * it. Lakes become flat quads. Both gather functions empty their output lists first and return the
 * number of pieces.
 */
#include "Game/ProcGenTerrain.h"

#include "Memory/Sort.h"
#include "Misc/Numeric.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace TG {

// Water stands 0.55 of the river's depth below the segment's level: a width of 10 at level 20 with
// a depth limit of 18 gives 14.5. -FLT_MAX marks a dry spot, which can't pass a minimum level
// test.
Flt RiverSegment::waterLevelAt(const Flt t)const
{
   const Flt w = width0 + (width1 - width0) * t;
   if(w <= 0) return -FLT_MAX;
   const Flt D = std::min(w, ProcGen::rivers ? ProcGen::rivers->maxDepth : 18.0f);
   if(D < 0.5f) return -FLT_MAX;
   return level0 + (level1 - level0) * t - 0.55f * D;
}

// Returns the vertex's index, or -1 when none is added. Subtracting the origin in Dbl keeps the
// precision of far-off positions before the narrowing to Flt.
Int RiverSegment::addWaterVertex(const Flt t, const Flt minLevel, const Dbl originX, const Dbl originZ, Memc<RiverWaterVertex> &vertices)const
{
   const Dbl px = x0 + (Dbl(x1) - x0) * t, pz = z0 + (Dbl(z1) - z0) * t;
   const Flt L = waterLevelAt(t);
   if(!(minLevel < L)) return -1;
   for(Int i = ProcGen::lakes.elms() - 1; i >= 0; i--) {
      const LakePolygon &lake = ProcGen::lakes[i];
      if(!lake.boundsContain(px, pz) || !lake.contains(px, pz)) continue;
      if(L < lake.level + 0.3f) return -1; // under the lake's surface
      break;
   }
   const Flt w = width0 + (width1 - width0) * t;
   // At 0.48 of the width riverAt's bed lies about 0.53 D below the level, close to the water's
   // 0.55 D, so the surface ends near the bank.
   vertices.add(RiverWaterVertex{Flt(px - originX), L, Flt(pz - originZ), 0.48f * w});
   return vertices.elms() - 1;
}

Bool RiverSegment::clipToRect(const Dbl minX, const Dbl minZ, const Dbl maxX, const Dbl maxZ, Flt &t0, Flt &t1)const
{
   Dbl lo = 0, hi = 1;
   const Dbl dx = Dbl(x1) - x0, dz = Dbl(z1) - z0;
   // Each bound as p * t <= q: p < 0 enters, p > 0 leaves, p = 0 is inside or outside for good.
   const Dbl p[4] = {-dx, dx, -dz, dz};
   const Dbl q[4] = {x0 - minX, maxX - x0, z0 - minZ, maxZ - z0};
   for(Int i = 0; i < 4; i++) {
      if(p[i] == 0) {
         if(q[i] < 0) return false;
         continue;
      }
      // For x from 0 to 10 against 2..5, the first bound gives r = 0.2 and the second 0.5, so t
      // runs from 0.2 to 0.5.
      const Dbl r = q[i] / p[i];
      if(p[i] < 0) {
         if(r > hi) return false;
         lo = std::max(lo, r);
      } else {
         if(r < lo) return false;
         hi = std::min(hi, r);
      }
   }
   t0 = Flt(lo);
   t1 = Flt(hi);
   return lo < hi;
}

namespace ProcGen {

Int gatherRiverWater(const Dbl minX, const Dbl minZ, const Dbl maxX, const Dbl maxZ, const Flt minLevel, Memc<RiverWaterVertex> &vertices,
                     Memc<Vec2i> &edges)
{
   vertices.clear();
   edges.clear();
   if(!rivers) return 0;
   const RiverNetwork &net = *rivers;
   if(net.w <= 0 || net.h <= 0) return 0;
   auto column = [&](const Dbl v, const Int origin, const Int count) {
      return Int(std::clamp<Long>(Long(std::floor(v / net.cellSize)) - origin, 0, count - 1));
   };
   const Int c0 = column(minX, net.ox, net.w), c1 = column(maxX, net.ox, net.w);
   const Int r0 = column(minZ, net.oz, net.h), r1 = column(maxZ, net.oz, net.h);

   Memc<Int> listed;                       // a segment listed by several cells is visited once
   for(Int r = r0; r <= r1; r++)
      for(Int c = c0; c <= c1; c++) {
         const Int *it, *end;
         net.cellSegments(c + r * net.w, it, end);
         for(; it != end; it++) listed.add(*it);
      }
   listed.sort([](const Int &a, const Int &b) { return a < b ? -1 : a > b ? 1 : 0; });

   // The cut aims 0.05 above minLevel to leave a margin in addWaterVertex, which tests against
   // minLevel itself.
   const Flt K = minLevel + 0.05f;
   for(Int i = 0; i < listed.elms(); i++) {
      if(i && listed[i] == listed[i - 1]) continue;
      const RiverSegment &seg = net.segments[listed[i]];
      if(std::max(seg.x0, seg.x1) < minX || std::min(seg.x0, seg.x1) > maxX ||
         std::max(seg.z0, seg.z1) < minZ || std::min(seg.z0, seg.z1) > maxZ) continue;
      Flt t0, t1;
      if(!seg.clipToRect(minX, minZ, maxX, maxZ, t0, t1)) continue;
      const Flt S = seg.waterLevelAt(t0), V = seg.waterLevelAt(t1);
      if(!(S > K) && !(V > K)) continue;
      if(!(S > K) || !(V > K)) {           // cut where the level crosses K
         // With S = 12, V = 8 and K = 9 the cut lies 0.75 of the way from t0 to t1. Just one end
         // is above K here, so S and V differ.
         const Flt cut = t0 + (t1 - t0) * Clamp((S - K) / (S - V), 0, 1);
         if(S > K) t1 = cut; else t0 = cut;
      }
      const Int a = seg.addWaterVertex(t0, minLevel, minX, minZ, vertices);
      const Int b = seg.addWaterVertex(t1, minLevel, minX, minZ, vertices);
      if(a >= 0 && b >= 0) edges.add(Vec2i(a, b));
   }
   return edges.elms();
}

Int gatherLakeWater(const Dbl minX, const Dbl minZ, const Dbl maxX, const Dbl maxZ, const Flt minLevel, Memc<Vec> &vertices, Memc<Int> &polygonSizes)
{
   vertices.clear();
   polygonSizes.clear();
   const Dbl probes[5][2] = {{(minX + maxX) / 2, (minZ + maxZ) / 2}, {minX, minZ}, {maxX, minZ}, {maxX, maxZ}, {minX, maxZ}};
   for(Int i = lakes.elms() - 1; i >= 0; i--) {
      const LakePolygon &lake = lakes[i];
      if(!(lake.level > minLevel + 2)) continue;
      if(lake.boundsMax.x < minX || lake.boundsMin.x > maxX || lake.boundsMax.y < minZ || lake.boundsMin.y > maxZ) continue;
      Bool relevant = false;
      for(Int p = 0; p < lake.points.elms() && !relevant; p++) {
         const Vec2 &pt = lake.points[p];
         relevant = pt.x >= minX && pt.x <= maxX && pt.y >= minZ && pt.y <= maxZ;
      }
      // A lake counts when one of its points is inside the rectangle, or when it holds the centre
      // or a corner, as when it surrounds the rectangle.
      for(Int p = 0; p < 5 && !relevant; p++) relevant = lake.contains(probes[p][0], probes[p][1]);
      if(!relevant) continue;
      const Dbl x0 = std::max<Dbl>(lake.boundsMin.x, minX), x1 = std::min<Dbl>(lake.boundsMax.x, maxX);
      const Dbl z0 = std::max<Dbl>(lake.boundsMin.y, minZ), z1 = std::min<Dbl>(lake.boundsMax.y, maxZ);
      if(!(x1 > x0) || !(z1 > z0)) continue;
      // The quad covers the lake's bounding box cut to the rectangle, not its outline.
      const Flt ax = Flt(x0 - minX), bx = Flt(x1 - minX), az = Flt(z0 - minZ), bz = Flt(z1 - minZ);
      vertices.add(Vec(ax, lake.level, az));
      vertices.add(Vec(ax, lake.level, bz));
      vertices.add(Vec(bx, lake.level, bz));
      vertices.add(Vec(bx, lake.level, az));
      polygonSizes.add(4);
   }
   return polygonSizes.elms();
}

} // namespace ProcGen
} // namespace TG
