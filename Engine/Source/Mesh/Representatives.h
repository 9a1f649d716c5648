#pragma once
// The representative search over a cell grid, shared by the point grouping and the vertex
// representatives. Internal to the mesh code.
#include "Mesh/IndexGroups.h"

namespace TG {

// Access gives pos(i), a writable rep(i) and equal(i, candidate). Cells are visited in increasing index
// and each cell's points in list order; a point tries the self-representing points of the 13 neighbour
// cells before its own (each from the last listed back) and then the earlier points of its own cell, and
// takes the first equal one. A representative therefore always comes first and represents itself.
// Returns the number of points that represent themselves.
template<typename Access> Int SearchRepresentatives(Int n, const Box &box, const Access &access)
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
   Int selves = 0;
   for(Int z = 0, cell = 0; z < cz; z++)
      for(Int y = 0; y < cy; y++)
         for(Int x = 0; x < cx; x++, cell++) {
            const IndexGroup &own = cells.group[cell];
            for(Int li = 0; li < own.count; li++) {
               const Int p = own.list[li];
               Int found = -1;
               for(const auto &d : Neighbours) {
                  const Int nx = x + d[0], ny = y + d[1], nz = z + d[2];
                  if(nx < 0 || nx >= cx || ny < 0 || ny >= cy || nz < 0) continue;
                  const IndexGroup &other = cells.group[nx + cx * (ny + cy * nz)];
                  for(Int k = other.count - 1; k >= 0 && found < 0; k--) {
                     const Int q = other.list[k];
                     if(access.rep(q) == q && access.equal(p, q)) found = q;
                  }
                  if(found >= 0) break;
               }
               for(Int k = li - 1; k >= 0 && found < 0; k--) {
                  const Int q = own.list[k];
                  if(access.rep(q) == q && access.equal(p, q)) found = q;
               }
               if(found < 0) { found = p; selves++; }
               access.rep(p) = found;
            }
         }
   return selves;
}

} // namespace TG
