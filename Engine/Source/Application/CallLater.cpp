#include "Application/CallLater.h"

#include "Memory/Mem.h"
#include "Platform/Window.h"

namespace TG {

void CallLaterQueue::add(void (*func)())
{
   const ScopedSyncLock guard(lock);
   plain.add(func);
   _queued.fetch_add(1, std::memory_order_relaxed);
   Platform::WindowEventWake();            // a main loop at rest runs it at once
}

void CallLaterQueue::add(void (*func)(Ptr), Ptr user)
{
   const ScopedSyncLock guard(lock);
   data.add(DataCall{func, user});
   _queued.fetch_add(1, std::memory_order_relaxed);
   Platform::WindowEventWake();
}

Bool CallLaterQueue::addOnce(void (*func)())
{
   const ScopedSyncLock guard(lock);
   for(Int i = 0; i < plain.elms(); i++) if(plain[i] == func) return false;
   plain.add(func);
   _queued.fetch_add(1, std::memory_order_relaxed);
   Platform::WindowEventWake();
   return true;
}

void CallLaterQueue::remove(void (*func)(Ptr), Ptr user)
{
   const ScopedSyncLock guard(lock);
   for(Int i = data.elms() - 1; i >= 0; i--)
   {
      if(data[i].func != func || data[i].data != user) continue;
      data.remove(i, true);
      _queued.fetch_sub(1, std::memory_order_relaxed);
   }
}

// The lists are exchanged under the lock and walked outside it, so a called function may queue
// further calls; those wait for the next frame.
void CallLaterQueue::run()
{
   {
      const ScopedSyncLock guard(lock);
      // Same element types on both sides, so the records trade places as raw bytes.
      MemSwapFast(&plain, &plainRun, sizeof plain);
      MemSwapFast(&data, &dataRun, sizeof data);
      _queued.store(0, std::memory_order_relaxed);
   }
   for(Int i = 0; i < plainRun.elms(); i++) plainRun[i]();
   plainRun.clear();
   for(Int i = 0; i < dataRun.elms(); i++) dataRun[i].func(dataRun[i].data);
   dataRun.clear();
}

void CallLaterQueue::delLists()
{
   dataRun.del();
   data.del();
   plainRun.del();
   plain.del();
}

} // namespace TG
