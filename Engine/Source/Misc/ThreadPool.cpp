#include "Misc/ThreadPool.h"

#include "Misc/Cpu.h"
#include "Misc/Str.h"
#include "Platform/Cpu.h"

#include <algorithm>

namespace TG {
namespace {

// A thread about to sleep first looks for a while: work that comes in the meantime starts
// without the wake-up, which on a virtual machine can cost far more than the work itself.
constexpr Int SpinRounds = 4000;

template<typename Ready> Bool SpinUntil(Ready ready)
{
   for(Int i = 0; i < SpinRounds; i++)
   {
      if(ready()) return true;
      Platform::SpinPause();
   }
   return ready();
}

Bool SameJob(const auto &a, const auto &b) { return a.data == b.data && a.user == b.user && a.func == b.func; }

// The jobs waitFor waits for: that data and function, queued without a user pointer.
Bool Matches(const auto &job, const auto &match) { return job.data == match.data && job.func == match.func && !job.user; }

} // namespace

ThreadPool::ThreadPool() = default;

// workers

Bool ThreadPool::WorkerPass(Thread &thread)
{
   Worker     &worker = static_cast<Worker &>(thread);
   ThreadPool &pool   = *static_cast<ThreadPool *>(thread.user);
   const Int taken = pool.takeIndices(worker.index);
   pool.handIn(taken);
   const Bool ran = pool.runJobs(worker);
   // A pending wake-up costs only another pass; the look before sleeping is for a truly idle pool.
   if(taken || ran || pool._wake.wait(0)) return true;
   if(!SpinUntil([&] { return pool._remaining.load(std::memory_order_relaxed) > 0 || pool._queued.load(std::memory_order_relaxed) > 0 || worker.wantStop(); }))
      pool._wake.wait(-1);
   return true; // a worker ends only when it is asked to stop
}

void ThreadPool::create(Int threads, Int priority, CChar8 *name)
{
   const Int count = std::max(0, std::min(threads, CPU.threads));
   del();
   ScopedSyncLock lock(_pool_lock);
   {
      ScopedSyncLock queue(_queue_lock); // waiters look at the workers' jobs
      _workers.setNum(count);
      for(Int i = 0; i < count; i++) _workers[i].index = i;
   }
   Str8 worker_name;
   for(Int i = count - 1; i >= 0; i--)
   {
      worker_name.clear();
      if(name && *name) { worker_name = name; worker_name += i; }
      // A worker whose thread could not start stays idle; the others do its share.
      _workers[i].create(WorkerPass, this, priority, false, worker_name.data());
   }
   _created.store(true, std::memory_order_release);
}

void ThreadPool::delThreads()
{
   const Int count = _workers.elms();
   for(Int i = 0; i < count; i++) _workers[i].stop();
   _wake.release(count);
   for(Int i = count - 1; i >= 0; i--) _workers[i].del();
   ScopedSyncLock queue(_queue_lock); // waiters look at the workers' jobs
   _workers.del();
}

void ThreadPool::del()
{
   if(_workers.elms())
   {
      {
         ScopedSyncLock lock(_queue_lock);
         if(_queue.elms())
         {
            _queue.clear();
            _queued.store(0, std::memory_order_relaxed);
            signalWaiters();
         }
      }
      wait();
   }
   ScopedSyncLock lock(_pool_lock);
   delThreads();
   {
      ScopedSyncLock queue(_queue_lock);
      _queue.del();
      _queued.store(0, std::memory_order_relaxed);
      signalWaiters(); // threads still waiting look again and find nothing left
   }
   _loop_func = nullptr;
   _loop_user = nullptr;
   _serialise = true;
   _created.store(false, std::memory_order_release);
}

// queued jobs

void ThreadPool::queue(Ptr data, JobFunc func, Ptr user)
{
   if(!_workers.elms()) { func(data, user, 0); return; }
   {
      ScopedSyncLock lock(_queue_lock);
      _queue.add(Job{data, user, func});
      _queued.store(_queue.elms(), std::memory_order_relaxed);
   }
   _wake.release(1);
}

Int ThreadPool::cancel(Ptr data, JobFunc func)
{
   if(_queued.load(std::memory_order_relaxed) <= 0) return 0;
   const Job match{data, nullptr, func};
   ScopedSyncLock lock(_queue_lock);
   Int removed = 0;
   for(Int i = _queue.elms() - 1; i >= 0; i--)
      if(Matches(_queue[i], match)) { _queue.remove(i, false); removed++; } // the last job takes its place
   if(removed)
   {
      _queued.store(_queue.elms(), std::memory_order_relaxed);
      signalWaiters();
   }
   return removed;
}

Bool ThreadPool::takeNewestJob(Job &job)
{
   const Int n = _queue.elms();
   if(!n) return false;
   job = _queue[n - 1];
   _queue.removeLast();
   _queued.store(n - 1, std::memory_order_relaxed);
   return true;
}

// Handing in a job and taking the next share one hold of the queue lock. The worker goes back
// to its pass when a parallel loop wants hands or the worker is asked to stop.
Bool ThreadPool::runJobs(Worker &worker)
{
   if(_queued.load(std::memory_order_relaxed) <= 0) return false;
   Bool ran = false;
   Job  job;
   ScopedSyncLock lock(_queue_lock);
   while(takeNewestJob(job))
   {
      worker.job = job;
      _queue_lock.unlock();
      job.func(job.data, job.user, worker.index);
      _queue_lock.lock();
      worker.job = Job{};
      jobDone(job);
      ran = true;
      if(_remaining.load(std::memory_order_relaxed) > 0 || worker.wantStop()) break;
   }
   return ran;
}

void ThreadPool::runQueued()
{
   const Int self = threads();
   while(_queued.load(std::memory_order_relaxed) > 0)
   {
      Job job;
      {
         ScopedSyncLock lock(_queue_lock);
         if(!takeNewestJob(job)) break;
         _outside.add(job); // so that waiters count it as running
      }
      job.func(job.data, job.user, self);
      ScopedSyncLock lock(_queue_lock);
      for(Int i = _outside.elms() - 1; i >= 0; i--)
         if(SameJob(_outside[i], job)) { _outside.remove(i, false); break; }
      jobDone(job);
   }
   wait();
}

void ThreadPool::load(Int &queued, Int &running)
{
   ScopedSyncLock lock(_queue_lock);
   queued  = _queue.elms();
   running = _outside.elms();
   for(Int i = 0; i < _workers.elms(); i++) if(_workers[i].job.func) running++;
}

void ThreadPool::signalWaiters()
{
   for(Int i = _waiters.elms() - 1; i >= 0; i--) _waiters[i].event->signal();
}

// A wait for every job can end only once the queue is empty, a wait for some jobs only when one
// of them ends; the other waiters sleep on. Cancelling and deleting wake every waiter.
void ThreadPool::jobDone(const Job &job)
{
   for(Int i = _waiters.elms() - 1; i >= 0; i--)
   {
      const Waiter &w = _waiters[i];
      if(w.match ? Matches(job, *w.match) : !_queue.elms()) w.event->signal();
   }
}

Bool ThreadPool::pending(const Job *match)const
{
   const auto like = [match](const Job &job) { return job.func && (!match || Matches(job, *match)); };
   for(Int i = 0; i < _queue.elms(); i++) if(like(_queue[i])) return true;
   for(Int i = 0; i < _workers.elms(); i++) if(like(_workers[i].job)) return true;
   for(Int i = 0; i < _outside.elms(); i++) if(like(_outside[i])) return true;
   return false;
}

void ThreadPool::waitWhilePending(const Job *match)
{
   if(!_queue_lock.initialised()) return; // a static pool not constructed yet has nothing to wait for
   SyncEvent woken(true);
   ScopedSyncLock lock(_queue_lock);
   _waiters.add(Waiter{&woken, match});
   while(pending(match))
   {
      _queue_lock.unlock();
      woken.wait(-1);
      _queue_lock.lock();
   }
   for(Int i = _waiters.elms() - 1; i >= 0; i--)
      if(_waiters[i].event == &woken) { _waiters.remove(i, false); break; }
}

void ThreadPool::wait() { waitWhilePending(nullptr); }

void ThreadPool::waitFor(Ptr data, JobFunc func)
{
   const Job match{data, nullptr, func};
   waitWhilePending(&match);
}

// the parallel loop

Int ThreadPool::takeIndices(Int thread_index)
{
   Int taken = 0;
   // Looking first keeps idle passes from driving the count ever lower.
   while(_remaining.load(std::memory_order_relaxed) > 0)
   {
      const Int left = _remaining.fetch_sub(1, std::memory_order_acq_rel);
      if(left <= 0) break;
      _loop_func(_total.load(std::memory_order_relaxed) - left, _loop_user, thread_index);
      taken++;
   }
   return taken;
}

void ThreadPool::handIn(Int taken)
{
   if(taken && _finished.fetch_add(taken, std::memory_order_acq_rel) + taken >= _total.load(std::memory_order_relaxed)) _done.signal();
}

void ThreadPool::runLoop(Int n, Int participants)
{
   _total.store(n, std::memory_order_relaxed);
   _finished.store(0, std::memory_order_relaxed);
   _remaining.store(n, std::memory_order_release); // publishes the function, the user data and the total
   _wake.release(participants - 1);
   _finished.fetch_add(takeIndices(threads()), std::memory_order_acq_rel);
   SpinUntil([&] { return _finished.load(std::memory_order_acquire) >= n; });
   while(_finished.load(std::memory_order_acquire) < n) _done.wait(-1);
   _total.store(0, std::memory_order_relaxed);
   _finished.store(0, std::memory_order_relaxed);
}

void ThreadPool::process(Int n, LoopFunc func, Ptr user)
{
   const Int participants = std::min({CPU.threads, threads() + 1, n});
   const auto inline_loop = [&] { for(Int i = 0; i < n; i++) func(i, user, 0); };
   if(participants <= 1) { inline_loop(); return; }
   // The loop fields serve one loop at a time: a loop started while they are taken (by another
   // thread when not serialising, or from inside a loop function) runs here alone. Looked at
   // before the pool lock, since a worker inside the loop would wait for that lock forever.
   if(_looping.load(std::memory_order_acquire)) { inline_loop(); return; }
   ScopedSyncLockOpt serial(_serialise ? &_pool_lock : nullptr);
   if(_looping.exchange(true, std::memory_order_acquire)) { inline_loop(); return; }
   _loop_func = func;
   _loop_user = user;
   runLoop(n, participants);
   _loop_func = nullptr;
   _loop_user = nullptr;
   _looping.store(false, std::memory_order_release);
}

} // namespace TG
