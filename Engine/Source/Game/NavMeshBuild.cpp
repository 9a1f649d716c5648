// The tile build: a cell's triangles voxelised by Recast, filtered, obstacles tagged, and the polygon
// tile made by Detour. The configuration arithmetic stays in float: the stored tiles were made that way.
#include "Game/NavMeshTile.h"

#include "Application/Error.h"
#include "Mesh/ConvexHull.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

#include <DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

// Turns world sizes into whole cells, rounded against the agent: radius and height up, climb down.
// With cs and ch 0.25, a radius of 0.6 gives 3 cells and a border of 6, a height of 1.9 gives 8,
// and a climb of 0.9 gives 3. The build repeats the border, region, contour and polygon values as
// its own numbers, so both places have to change together.
rcConfig makeRecastConfig(Flt cs, Flt ch, Flt agentRadius, Flt agentHeight, Flt agentMaxClimb)
{
   rcConfig c;
   std::memset(&c, 0, sizeof(c));
   c.cs                     = cs;
   c.ch                     = ch;
   c.walkableRadius         = Int(std::ceil(agentRadius / cs));
   c.borderSize             = c.walkableRadius + 3;
   c.walkableHeight         = Int(std::ceil(agentHeight / ch));
   c.walkableClimb          = Int(std::floor(agentMaxClimb / ch));
   c.maxEdgeLen             = Int(12.0f / cs);
   c.maxSimplificationError = 1.3f;
   c.minRegionArea          = 64;
   c.mergeRegionArea        = 400;
   c.maxVertsPerPoly        = 6;
   c.detailSampleDist       = cs * 6;
   c.detailSampleMaxError   = ch;
   return c;
}

void RecastErrorLog::doLog(const rcLogCategory category, const char *msg, const int len)
{
   if(category != RC_LOG_ERROR) return;
   Char8 line[512];
   // Leaves room for the 9 characters of the prefix and the terminator: at most 502 + 9 + 1 = 512
   // bytes. The length comes from len, as msg is copied without looking for its end.
   const Int n = std::min(std::max(len, 0), Int(sizeof(line)) - 10);
   std::memcpy(line, "[Recast] ", 9);
   std::memcpy(line + 9, msg, size_t(n));
   line[9 + n] = 0;
   LogLine(Str(line));
}

[[noreturn]] static void OutOfMemory() { FatalExit("Out of memory"); }

// Two neighbouring spans connect when their shared opening is tall enough and the step between
// their floors is small enough. Floors 10 and 12 with openings 20 and 10 high share 12 to 22: a
// gap of 10 and a step of 2.
static Bool GapPasses(const rcCompactSpan &a, const rcCompactSpan &b, Int walkableHeight, Int walkableClimb)
{
   const Int bot = std::max(Int(a.y), Int(b.y));
   const Int top = std::min(Int(a.y) + Int(a.h), Int(b.y) + Int(b.h));
   return top - bot >= walkableHeight && std::abs(Int(b.y) - Int(a.y)) <= walkableClimb;
}

// Drops the spans that erosion made unwalkable and packs the rest. Spans are addressed by index
// and links by position within a neighbour's column, so both have to be worked out again. The old
// arrays stay whole until the end because the links are found through them.
void compactRemoveNullAreas(rcCompactHeightfield &chf)
{
   const Int n = chf.spanCount;
   Int kept = 0;
   for(Int i = 0; i < n; i++) if(chf.areas[i] != RC_NULL_AREA) kept++;
   if(kept == n) return;

   // new index of every old span (-1: removed); the new cells from the kept spans, in their old order
   Mems<Int> remap; remap.setNum(n);
   const Int cells = chf.width * chf.height;
   Mems<rcCompactCell> newCells; newCells.setNum(cells);
   Int next = 0;
   for(Int c = 0; c < cells; c++) {
      const rcCompactCell &cell = chf.cells[c];
      const Int first = next;
      // Walking the cells in order keeps each column's spans together, as a cell can describe just
      // one index and a count.
      for(Int i = Int(cell.index), e = Int(cell.index + cell.count); i < e; i++) remap[i] = (chf.areas[i] != RC_NULL_AREA) ? next++ : -1;
      newCells[c].index = UInt(first);
      newCells[c].count = UInt(next - first);
   }

   // At least one entry is asked for, so that a null result means failed memory even when no span
   // is kept.
   rcCompactSpan *spans = static_cast<rcCompactSpan *>(rcAlloc(sizeof(rcCompactSpan) * std::max(kept, 1), RC_ALLOC_PERM));
   Byte          *areas = static_cast<Byte *>(rcAlloc(size_t(std::max(kept, 1)), RC_ALLOC_PERM));
   UShort        *dist  = chf.dist ? static_cast<UShort *>(rcAlloc(sizeof(UShort) * std::max(kept, 1), RC_ALLOC_PERM)) : nullptr;
   if(!spans || !areas || (chf.dist && !dist)) OutOfMemory();

   for(Int y = 0; y < chf.height; y++)
   for(Int x = 0; x < chf.width ; x++) {
      const rcCompactCell &cell = chf.cells[x + y * chf.width];
      for(Int i = Int(cell.index), e = Int(cell.index + cell.count); i < e; i++) {
         const Int ni = remap[i]; if(ni < 0) continue;
         const rcCompactSpan &s = chf.spans[i];
         // Floor, height and region carry over; the links are cleared and set again below.
         rcCompactSpan d = s;
         d.con = 0;
         for(Int dir = 0; dir < 4; dir++) {
            Int con = RC_NOT_CONNECTED;
            if(rcGetCon(s, dir) != RC_NOT_CONNECTED) {
               const Int nx = x + rcGetDirOffsetX(dir), ny = y + rcGetDirOffsetY(dir);
               if(nx >= 0 && ny >= 0 && nx < chf.width && ny < chf.height) {
                  const rcCompactCell &nc = chf.cells[nx + ny * chf.width];
                  // Counts the kept spans of the neighbour's column, which is what a link stores:
                  // if the lowest of three spans is removed, a link to the second changes from 1
                  // to 0.
                  Int pos = 0;
                  for(Int k = Int(nc.index), ke = Int(nc.index + nc.count); k < ke; k++) {
                     if(remap[k] < 0) continue;
                     // The first kept span that fits gets the link. A position of RC_NOT_CONNECTED
                     // or more has no room in the link's bits, so the side stays unconnected.
                     if(GapPasses(s, chf.spans[k], chf.walkableHeight, chf.walkableClimb)) { if(pos < RC_NOT_CONNECTED) con = pos; break; }
                     pos++;
                  }
               }
            }
            rcSetCon(d, dir, con);
         }
         spans[ni] = d;
         areas[ni] = chf.areas[i];
         if(dist) dist[ni] = chf.dist[i];
      }
   }
   // The number of cells is unchanged, so they are overwritten in place, while the span arrays are
   // swapped for the smaller ones.
   std::memcpy(chf.cells, newCells.data(), sizeof(rcCompactCell) * size_t(cells));
   rcFree(chf.spans); chf.spans = spans;
   rcFree(chf.areas); chf.areas = areas;
   if(chf.dist) { rcFree(chf.dist); chf.dist = dist; }
   chf.spanCount = kept;
}

// Marks the ground under the convex outline of the points, widened by margin. The range of heights
// begins agentHeight below the lowest point, because an agent whose floor is there would still
// touch the obstacle.
void RecastTile::tagConvexArea(const Vec *points, Int count, Flt margin, Flt agentHeight, rcCompactHeightfield &chf)
{
   if(count < 3) return;
   Flt lo = points[0].y, hi = points[0].y;
   for(Int i = 1; i < count; i++) { lo = std::min(lo, points[i].y); hi = std::max(hi, points[i].y); }
   const Flt hmin = lo - agentHeight, hmax = hi;

   Mems<Vec2> hull;
   ConvexHullXZ(hull, points, count);
   const Int n = hull.elms();
   // Points on one line enclose no area and mark nothing.
   if(n < 3) return;

   auto normal = [](const Vec2 &from, const Vec2 &to) {
      Vec2 e{-(to.y - from.y), to.x - from.x};       // (-dz, dx): outwards for the hull's turning
      const Flt len = std::sqrt(e.x * e.x + e.y * e.y);
      if(len > 0) { e.x /= len; e.y /= len; }
      return e;
   };
   Mems<Flt> verts;
   if(margin != 0) {
      verts.setNum(n * 2 * 3);
      for(Int i = 0; i < n; i++) {
         // Each corner becomes two points, one pushed out along the normal of each adjoining edge,
         // so corners are cut flat and do not grow into spikes. A square's corner at (1, 1) with
         // margin 0.5 gives (1.5, 1) and (1, 1.5). Taking the previous edge first keeps the
         // outline in order.
         const Vec2 &p = hull[i], &prev = hull[(i + n - 1) % n], &nxt = hull[(i + 1) % n];
         const Vec2 e = normal(prev, p), f = normal(p, nxt);
         Flt *v = &verts[i * 6];
         v[0] = p.x + e.x * margin; v[1] = 0; v[2] = p.y + e.y * margin;
         v[3] = p.x + f.x * margin; v[4] = 0; v[5] = p.y + f.y * margin;
      }
   } else {
      verts.setNum(n * 3);
      for(Int i = 0; i < n; i++) { verts[i * 3] = hull[i].x; verts[i * 3 + 1] = 0; verts[i * 3 + 2] = hull[i].y; }
   }
   RecastErrorLog ctx;
   rcMarkConvexPolyArea(&ctx, verts.data(), verts.elms() / 3, hmin, hmax, NAV_AREA_OBSTACLE, chf);
}

// Marks one shape, grown sideways by the agent's radius r and downwards by its height H, so that
// the agent can be treated as a point on the floor. Several shapes get an extra part of a cell to
// make up for the grid.
static void TagObstacle(rcContext &ctx, const Shape &s, Flt r, Flt H, rcCompactHeightfield &chf)
{
   const Flt cs = chf.cs, ch = chf.ch;
   switch(s.type) {
      case SHAPE_POINT: {
         const Vec &p = s.point;
         const Flt bmin[3] = {p.x - r, p.y - ch - H, p.z - r}, bmax[3] = {p.x + r, p.y + ch, p.z + r};
         rcMarkBoxArea(&ctx, bmin, bmax, NAV_AREA_OBSTACLE, chf);
      } break;
      case SHAPE_SEGMENT: {
         const Vec &a = s.segment.a, &b = s.segment.b;
         // Half the width of the strip around the segment, also used to lengthen it at both ends.
         const Flt sz = r + cs / 4;
         Flt dx = b.x - a.x, dz = b.z - a.z;
         const Flt len = std::sqrt(dx * dx + dz * dz);
         Flt q[4][2];
         // Length is measured in the ground plane, so a vertical segment has none and gets a
         // square around its foot instead.
         if(len > 0) {
            dx /= len; dz /= len;
            // p points across the strip and u along it. From (0, 0) to (4, 0) with sz 1 the
            // corners are (-1, -1), (-1, 1), (5, 1) and (5, -1).
            const Flt px = -dz * sz, pz = dx * sz, ux = dx * sz, uz = dz * sz;
            q[0][0] = a.x - ux - px; q[0][1] = a.z - uz - pz;
            q[1][0] = a.x - ux + px; q[1][1] = a.z - uz + pz;
            q[2][0] = b.x + ux + px; q[2][1] = b.z + uz + pz;
            q[3][0] = b.x + ux - px; q[3][1] = b.z + uz - pz;
         } else {
            q[0][0] = a.x - sz; q[0][1] = a.z - sz;
            q[1][0] = a.x - sz; q[1][1] = a.z + sz;
            q[2][0] = a.x + sz; q[2][1] = a.z + sz;
            q[3][0] = a.x + sz; q[3][1] = a.z - sz;
         }
         Vec pts[8];
         const Flt lo = std::min(a.y, b.y) - ch, hi = std::max(a.y, b.y) + ch;
         // the low corners carry H below them through the convex tagging's own agent height
         for(Int i = 0; i < 4; i++) { pts[i] = Vec(q[i][0], lo, q[i][1]); pts[i + 4] = Vec(q[i][0], hi, q[i][1]); }
         // Margin 0, as the corners already include the radius.
         RecastTile::tagConvexArea(pts, 8, 0, H, chf);
      } break;
      case SHAPE_BOX: {
         const Box &b = s.aabox;
         const Flt bmin[3] = {b.min.x - r, b.min.y - H, b.min.z - r}, bmax[3] = {b.max.x + r, b.max.y, b.max.z + r};
         rcMarkBoxArea(&ctx, bmin, bmax, NAV_AREA_OBSTACLE, chf);
      } break;
      case SHAPE_OBOX: {
         Vec pts[8]; s.obox.corners(pts);
         RecastTile::tagConvexArea(pts, 8, r + cs / 4, H, chf);
      } break;
      case SHAPE_BALL: {
         const Ball &b = s.ball;
         // The cylinder starts H below the ball and ends at its top: centre 5, radius 1 and H 2
         // give a base at 2 and a height of 4, up to 6.
         const Flt pos[3] = {b.pos.x, b.pos.y - (b.r + H), b.pos.z};
         rcMarkCylinderArea(&ctx, pos, b.r + r + cs / 2, 2 * b.r + H, NAV_AREA_OBSTACLE, chf);
      } break;
      case SHAPE_CAPSULE:
      case SHAPE_CYLINDER: {
         const Flt R = s.type == SHAPE_CAPSULE ? s.capsule.r : s.cylinder.r;
         const Flt L = s.type == SHAPE_CAPSULE ? s.capsule.h : s.cylinder.h;
         const Vec &c = s.type == SHAPE_CAPSULE ? s.capsule.pos : s.cylinder.pos;
         // pos is the middle of the shape and L its full height, so the upright cylinder runs from
         // H below the bottom to the top.
         const Flt pos[3] = {c.x, c.y - (L / 2 + H), c.z};
         rcMarkCylinderArea(&ctx, pos, R + r + cs / 2, L + H, NAV_AREA_OBSTACLE, chf);
      } break;
      case SHAPE_PYRAMID: {
         Vec pts[5]; s.pyramid.points(pts);
         RecastTile::tagConvexArea(pts, 5, r + cs / 4, H, chf);
      } break;
      default: break;                              // other shapes are no obstacles for the tile
   }
}

// Turns a compact heightfield into Detour tile data. Areas, distances and regions are written into
// chf, so a caller that needs it unmarked passes a copy. True with empty out means there is
// nothing to walk on; false means a step failed, and out is emptied then too.
Bool RecastTile::build(rcCompactHeightfield &chf, const Shape *shapes, Int count, Flt agentRadius, Flt agentHeight, Flt agentMaxClimb,
                       const Vec2i &xy, NavMeshCell *cell, Mems<Byte> &out)
{
   (void)cell;                                     // the owner of a tile is kept by the navigation mesh, not in the tile
   if(chf.spanCount <= 0) { out.del(); return true; }
   RecastErrorLog ctx;
   // Tagging comes before the regions, since these are split where the area changes. All shapes
   // write the same area, so their order makes no difference.
   for(Int i = count - 1; i >= 0; i--) TagObstacle(ctx, shapes[i], agentRadius, agentHeight, chf);

   // Must equal the borderSize of makeRecastConfig, which set the size of the grid: a different
   // value would cut the tile at the wrong cells.
   const Int border = Int(std::ceil(agentRadius / chf.cs)) + 3;
   if(!rcBuildDistanceField(&ctx, chf) || !rcBuildRegions(&ctx, chf, border, 64, 400)) { out.del(); return false; }

   rcContourSet *cset = rcAllocContourSet(); if(!cset) OutOfMemory();
   rcPolyMesh   *pmesh = nullptr;
   Bool          ok = false;
   if(rcBuildContours(&ctx, chf, 1.3f, Int(12.0f / chf.cs), *cset, RC_CONTOUR_TESS_WALL_EDGES)) {
      pmesh = rcAllocPolyMesh(); if(!pmesh) OutOfMemory();
      Bool usable = false;
      // A contour needs three vertices to give a polygon; with none like that the tile counts as
      // empty, not as failed.
      for(Int i = 0; i < cset->nconts; i++) if(cset->conts[i].nverts >= 3) { usable = true; break; }
      if(!usable) { out.del(); ok = true; }
      else if(rcBuildPolyMesh(&ctx, *cset, 6, *pmesh)) {
         // the detail stage stays off: tiles carry no detail meshes
         if(pmesh->npolys == 0) { out.del(); ok = true; }
         else if(pmesh->nverts <= 65536) {
            for(Int i = 0; i < pmesh->npolys; i++) {
               const Byte area = pmesh->areas[i];
               // Areas 1 and 2 get flags of their own. Any other area gets 0, which Detour's
               // default filter does not pass, so paths avoid those polygons.
               pmesh->flags[i] = area == 1 ? 1 : area == 2 ? 2 : 0;
            }
            dtNavMeshCreateParams p;
            // The zeros leave the detail mesh and off-mesh connection fields empty.
            std::memset(&p, 0, sizeof(p));
            p.verts = pmesh->verts; p.vertCount = pmesh->nverts;
            p.polys = pmesh->polys; p.polyFlags = pmesh->flags; p.polyAreas = pmesh->areas;
            p.polyCount = pmesh->npolys; p.nvp = pmesh->nvp;
            p.userId = 0; p.tileX = xy.x; p.tileY = xy.y; p.tileLayer = 0;
            rcVcopy(p.bmin, pmesh->bmin); rcVcopy(p.bmax, pmesh->bmax);
            // The climb is at least one cell height, the smallest step the grid can show.
            p.walkableHeight = agentHeight; p.walkableRadius = agentRadius; p.walkableClimb = std::max(chf.ch, agentMaxClimb);
            p.cs = chf.cs; p.ch = chf.ch; p.buildBvTree = true;
            unsigned char *data = nullptr; int size = 0;
            if(dtCreateNavMeshData(&p, &data, &size)) {
               // The data is copied because it comes from Detour's allocator and has to go back
               // through dtFree.
               out.setNumDiscard(size);
               std::memcpy(out.data(), data, size_t(size));
               dtFree(data);
               ok = true;
            }
         }
      }
   }
   rcFreePolyMesh(pmesh);
   rcFreeContourSet(cset);
   if(!ok) out.del();
   return ok;
}

// Builds a cell's plain tile from its geometry: triangles are collected and checked, voxelised
// with a border around the tile, filtered, eroded by the agent's radius and passed to build
// without obstacles. The compact heightfield stays in the cell, where setCellTile can copy it to
// cut obstacles out later.
Bool RecastTile::buildFromGeometry(NavMeshCell &cell, const MeshGeometry &geo, const Vec2i &xy, const NavMeshBuildParams &params)
{
   cell.clear();

   // triangles and quad halves with their areas
   const Int quads = geo.quads() > 0 && geo.quadVtx() ? geo.quads() : 0;
   const Int plain = geo.tris() > 0 && geo.triVtx() ? geo.tris() : 0;
   const Int tris  = plain + quads * 2;
   Mems<Int>  ind;   ind.setNum(tris * 3);
   Mems<Byte> areas; areas.setNum(tris);
   for(Int i = 0; i < plain; i++) {
      for(Int k = 0; k < 3; k++) ind[i * 3 + k] = geo.triVtx()[i].c[k];
      // Without flags every triangle gets area 1, which build turns into flag 1.
      areas[i] = geo.triFlags() ? geo.triFlags()[i] : 1;
   }
   for(Int q = 0; q < quads; q++) {
      const VecI4 &v = geo.quadVtx()[q];
      Int *t = &ind[(plain + q * 2) * 3];
      // The quad is split along corners 1 and 3 into (0, 1, 3) and (3, 1, 2). Both halves turn the
      // same way, so their normals agree in the slope test.
      t[0] = v.c[0]; t[1] = v.c[1]; t[2] = v.c[3];
      t[3] = v.c[3]; t[4] = v.c[1]; t[5] = v.c[2];
      areas[plain + q * 2] = areas[plain + q * 2 + 1] = geo.quadFlags() ? geo.quadFlags()[q] : 1;
   }
   // indices outside the vertex array would have Recast read past it
   const Int nv = geo.pos() ? geo.vtxs() : 0;
   for(Int i = 0; i < ind.elms(); i++) if(UInt(ind[i]) >= UInt(nv)) return false;

   // The cell size is adjusted so that a whole number of cells fills the tile and neighbours meet
   // exactly: a tile of 10 with cells of 0.3 gives 33 cells of about 0.303.
   const Int cellsPerTile = std::max(1, Int(params.tileSize / params.cellSize + 0.5f));
   const Flt cs = params.tileSize / Flt(cellsPerTile);
   Box box; box.from(geo.pos(), nv);
   const rcConfig cfg = makeRecastConfig(cs, params.cellHeight, params.agentRadius, params.agentHeight, params.agentMaxClimb);
   // The border lies on both sides: 33 cells with a border of 6 make a grid of 45. It lets erosion
   // see the geometry beyond the tile's edge, so a wall just outside still keeps the agent away.
   const Int  size = cellsPerTile + 2 * cfg.borderSize;
   const Flt  ox = Flt(xy.x) * params.tileSize, oz = Flt(xy.y) * params.tileSize;
   const Flt  bmin[3] = {ox - Flt(cfg.borderSize) * cs, box.min.y, oz - Flt(cfg.borderSize) * cs};
   const Flt  bmax[3] = {ox + params.tileSize + Flt(cfg.borderSize) * cs, box.max.y, oz + params.tileSize + Flt(cfg.borderSize) * cs};

   RecastErrorLog ctx;
   rcHeightfield *hf = rcAllocHeightfield(); if(!hf) OutOfMemory();
   Bool result = false;
   if(rcCreateHeightfield(&ctx, *hf, size, size, bmin, bmax, cs, cfg.ch)) {
      // The upward part of a unit normal is the cosine of the slope, so maxSlope is in radians; 45
      // degrees gives about 0.707.
      const Flt minUp = std::cos(params.maxSlope);
      const Vec *pos = geo.pos();
      for(Int i = 0; i < tris; i++) {
         const Vec &a = pos[ind[i * 3]], &b = pos[ind[i * 3 + 1]], &c = pos[ind[i * 3 + 2]];
         // Steep triangles are still rasterised, as they block the space they fill, but nobody can
         // stand on them.
         if(CrossN(b - a, c - a).y < minUp) areas[i] = RC_NULL_AREA;
      }
      // Reads the positions as a plain run of floats, so Vec must stay three floats without
      // padding.
      if(rcRasterizeTriangles(&ctx, reinterpret_cast<const Flt *>(pos), nv, ind.data(), areas.data(), tris, *hf, cfg.walkableClimb)) {
         // This filter can make spans walkable while the next two take walkable ones away, so it
         // runs first.
         rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
         rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
         rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
         Bool any = false;
         for(Int i = 0; i < size * size && !any; i++) any = hf->spans[i] != nullptr;
         // Set for an empty tile as well; setCellTile turns away a record whose x and y differ
         // from the place asked for.
         cell.x = xy.x; cell.y = xy.y;
         // An empty grid is a success with no tile data.
         if(!any) { cell.chf.cs = cs; cell.chf.ch = cfg.ch; result = true; }
         else if(rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, cell.chf)) {
            Bool eroded = true;
            if(cfg.walkableRadius > 0 && cell.chf.spanCount > 0) {
               eroded = rcErodeWalkableArea(&ctx, cfg.walkableRadius, cell.chf);
               // Erosion just marks spans as unwalkable; removing them here shrinks the
               // heightfield the cell keeps and the work of later builds.
               if(eroded) compactRemoveNullAreas(cell.chf);
            }
            if(eroded) {
               cell.chf.cs = cs; cell.chf.ch = cfg.ch;
               result = build(cell.chf, nullptr, 0, params.agentRadius, params.agentHeight, params.agentMaxClimb, xy, &cell, cell.tileData);
            }
         }
      }
   }
   rcFreeHeightField(hf);
   return result;
}

} // namespace TG
