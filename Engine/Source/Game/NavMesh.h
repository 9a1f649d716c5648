#pragma once
// The world's navigation mesh: its worker thread, events and lock, the Detour mesh, the cell records
// whose tiles it holds, the pending-tile queue and the obstacle shapes.
#include "Game/NavMeshTile.h"
#include "Memory/Memb.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"

class dtNavMesh;

namespace TG::Game {

struct NavMeshPending {                    // a finished tile waiting for the world's thread
   Mems<Byte>   data;                      // tile data; the record it belongs to follows
   NavMeshCell *cell = nullptr;
};

struct NavMeshTileOwner { Int x, y; NavMeshCell *cell; };

struct NavMeshObstacle : Shape {           // a slot of the obstacle set; a new one holds no shape
   NavMeshObstacle() { type = SHAPE_NONE; }
};

struct NavMesh {
   Flt                     walkableRadius = 0, walkableHeight = 0, walkableClimb = 0; // from the first tile added
   dtNavMesh              *detour = nullptr; // not owned here; no program creates one
   Mems<NavMeshCell *>     cells;          // records whose tiles are in Detour
   Mems<NavMeshPending>    pending;        // under lock
   Memb<NavMeshObstacle>   obstacles{32};  // 32 slots per block; type SHAPE_NONE = free
   Mems<Int>               validObstacles; // slots holding a shape
   Mems<NavMeshTileOwner>  owners;         // which record owns the tile at (x, y)

   Thread    worker;                       // never started in this system; stopped all the same
   SyncEvent workerWake{true};
   SyncLock  lock;                         // around the pending-tile queue

   NavMesh() = default;
  ~NavMesh() { stopWorker(); del(); }
   NavMesh(const NavMesh &) = delete;
   NavMesh &operator=(const NavMesh &) = delete;

   void stopWorker();                      // stop flag, resume, wake, wait; the event reset
   void del       ();                      // meshes and queues freed

   // the one place a tile enters or leaves Detour; cell null removes what stands at xy
   void setCellTile(NavMeshCell *cell, const Vec2i &xy, Bool applyObstacles);
   NavMeshCell *ownerAt(Int x, Int y)const;
};

} // namespace TG::Game
