/*
 * Keeps the tiles in a Detour mesh in step with the cell records that supply them. setCellTile
 * empties the place first, then adds the plain tile or one rebuilt around obstacles, and lists the
 * record in cells and owners once Detour has accepted it; del empties the mesh through the same
 * path. The lock covers the pending queue alone, so calls that change tiles belong on one thread.
 */
#include "Game/NavMesh.h"

#include <DetourNavMesh.h>

#include <cstring>

namespace TG::Game {

// A paused worker must be resumed to see the stop; Thread::wait returns at once when none was started.
void NavMesh::stopWorker()
{
   worker.stop();
   if(worker.paused()) worker.resume();
   workerWake.signal();
   worker.wait();
   worker.del();
   workerWake.reset();
}

void NavMesh::del()
{
   // Must run before owners is emptied, since setCellTile finds the record to release through it.
   while(cells.elms()) { NavMeshCell *c = cells[cells.elms() - 1]; setCellTile(nullptr, Vec2i{c->x, c->y}, false); }
   { ScopedSyncLock locker(lock); pending.del(); }
   obstacles.del(); validObstacles.del(); owners.del();
   walkableRadius = walkableHeight = walkableClimb = 0;
}

NavMeshCell *NavMesh::ownerAt(Int x, Int y)const
{
   for(Int i = 0; i < owners.elms(); i++) if(owners[i].x == x && owners[i].y == y) return owners[i].cell;
   return nullptr;
}

static Bool Overlap(const Box &a, const Box &b)
{
   return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y && a.min.z <= b.max.z && a.max.z >= b.min.z;
}

void NavMesh::setCellTile(NavMeshCell *cell, const Vec2i &xy, Bool applyObstacles)
{
   // 1-3: the record holding the tile at xy now gives it up
   NavMeshCell *old = (detour && detour->getTileAt(xy.x, xy.y, 0)) ? ownerAt(xy.x, xy.y) : nullptr;
   // A record already in place stays as it is, even with applyObstacles set; take it out with a
   // null cell first to have it rebuilt.
   if(old && old == cell) return;
   if(old) {
      old->owner = nullptr;
      for(Int i = cells.elms() - 1; i >= 0; i--) if(cells[i] == old) { cells[i] = cells[cells.elms() - 1]; cells.removeLast(); break; }
      ScopedSyncLock locker(lock);
      for(Int i = pending.elms() - 1; i >= 0; i--) if(pending[i].cell == old) pending.remove(i);
   }
   // 4: a record held elsewhere leaves there first
   if(cell && cell->owner) { NavMesh *o = cell->owner; o->setCellTile(nullptr, Vec2i{cell->x, cell->y}, false); cell->owner = nullptr; }

   // 5: what stands at xy leaves Detour
   if(!detour) return;
   if(const dtTileRef ref = detour->getTileRefAt(xy.x, xy.y, 0)) detour->removeTile(ref, nullptr, nullptr);
   for(Int i = owners.elms() - 1; i >= 0; i--) if(owners[i].x == xy.x && owners[i].y == xy.y) owners.remove(i);

   // 6-9
   if(!cell || !cell->tileData.elms() || cell->x != xy.x || cell->y != xy.y) return;
   // Zero means not yet known; the first tile's header supplies the agent's sizes.
   if(walkableRadius == 0) {
      dtMeshHeader h; std::memcpy(&h, cell->tileData.data(), sizeof(h));
      walkableRadius = h.walkableRadius; walkableHeight = h.walkableHeight; walkableClimb = h.walkableClimb;
   }
   if(applyObstacles) {
      const Box area = cell->bounds();
      Mems<Shape> hit;
      for(Int i = validObstacles.elms() - 1; i >= 0; i--) {
         const Shape &s = obstacles[validObstacles[i]];
         Box b; s.box(b);
         b.min.x -= walkableRadius; b.max.x += walkableRadius; b.min.z -= walkableRadius; b.max.z += walkableRadius;
         // An agent standing below a shape hits it with its head: a bottom at 3 and a height of 2
         // reach down to 1.
         b.min.y -= walkableHeight;
         if(Overlap(b, area)) hit.New() = s;
      }
      if(!hit.elms()) cell->obstacleTileData.del();
      else if(cell->ensureHeightfield()) {
         rcCompactHeightfield copy;
         // The build writes into the heightfield, so it gets a copy and the cell's own stays
         // unmarked.
         ChfCopy(copy, cell->chf);
         RecastTile::build(copy, hit.data(), hit.elms(), walkableRadius, walkableHeight, walkableClimb, xy, cell, cell->obstacleTileData);
         ChfFree(copy);
      } else cell->obstacleTileData.del();   // a heightfield that cannot be read: the plain tile goes in
   }
   Mems<Byte> &data = cell->obstacleTileData.elms() ? cell->obstacleTileData : cell->tileData;
   // With flags 0 Detour keeps using this buffer without owning it, so it must stay unchanged
   // until the tile is removed.
   if(dtStatusSucceed(detour->addTile(data.data(), data.elms(), 0, 0, nullptr))) {
      cell->owner = this;
      cells.New() = cell;
      owners.New() = NavMeshTileOwner{xy.x, xy.y, cell};
   }
}

} // namespace TG::Game
