#pragma once
// The representative search over a cell grid, shared by the point grouping and the vertex
// representatives. Internal to the mesh code.
#include "Mesh/IndexGroups.h"

#include "Memory/Memt.h"

#include <cmath>
#include <cstring>

namespace TG {

// Access gives pos(i), a writable rep(i) and equal(i, candidate). Cells are visited in increasing index
// and each cell's points in list order; a point tries the self-representing points of the 13 neighbour
// cells before its own (each from the last listed back) and then the earlier points of its own cell, and
// takes the first equal one. A representative therefore always comes first and represents itself.
// reach is the largest per-axis distance equal points may have: a neighbour cell farther than that from
// the point cannot hold a match and is not searched, which leaves the outcome unchanged.
// Returns the number of points that represent themselves.
template<typename Access> Int SearchRepresentatives(Int n, const Box &box, Flt reach, const Access &access)
{
   if(n <= 0) return 0;
   BoxGrid grid;
   grid.create(box, n);
   const Int cx = grid.count[0], cy = grid.count[1], cz = grid.count[2];
   IndexGroups cells;
   cells.create(cx * cy * cz, n);
   for(Int i = n - 1; i >= 0; i--) {
      const Int cell = grid.cellIndex(access.pos(i));
      cells.elementGroup[i] = cell;
      cells.group[cell].count++;
   }
   cells.build();

   static constexpr Int Neighbours[13][3] = {
      {-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1},
      {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0},
   };
   // Per neighbour the walls it lies beyond, as bits of the near mask below: 1 x lower, 2 x upper,
   // 4 y lower, 8 y upper, 16 z lower. A neighbour is searched only when the point is near all of them.
   static constexpr Int Beyond[13] = {21, 20, 22, 17, 16, 18, 25, 24, 26, 5, 4, 6, 1};
   // The cell walls are recomputed here in float: a generous slack keeps rounding from hiding a neighbour.
   const Flt low[3] = {grid.box.min.x, grid.box.min.y, grid.box.min.z}, size[3] = {grid.cellSize.x, grid.cellSize.y, grid.cellSize.z};
   const Flt high[3] = {grid.box.max.x, grid.box.max.y, grid.box.max.z};
   Flt slack[3];
   for(Int a = 0; a < 3; a++) slack[a] = reach + (std::fabs(low[a]) + std::fabs(high[a]) + size[a]) * 1e-5f;
   // The self-representing points, cell by cell in walk order and each cell's in list order, with each
   // cell's range: the candidates of a search, tried from the last back, without the points that took
   // a representative.
   Memt<Int, 1024> selfList, selfFirstList;
   selfList.setNum(n);
   selfFirstList.setNum(cx * cy * cz + 1);
   Int *const self = selfList.data(), *const selfFirst = selfFirstList.data();
   Int selves = 0;
   for(Int z = 0, cell = 0; z < cz; z++)
      for(Int y = 0; y < cy; y++)
         for(Int x = 0; x < cx; x++, cell++) {
            const IndexGroup &own = cells.group[cell];
            selfFirst[cell] = selves;                   // also the end of the cell before
            for(Int li = 0; li < own.count; li++) {
               const Int p = own.list[li];
               const Vec &at = access.pos(p);
               const Flt offset[3] = {at.x - low[0] - Flt(x) * size[0], at.y - low[1] - Flt(y) * size[1], at.z - low[2] - Flt(z) * size[2]};
               // Per axis: the lower, the upper neighbour may hold a match; NaN keeps both. The neighbours
               // outside the grid are masked out too, so that most points, far from every wall, skip the walk.
               Int near = 0;
               if(!(offset[0] > slack[0]) && x > 0)          near |= 1;
               if(!(size[0] - offset[0] > slack[0]) && x + 1 < cx) near |= 2;
               if(!(offset[1] > slack[1]) && y > 0)          near |= 4;
               if(!(size[1] - offset[1] > slack[1]) && y + 1 < cy) near |= 8;
               if(!(offset[2] > slack[2]) && z > 0)          near |= 16;
               Int found = -1;
               if(near)
                  for(Int i = 0; i < 13; i++) {
                     if(Beyond[i] & ~near) continue;
                     const auto &d = Neighbours[i];
                     const Int other = (x + d[0]) + cx * ((y + d[1]) + cy * (z + d[2]));
                     for(Int k = selfFirst[other + 1] - 1; k >= selfFirst[other] && found < 0; k--)
                        if(access.equal(p, self[k])) found = self[k];
                     if(found >= 0) break;
                  }
               for(Int k = selves - 1; k >= selfFirst[cell] && found < 0; k--)
                  if(access.equal(p, self[k])) found = self[k];
               if(found < 0) { found = p; self[selves++] = p; }
               access.rep(p) = found;
            }
         }
   return selves;
}

// The same outcome as SearchRepresentatives at a reach of 0, where equal points share their exact position and
// so their cell: one pass in index order through a hash of the position bits. Each self-representing point is
// chained behind the earlier one at its position, so a point tries them from the last back, as the cell walk
// does. -0 and +0 are one position; a NaN coordinate matches nothing.
template<typename Access> Int SearchExactRepresentatives(Int n, const Access &access)
{
   if(n <= 0) return 0;
   Int slots = 16;
   while(slots < n * 2LL) slots *= 2;
   const UInt mask = UInt(slots) - 1;
   Memt<Int> latest, previous;                     // per slot the last self-representing point; per point the one before it at its position
   latest.setNum(slots);
   std::memset(latest.data(), 0xFF, sizeof(Int) * size_t(slots));
   previous.setNum(n);
   const auto bits = [](Flt f) { UInt u; std::memcpy(&u, &f, 4); return u == 0x80000000u ? 0u : u; };
   Int selves = 0;
   for(Int p = 0; p < n; p++) {
      const Vec &at = access.pos(p);
      if(std::isnan(at.x) || std::isnan(at.y) || std::isnan(at.z)) { access.rep(p) = p; selves++; continue; }
      const UInt x = bits(at.x), y = bits(at.y), z = bits(at.z);
      UInt h = x * 0x9E3779B1u ^ (y * 0x85EBCA77u + (y >> 15)) ^ (z * 0xC2B2AE3Du + (z >> 13));
      h ^= h >> 16;
      UInt slot = h & mask;
      for(;; slot = (slot + 1) & mask) {
         const Int q = latest[Int(slot)];
         if(q < 0) break;
         const Vec &other = access.pos(q);
         if(bits(other.x) == x && bits(other.y) == y && bits(other.z) == z) break;
      }
      Int found = -1;
      for(Int q = latest[Int(slot)]; q >= 0 && found < 0; q = previous[q]) if(access.equal(p, q)) found = q;
      if(found < 0) {
         found = p;
         selves++;
         previous[p] = latest[Int(slot)];
         latest[Int(slot)] = p;
      }
      access.rep(p) = found;
   }
   return selves;
}

} // namespace TG
