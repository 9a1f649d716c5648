#pragma once
// Thread: a function called again and again on its own system thread until it returns false or
// a stop is asked. Started held at a gate, named and given its priority, then let go; it runs
// on a 1 MiB stack with the processor's denormals-are-zero mode on. A thread is never killed:
// it could hold the heap's, the log's or a cache's lock, so deleting it waits for it to end.
#include "Misc/Base.h"
#include "Misc/Sync.h"
#include "Platform/Thread.h"

#include <atomic>

namespace TG {

void SetThreadName(CChar8 *name, ULong threadId);  // for debuggers and the system's task list; cut to 15 bytes

struct Thread {
   using Func = Bool (*)(Thread &thread);          // true: call me again

   Ptr user = nullptr;                             // handed through to the function

   Thread();
  ~Thread() { del(); }
   Thread(const Thread &) = delete;
   Thread &operator=(const Thread &) = delete;

   Bool create  (Func func, Ptr user = nullptr, Int priority = 0, Bool paused = false, CChar8 *name = nullptr); // false when the system thread could not start
   Bool created ()const { return _started; }       // a system thread is held, running or ended
   Bool active  ()const { return _active.load(std::memory_order_acquire); } // from create until the function loop ends
   Bool wantStop()const { return _want_stop.load(std::memory_order_acquire); } // long functions return early when set
   Int  priority()const { return _priority; }      // -3..3; 127 before one was applied
   void priority(Int p);                           // clamped to -3..3, applied while active
   void stop    ();                                // no further call; a paused thread ends without its first
   void pause   ();                                // no further call until resume; the current one finishes
   Bool paused  ()const { return _want_pause.load(std::memory_order_acquire); }
   void resume  ();                                // a paused thread makes its next call
   Bool wait    (Int ms = -1);                     // true once the function loop has ended, or when there is no thread
   void del     (Int ms = -1);                     // stop, wait and release; past ms it keeps waiting

private:
   static void Entry(Ptr thread);
   void clear();

   std::atomic<Bool>     _want_stop{false};
   std::atomic<Bool>     _want_pause{false};
   std::atomic<Bool>     _active{false};
   SByte                 _priority = 127;
   Bool                  _started = false;         // _system holds a thread
   Func                  _func = nullptr;
   SyncEvent             _resume{true};
   Platform::ThreadStore _system;
};

} // namespace TG
