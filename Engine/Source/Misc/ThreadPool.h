#pragma once
// ThreadPool: short jobs on a fixed set of worker threads, and a parallel loop over indices in
// which the calling thread takes part. Queued jobs are taken newest first. A job or loop
// function gets a thread index: worker i passes i, another thread that takes part passes the
// worker count, and work run inline because the pool cannot spread it passes 0.
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Thread.h"

#include <atomic>

namespace TG {

struct ThreadPool {
   using JobFunc  = void (*)(Ptr data, Ptr user, Int thread_index);
   using LoopFunc = void (*)(Int index, Ptr user, Int thread_index);

   ThreadPool();
  ~ThreadPool() { del(); }
   ThreadPool(const ThreadPool &) = delete;
   ThreadPool &operator=(const ThreadPool &) = delete;

   Bool      created       ()const { return _created.load(std::memory_order_acquire); }
   Int       threads       ()const { return _workers.elms(); }
   SyncLock &lock          ()      { return _pool_lock; } // lazy creators test created, take this, test again, then create
   void      serialiseLoops(Bool on) { _serialise = on; } // on (the default, again after del): loops wait for each other; off: one that meets a running loop runs alone on its caller

   void create   (Int threads, Int priority = 0, CChar8 *name = nullptr); // capped at the logical thread count; workers named name + index
   void queue    (Ptr data, JobFunc func, Ptr user = nullptr);            // without workers the job runs at once here
   Int  cancel   (Ptr data, JobFunc func);          // removes queued jobs with that data and function and no user; how many
   void wait     ();                                // until no job is queued or running; a running loop is not waited for. Not from inside a job
   void waitFor  (Ptr data, JobFunc func);          // until no such job (no user) is queued or running
   void runQueued();                                // runs queued jobs here too, then waits
   void process  (Int n, LoopFunc func, Ptr user = nullptr); // func for 0..n-1; returns when every call has returned
   void load     (Int &queued, Int &running);       // jobs waiting to be taken and jobs being run, read together under the queue lock
   void del      ();                                // drops queued jobs, waits for running ones, ends the workers
   void delThreads();                               // ends and frees the workers only

private:
   struct Job { Ptr data; Ptr user; JobFunc func; }; // plain: the queue copies it as bytes
   struct Waiter { SyncEvent *event; const Job *match; }; // match null: waits for every job
   struct Worker : Thread {
      Job job{};                                    // the running one; func null while idle
      Int index = 0;
   };

   static Bool WorkerPass(Thread &thread);
   Bool takeNewestJob(Job &job);                    // queue lock held
   Bool runJobs      (Worker &worker);              // the newest queued jobs, one after another; whether any ran
   Int  takeIndices  (Int thread_index);            // runs loop indices while any are left; how many
   void handIn       (Int taken);                   // a worker's count; signals the loop's caller at the end
   void runLoop      (Int n, Int participants);
   void signalWaiters();                            // every one; queue lock held
   void jobDone      (const Job &job);              // wakes the waiters whose wait that may end; queue lock held
   Bool pending      (const Job *match)const;       // queued or running: any job, or jobs like match; queue lock held
   void waitWhilePending(const Job *match);

   Mems<Worker>      _workers;
   Memc<Job>         _queue;
   std::atomic<Int>  _queued{0};                    // _queue's count, read without the queue lock
   Memc<Job>         _outside;                      // jobs runQueued runs on threads that are not workers
   SyncCounter       _wake;                         // idle workers sleep here
   Memc<Waiter>      _waiters;                      // the threads in wait and waitFor
   SyncEvent         _done{true};                   // the running loop's last index was handed in
   SyncLock          _queue_lock;                   // the queue, the waiters and the workers' current jobs
   SyncLock          _pool_lock;                    // create, del and serialised loops

   LoopFunc          _loop_func = nullptr;
   Ptr               _loop_user = nullptr;
   std::atomic<Bool> _created{false};
   Bool              _serialise = true;
   std::atomic<Bool> _looping{false};               // a loop owns the fields below
   std::atomic<Int>  _remaining{0};                 // indices not yet taken (may dip below 0)
   std::atomic<Int>  _finished{0};                  // indices whose call has returned
   std::atomic<Int>  _total{0};
};

} // namespace TG
