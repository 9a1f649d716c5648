#include "Game/NavMesh.h"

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

void NavMesh::del() {}

} // namespace TG::Game
