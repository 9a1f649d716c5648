/*
 * Checks threads and the thread pool: start, pause, stop and priority of a single thread, then
 * queueing, cancelling, waiting and parallel loops on a pool. Jobs get their state through a plain
 * pointer and report back through atomics or under a mutex. Events put the steps in order: a job
 * signals that it has started and then waits for its release, so the test knows what is running
 * when it looks. Names and nice levels are read from /proc, independently of what the classes
 * report. The state mostly lives on the test's stack, so the jobs must be finished with it before
 * it goes out of scope.
 */
#include <gtest/gtest.h>

#include "Misc/Cpu.h"
#include "Misc/Thread.h"
#include "Misc/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

using namespace TG;
using namespace std::chrono_literals;

namespace {

// Gives the first line of a per-thread proc file, or an empty string when the thread has ended and
// the file can't be read.
std::string TaskLine(ULong tid, const char *file)
{
   std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/" + file);
   std::string line;
   std::getline(in, line);
   return line;
}

// The thread must still be alive, since an empty line makes substr throw. Linux keeps a nice level
// for each thread, so this can differ between threads of one process.
Int NiceOf(ULong tid)
{
   const std::string stat = TaskLine(tid, "stat");
   std::istringstream fields(stat.substr(stat.rfind(')') + 2)); // the name may hold spaces
   std::string field;
   for(Int i = 0; i < 17; i++) fields >> field;                 // state is field 3, nice field 19
   return std::stoi(field);
}

std::set<std::string> TaskNames()
{
   std::set<std::string> names;
   for(const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
   {
      std::ifstream in(task.path() / "comm");
      std::string name;
      // A thread may end between the directory walk and the read; it is then left out.
      if(std::getline(in, name)) names.insert(name);
   }
   return names;
}

// Bit 0x40 of MXCSR is the denormals-are-zero flag. The register belongs to the thread, so this
// has to be called on the thread in question.
Bool DenormalsAreZero() { return _mm_getcsr() & 0x40; }

// What a thread's function saw about itself; the thread stays alive until released.
struct Probe {
   std::atomic<ULong> tid{0};
   std::atomic<Bool>  daz{false};
   std::atomic<Long>  stack{0};
   SyncEvent          started{false}, release{false};

   static Bool Run(Thread &thread)
   {
      Probe &p = *static_cast<Probe *>(thread.user);
      pthread_attr_t attr;
      size_t size = 0;
      if(pthread_getattr_np(pthread_self(), &attr) == 0)
      {
         pthread_attr_getstacksize(&attr, &size);
         pthread_attr_destroy(&attr);
      }
      p.stack = Long(size);
      p.daz   = DenormalsAreZero();
      p.tid   = Platform::CurrentThreadId();
      // Signalled after the fields are stored, so a test that has waited for started reads
      // complete values.
      p.started.signal();
      p.release.wait(-1);
      // False ends the thread; true would have the function called again.
      return false;
   }
};

Bool CountCall(Thread &thread)
{
   (*static_cast<std::atomic<Int> *>(thread.user))++;
   return false;
}

} // namespace

TEST(Thread, pausedThreadCallsNothingBeforeResumeAndStopEndsItWithoutACall)
{
   // Both ways out of the paused state: resume leads to one call, stop to none.
   for(const Bool resumeIt : {true, false})
   {
      std::atomic<Int> calls{0};
      Thread thread;
      ASSERT_TRUE(thread.create(CountCall, &calls, 0, true, "TG.Paused"));
      // Gives a thread that wrongly ignores the pause time to make its call.
      std::this_thread::sleep_for(30ms);
      EXPECT_EQ(calls, 0);
      EXPECT_TRUE(thread.active());
      if(resumeIt) thread.resume(); else thread.stop();
      EXPECT_TRUE(thread.wait(-1));
      EXPECT_FALSE(thread.active());
      EXPECT_EQ(calls, resumeIt ? 1 : 0);
   }
}

namespace {
Bool CountForever(Thread &thread)
{
   (*static_cast<std::atomic<Int> *>(thread.user))++;
   std::this_thread::sleep_for(1ms);
   return true;
}
} // namespace

TEST(Thread, pauseHoldsARunningThreadUntilResumeAndStopStillEndsIt)
{
   std::atomic<Int> calls{0};
   Thread thread;
   ASSERT_TRUE(thread.create(CountForever, &calls, 0, false, "TG.Pause"));
   while(calls < 3) std::this_thread::sleep_for(1ms);
   thread.pause();
   EXPECT_TRUE(thread.paused());
   std::this_thread::sleep_for(20ms); // a call under way when the pause came finishes
   // Each call sleeps about 1 ms, so after 20 ms the last one should be over and the count
   // settled. The next 30 ms then show whether it still moves.
   const Int held = calls;
   std::this_thread::sleep_for(30ms);
   EXPECT_EQ(calls, held);
   thread.resume();
   EXPECT_FALSE(thread.paused());
   while(calls <= held) std::this_thread::sleep_for(1ms);
   thread.pause();
   thread.stop();                     // a paused thread ends without another call
   EXPECT_TRUE(thread.wait(-1));
   EXPECT_FALSE(thread.active());
}

TEST(Thread, functionRunsUntilItReturnsFalseOrAStopIsAsked)
{
   std::atomic<Int> calls{0};
   Thread counting;
   // The incremented count is compared, so calls 1 to 4 return true and the fifth returns false,
   // which gives five calls.
   ASSERT_TRUE(counting.create([](Thread &t) { return ++*static_cast<std::atomic<Int> *>(t.user) < 5; }, &calls));
   EXPECT_TRUE(counting.wait(-1));
   EXPECT_EQ(calls, 5);

   std::atomic<Int> spins{0};
   Thread endless;
   ASSERT_TRUE(endless.create([](Thread &t) { ++*static_cast<std::atomic<Int> *>(t.user); std::this_thread::yield(); return true; }, &spins));
   while(spins < 3) std::this_thread::yield();
   // A wait of 0 only asks: it returns false at once because the thread is still running.
   EXPECT_FALSE(endless.wait(0));
   endless.stop();
   EXPECT_TRUE(endless.wait(-1));

   Thread none;
   EXPECT_TRUE(none.create(nullptr));      // nothing to run: nothing started
   EXPECT_FALSE(none.created());
   EXPECT_TRUE(none.wait(0));
}

// The function ignores the stop for a while: del waits it out instead of killing it.
TEST(Thread, delWaitsPastItsTimeForAFunctionThatIgnoresTheStop)
{
   struct Slow { SyncEvent started{false}; std::atomic<Bool> finished{false}; } slow;
   Thread thread;
   ASSERT_TRUE(thread.create([](Thread &t) {
      Slow &s = *static_cast<Slow *>(t.user);
      s.started.signal();
      std::this_thread::sleep_for(200ms);
      s.finished = true;
      return true;
   }, &slow));
   // Makes sure the function is under way before the stop. A thread stopped before its first call
   // would never set finished.
   slow.started.wait(-1);
   // The function sleeps for 200 ms, far past the time given here. Returning early would leave the
   // thread writing to slow after the test has left it.
   thread.del(10);
   EXPECT_TRUE(slow.finished);
   EXPECT_FALSE(thread.created());
   EXPECT_EQ(thread.user, nullptr);
}

TEST(Thread, startsNamedWithItsPriorityOnAOneMebibyteStackWithDenormalsAreZero)
{
   // Indexed by priority + 3: priority -3 takes nice[0] = 19 and priority 3 takes nice[6] = -15. A
   // lower nice value means a higher priority.
   const Int nice[7] = {19, 10, 5, 0, -5, -10, -15}; // priority -3..3
   const Int base = NiceOf(Platform::CurrentThreadId());
   for(Int priority = -3; priority <= 3; priority++)
   {
      // Declared before the thread and so destroyed after it, since the thread uses the probe
      // until Run returns.
      Probe probe;
      Thread thread;
      ASSERT_TRUE(thread.create(Probe::Run, &probe, priority, false, "TG.ShaderCompiler #12"));
      probe.started.wait(-1);
      // With a base of 0 and no privilege, priority 1 wants -5 and may stay at 0, which the check
      // accepts. A lowered priority must be met exactly.
      const Int want = nice[priority + 3];
      const Int got  = NiceOf(probe.tid);
      // A raise may be refused for want of privilege; the thread then keeps the creator's level.
      EXPECT_TRUE(got == want || (want < base && got == base)) << "priority " << priority << " nice " << got;
      // The object reports the priority that was asked for, even if the system refused the raise.
      EXPECT_EQ(thread.priority(), priority);
      // Linux keeps 15 characters of a thread name, so the rest, including the number, is cut off.
      EXPECT_EQ(TaskLine(probe.tid, "comm"), "TG.ShaderCompil");
      EXPECT_TRUE(probe.daz);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      // Sanitizer builds may enlarge the stack, so only the lower bound of 1048576 bytes is
      // checked there.
      EXPECT_GE(probe.stack, 1 << 20);
#else
      EXPECT_EQ(probe.stack, 1 << 20);
#endif
      probe.release.signal();
   }
}

TEST(Thread, priorityIsClampedAndAppliedOnlyWhileActive)
{
   Probe probe;
   Thread thread;
   ASSERT_TRUE(thread.create(Probe::Run, &probe, 9));
   probe.started.wait(-1);
   EXPECT_EQ(thread.priority(), 3);
   thread.priority(-7);
   EXPECT_EQ(thread.priority(), -3);
   // This can be checked exactly, because lowering a priority needs no privilege.
   EXPECT_EQ(NiceOf(probe.tid), 19);
   probe.release.signal();
   thread.wait(-1);
   thread.priority(0);
   // The thread has ended, so the call before this is ignored and the last value stays.
   EXPECT_EQ(thread.priority(), -3);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A job that holds its worker until released, so that later jobs queue up behind it.
struct Blocker {
   SyncEvent started{false}, release{false};
   std::atomic<Bool> finished{false};
   static void Run(Ptr data, Ptr, Int)
   {
      Blocker &b = *static_cast<Blocker *>(data);
      b.started.signal();
      b.release.wait(-1);
      // Set only after the release, so a test can tell whether a call really waited for this job
      // to end.
      b.finished = true;
   }
};

struct Journal {                     // which jobs ran, in order, and on which thread index
   std::mutex       mutex;
   std::string      order;
   std::vector<Int> indices;
   std::set<std::thread::id> threads;
};

struct Entry {
   char     letter;
   Journal *journal;
   static void Run(Ptr data, Ptr, Int thread_index)
   {
      const Entry &e = *static_cast<const Entry *>(data);
      // One lock covers all three updates, so indices[k] belongs to the job whose letter is
      // order[k].
      std::lock_guard<std::mutex> hold(e.journal->mutex);
      e.journal->order += e.letter;
      e.journal->indices.push_back(thread_index);
      e.journal->threads.insert(std::this_thread::get_id());
   }
};

} // namespace

TEST(ThreadPool, queuedJobsRunNewestFirstAndACancelledJobsPlaceGoesToTheLast)
{
   // The queue A, B, C is taken from its end, which gives "CBA". Cancelling B moves C into its
   // place, leaving A, C, which runs as "CA". Cancelling A leaves C, B, which runs as "BC".
   const struct { Int cancel; Bool withUser; const char *order; Int removed; } cases[] = {
      {-1, false, "CBA", 0},
      { 1, false, "CA",  1},
      { 0, false, "BC",  1},         // C takes A's place
      { 1, true,  "CBA", 0},         // a job queued with a user pointer is never cancelled
   };
   for(const auto &c : cases)
   {
      Journal journal;
      Entry entries[3] = {{'A', &journal}, {'B', &journal}, {'C', &journal}};
      ThreadPool pool;
      pool.create(1);
      Blocker blocker;
      pool.queue(&blocker, Blocker::Run);
      // The worker must have taken the blocker before the entries are queued. Since the newest job
      // goes first, they could otherwise run ahead of it.
      blocker.started.wait(-1);
      // Only the entry about to be cancelled gets the user pointer, and only in the last row.
      for(Int i = 0; i < 3; i++) pool.queue(&entries[i], Entry::Run, c.withUser && i == c.cancel ? &journal : nullptr);
      if(c.cancel >= 0) { EXPECT_EQ(pool.cancel(&entries[c.cancel], Entry::Run), c.removed); }
      blocker.release.signal();
      pool.wait();
      EXPECT_TRUE(blocker.finished);
      EXPECT_EQ(journal.order, c.order) << "cancel " << c.cancel;
      for(const Int index : journal.indices) { EXPECT_EQ(index, 0); }
   }
}

TEST(ThreadPool, runQueuedRunsTheQueueOnTheCallerWithTheWorkerCountAsIndex)
{
   Journal journal;
   ThreadPool pool;
   pool.create(1);
   Blocker blocker;
   pool.queue(&blocker, Blocker::Run);
   blocker.started.wait(-1);
   struct Last { Entry entry; Blocker *blocker; } last{{'A', &journal}, &blocker};
   Entry b{'B', &journal}, c{'C', &journal};
   // Queued first and therefore run last, after C and B. Releasing the worker any earlier would
   // let it take jobs that this thread is meant to run.
   pool.queue(&last, [](Ptr data, Ptr user, Int index) {
      Last &l = *static_cast<Last *>(data);
      Entry::Run(&l.entry, user, index);
      l.blocker->release.signal(); // the busy worker's job may end now; runQueued then waits for it
   });
   pool.queue(&b, Entry::Run);
   pool.queue(&c, Entry::Run);
   pool.runQueued();
   EXPECT_TRUE(blocker.finished);
   EXPECT_EQ(journal.order, "CBA");
   // Workers use the indices 0 to count - 1, so with one worker the caller gets index 1.
   EXPECT_EQ(journal.indices, (std::vector<Int>{1, 1, 1}));
   EXPECT_EQ(journal.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ThreadPool, delDropsPendingJobsAfterTheRunningOneFinished)
{
   Journal journal;
   Entry a{'A', &journal}, b{'B', &journal};
   ThreadPool pool;
   pool.create(1);
   Blocker blocker;
   pool.queue(&blocker, Blocker::Run);
   blocker.started.wait(-1);
   pool.queue(&a, Entry::Run);
   pool.queue(&b, Entry::Run);
   std::atomic<Bool> finishedBeforeDelReturned{false};
   // del waits for the running job, which only this thread releases, so it has to run on another
   // thread. The flag records whether the blocker had ended by the time del returned.
   std::thread deleting([&] { pool.del(); finishedBeforeDelReturned = Bool(blocker.finished); });
   pool.waitFor(&a, Entry::Run); // returns once del has dropped A
   blocker.release.signal();
   deleting.join();
   EXPECT_TRUE(finishedBeforeDelReturned);
   // Neither waiting job ran, although del let the running one finish.
   EXPECT_EQ(journal.order, "");
   EXPECT_FALSE(pool.created());
   EXPECT_EQ(pool.threads(), 0);
}

TEST(ThreadPool, loadCountsTheJobsWaitingAndTheJobsRunning)
{
   Journal journal;
   Entry a{'A', &journal}, b{'B', &journal};
   ThreadPool pool;
   pool.create(1);
   // Starting at -1 exposes a value that load fails to write.
   Int queued = -1, running = -1;
   pool.load(queued, running);
   EXPECT_EQ(queued + running, 0);
   Blocker blocker;
   pool.queue(&blocker, Blocker::Run);
   blocker.started.wait(-1);
   pool.queue(&a, Entry::Run);
   pool.queue(&b, Entry::Run);
   pool.load(queued, running);
   EXPECT_EQ(queued, 2);
   EXPECT_EQ(running, 1);
   blocker.release.signal();
   pool.wait();
   pool.load(queued, running);
   EXPECT_EQ(queued + running, 0);
}

TEST(ThreadPool, waitForEndsWithTheMatchingJobWhileOthersStillRun)
{
   // create caps the workers at the logical threads, and with a single worker y would never start
   // while x holds it.
   if(CPU.threads < 2) GTEST_SKIP() << "needs two workers";
   ThreadPool pool;
   pool.create(2);
   Blocker x, y;
   pool.queue(&x, Blocker::Run);
   pool.queue(&y, Blocker::Run);
   x.started.wait(-1);
   y.started.wait(-1);
   // Should waitFor also wait for y, y is let go late and the check below fails instead of hanging.
   SyncEvent checked(false);
   // Releases y only if the wait runs out. Once checked is signalled this thread ends without
   // touching y.
   std::thread late([&] { if(!checked.wait(10000)) y.release.signal(); });
   x.release.signal();
   pool.waitFor(&x, Blocker::Run);
   EXPECT_TRUE(x.finished);
   EXPECT_FALSE(y.finished);
   // Signalled before y is released below, so the helper thread stays out of the normal course.
   checked.signal();
   y.release.signal();
   pool.wait();
   EXPECT_TRUE(y.finished);
   late.join();
}

TEST(ThreadPool, createIsCappedAtTheLogicalThreadsAndWithoutWorkersJobsRunInline)
{
   // A request above the limit is cut to CPU.threads, and a negative one becomes 0. The pool
   // counts as created even without workers.
   const struct { Int asked, workers; } cases[] = {{CPU.threads + 5, CPU.threads}, {1, 1}, {0, 0}, {-3, 0}};
   for(const auto &c : cases)
   {
      ThreadPool pool;
      pool.create(c.asked);
      EXPECT_TRUE(pool.created());
      EXPECT_EQ(pool.threads(), c.workers) << "asked " << c.asked;
   }

   ThreadPool pool;
   pool.create(0);
   Journal journal;
   Entry a{'A', &journal};
   pool.queue(&a, Entry::Run);
   EXPECT_EQ(journal.order, "A");      // ran before queue returned
   std::vector<Int> seen;
   // Each entry holds i * 10 + index, so 0, 10, 20, 30 shows both the ascending order and thread
   // index 0. The plain vector needs no lock because the calls stay on this thread.
   pool.process(4, [](Int i, Ptr user, Int index) { static_cast<std::vector<Int> *>(user)->push_back(i * 10 + index); }, &seen);
   EXPECT_EQ(seen, (std::vector<Int>{0, 10, 20, 30}));
   EXPECT_EQ(journal.indices, std::vector<Int>{0});
   EXPECT_EQ(journal.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

namespace {

struct Coverage {
   // The vectors get their size in the constructor and keep it, because atomics can't be moved to
   // a larger buffer.
   std::vector<std::atomic<Int>> calls;
   std::vector<std::atomic<Int>> indexUse;   // per thread index
   std::atomic<Int>              calledHere{0};
   std::thread::id               caller = std::this_thread::get_id();
   // The extra slot is for the calling thread, whose index in a shared loop is the worker count.
   // With 4 workers, indices 0 to 4 are valid.
   Coverage(Int n, Int threads) : calls(size_t(n)), indexUse(size_t(threads) + 1) {}
   static void Call(Int i, Ptr user, Int thread_index)
   {
      Coverage &c = *static_cast<Coverage *>(user);
      c.calls[size_t(i)]++;
      c.indexUse[size_t(thread_index)]++;
      if(std::this_thread::get_id() == c.caller) c.calledHere++;
   }
   // For n = 0 there is nothing to check and the result is true.
   Bool eachOnce()const { return std::all_of(calls.begin(), calls.end(), [](const auto &n) { return n == 1; }); }
};

} // namespace

TEST(ThreadPool, processCallsEveryIndexOnce)
{
   ThreadPool pool;
   pool.create(CPU.threads);
   for(const Int n : {0, 1, 100000})
   {
      Coverage coverage(n, pool.threads());
      pool.process(n, Coverage::Call, &coverage);
      EXPECT_TRUE(coverage.eachOnce()) << n;
      if(n == 1) // inline on the caller with index 0
      {
         EXPECT_EQ(coverage.calledHere, 1);
         EXPECT_EQ(coverage.indexUse[0], 1);
      }
   }
}

// With serialising off two threads run loops on one pool at once; each still covers its own
// indices once (one of them may run alone).
TEST(ThreadPool, unserialisedLoopsFromTwoThreadsEachCoverTheirIndices)
{
   ThreadPool pool;
   pool.create(CPU.threads);
   pool.serialiseLoops(false);
   for(Int round = 0; round < 20; round++)
   {
      Coverage first(5000, pool.threads()), second(7000, pool.threads());
      // second was built on this thread, so its caller is replaced by the thread that really
      // starts the loop.
      std::thread other([&] { second.caller = std::this_thread::get_id(); pool.process(7000, Coverage::Call, &second); });
      pool.process(5000, Coverage::Call, &first);
      // Joined before the ASSERT lines, which return from the test on failure; destroying a
      // std::thread that is still joinable ends the program.
      other.join();
      ASSERT_TRUE(first.eachOnce());
      ASSERT_TRUE(second.eachOnce());
   }
}

// A loop function that runs a loop of its own on the same serialised pool: on a worker as on the
// caller, the inner loop runs alone on the thread that starts it.
TEST(ThreadPool, loopStartedInsideALoopFunctionRunsOnItsOwnThread)
{
   ThreadPool pool;
   pool.create(CPU.threads);
   ASSERT_GE(pool.threads(), 1);
   struct Nested {
      ThreadPool              *pool;
      std::thread::id          caller = std::this_thread::get_id();
      std::atomic<Int>         offCaller{0}, innerCalls{0}, innerElsewhere{0};
   } nested{&pool};
   std::atomic<Bool> finished{false};
   // Polls for up to 600 * 100 ms, about a minute. In a deadlock the stuck threads can't be
   // joined, so the process is ended at once without cleanup.
   std::thread watchdog([&] {
      for(Int i = 0; i < 600 && !finished; i++) std::this_thread::sleep_for(100ms);
      if(finished) return;
      std::fprintf(stderr, "a loop inside a loop function deadlocked\n");
      std::_Exit(1);
   });
   // Four outer indices for each thread, counting the caller, and ten inner calls for each of
   // them. With 3 workers that makes 16 outer and 160 inner calls.
   pool.process(4 * (pool.threads() + 1), [](Int, Ptr user, Int) {
      Nested &n = *static_cast<Nested *>(user);
      const std::thread::id here = std::this_thread::get_id();
      if(here != n.caller) n.offCaller++;
      // The caller holds its first index until a worker has one, so a worker surely nests.
      for(Int wait = 0; here == n.caller && !n.offCaller && wait < 5000; wait++) std::this_thread::sleep_for(1ms);
      // Remembers the thread that starts the inner loop, so each inner call can tell whether it
      // landed elsewhere.
      struct Inner { Nested *n; std::thread::id thread; } inner{&n, here};
      n.pool->process(10, [](Int, Ptr user, Int) {
         const Inner &i = *static_cast<const Inner *>(user);
         i.n->innerCalls++;
         if(std::this_thread::get_id() != i.thread) i.n->innerElsewhere++;
      }, &inner);
   }, &nested);
   finished = true;
   watchdog.join();
   // Guards the test itself: had no worker taken an outer index, nesting on a worker would not
   // have been tried.
   EXPECT_GT(nested.offCaller, 0);
   EXPECT_EQ(nested.innerCalls, 40 * (pool.threads() + 1));
   EXPECT_EQ(nested.innerElsewhere, 0);
}

TEST(ThreadPool, workersAreNamedByThePoolAndRunWithDenormalsAreZero)
{
   ThreadPool pool;
   pool.create(std::min(CPU.threads, 4), 0, "TG.Draw #");
   const Int n = pool.threads();
   struct Barrier {
      std::atomic<Int>  arrived{0}, daz{0};
      std::atomic<UInt> indices{0};
      Int               workers;
      SyncEvent         all{false};
   } barrier;
   barrier.workers = n;
   // Each job holds its worker until every worker holds one, so each worker runs exactly one.
   for(Int i = 0; i < n; i++)
      pool.queue(&barrier, [](Ptr data, Ptr, Int index) {
         Barrier &b = *static_cast<Barrier *>(data);
         if(DenormalsAreZero()) b.daz++;
         // Sets one bit for each thread index. With 4 workers, indices 0 to 3 give 0b1111, which
         // equals (1 << 4) - 1.
         b.indices |= 1u << index;
         if(++b.arrived == b.workers) b.all.signal();
         b.all.wait(-1);
      });
   barrier.all.wait(-1);
   // Read once every worker has run its job, so each of them exists and has had the chance to take
   // its name.
   const std::set<std::string> names = TaskNames();
   for(Int i = 0; i < n; i++) { EXPECT_EQ(names.count("TG.Draw #" + std::to_string(i)), 1u) << i; }
   // The jobs may still be leaving the barrier, which is destroyed before the pool because it was
   // declared later. This wait makes sure they are done with it.
   pool.wait();
   EXPECT_EQ(barrier.daz, n);
   EXPECT_EQ(barrier.indices, (1u << n) - 1);
}
