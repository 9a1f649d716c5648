#pragma once
// Calls that any thread leaves for the main thread; the frame step runs them once per frame.
#include "Memory/Memc.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct CallLaterQueue {
   struct DataCall {                                   // a function and the pointer it is called with
      void (*func)(Ptr data);
      Ptr    data;
   };

   CallLaterQueue() = default;
  ~CallLaterQueue() = default;                         // the lock goes first, then the lists, the last one first
   CallLaterQueue(const CallLaterQueue &) = delete;
   CallLaterQueue &operator=(const CallLaterQueue &) = delete;

   void add     (void (*func)());                      // any thread
   void add     (void (*func)(Ptr data), Ptr data);    // any thread
   Bool addOnce (void (*func)());                      // nothing when the plain list holds it already; true when added
   void remove  (void (*func)(Ptr data), Ptr data);    // every queued {func, data} of the data list, the last first
   Bool pending ()const { return _queued.load(std::memory_order_relaxed) > 0; } // something queued; no lock taken
   void run     ();                                    // main thread: everything queued so far, plain calls first
   void delLists();                                    // frees the four lists, the last one first

   Memc<void (*)()> plain;                             // 8-byte entries
   Memc<void (*)()> plainRun;                          // the run copy, walked outside the lock
   Memc<DataCall>   data;                              // 16-byte entries
   Memc<DataCall>   dataRun;
   SyncLock         lock;

private:
   std::atomic<Int> _queued{0};                        // entries of plain and data
};
static_assert(sizeof(CallLaterQueue::DataCall) == 16);

} // namespace TG
