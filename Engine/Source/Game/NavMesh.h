#pragma once
// The world's navigation mesh: its worker thread, events and lock. Its tiles and build queues are
// added with the tile code; until then it holds nothing to free.
#include "Misc/Sync.h"
#include "Misc/Thread.h"

namespace TG::Game {

struct NavMesh {
   Thread    worker;                       // never started in this system; stopped all the same
   SyncEvent workerWake{true};
   SyncLock  lock;                         // around the pending-tile queue

   NavMesh() = default;
  ~NavMesh() { stopWorker(); }
   NavMesh(const NavMesh &) = delete;
   NavMesh &operator=(const NavMesh &) = delete;

   void stopWorker();                      // stop flag, resume, wake, wait; the event reset
   void del       ();                      // meshes and queues freed
};

} // namespace TG::Game
