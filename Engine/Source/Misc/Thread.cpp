#include "Misc/Thread.h"

#include "Platform/Cpu.h"

namespace TG {
namespace {

constexpr std::size_t StackBytes = 1 << 20;
constexpr SByte       NoPriority = 127;

// Per-thread nice values: the engine's -3..3 from idle to time-critical.
constexpr Int NiceOf[7] = {19, 10, 5, 0, -5, -10, -15};

} // namespace

void SetThreadName(CChar8 *name, ULong threadId) { Platform::SetThreadName(threadId, name); }

Thread::Thread() = default;

void Thread::clear()
{
   user = nullptr;
   _want_stop.store(false, std::memory_order_relaxed);
   _want_pause.store(false, std::memory_order_relaxed);
   _active.store(false, std::memory_order_relaxed);
   _priority = NoPriority;
   _started  = false;
   _func     = nullptr;
}

Bool Thread::create(Func func, Ptr user, Int priority, Bool paused, CChar8 *name)
{
   del();
   if(!func) return true;
   _func      = func;
   this->user = user;
   _want_pause.store(paused, std::memory_order_relaxed);
   _active.store(true, std::memory_order_relaxed);
   if(!Platform::ThreadStart(_system, Entry, this, StackBytes))
   {
      clear();
      return false;
   }
   _started = true;
   if(name && *name) SetThreadName(name, Platform::ThreadId(_system));
   _priority = NoPriority; // so that every value, 0 too, is applied
   this->priority(priority);
   Platform::ThreadOpen(_system);
   return true;
}

void Thread::Entry(Ptr thread)
{
   Thread &t = *static_cast<Thread *>(thread);
   Platform::SetDenormalsAreZero();
   while(!t.wantStop())
   {
      if(t._want_pause.load(std::memory_order_acquire)) { t._resume.wait(-1); continue; }
      if(!t._func(t)) break;
   }
   t._active.store(false, std::memory_order_release);
}

void Thread::priority(Int p)
{
   if(p < -3) p = -3; else if(p > 3) p = 3;
   if(!active() || p == _priority) return;
   _priority = SByte(p);
   // Raising above the process's own level needs privilege; without it the thread keeps its level.
   Platform::SetThreadNice(Platform::ThreadId(_system), NiceOf[p + 3]);
}

void Thread::stop()
{
   if(!active()) return;
   _want_stop.store(true, std::memory_order_release);
   resume();
}

void Thread::pause()
{
   if(active()) _want_pause.store(true, std::memory_order_release);
}

void Thread::resume()
{
   if(_want_pause.exchange(false, std::memory_order_acq_rel)) _resume.signal();
}

Bool Thread::wait(Int ms) { return !_started || Platform::ThreadWaitEnd(_system, ms); }

void Thread::del(Int ms)
{
   if(!_started) return;
   stop();
   // Past ms the thread is still waited for, never killed: it may hold locks others need.
   if(!wait(ms)) wait(-1);
   Platform::ThreadClose(_system);
   _resume.reset();
   clear();
}

} // namespace TG
