/*
 * Exercises the lock, event, counter, scope guards and read-write lock with real threads. Progress
 * is checked by polling with a generous limit or by running the body on a thread that can be
 * abandoned, so a deadlock is reported as a failure. The opposite, that a thread is still blocked,
 * is checked by sleeping a few tens of milliseconds and then looking at a flag. Results shared
 * between threads are atomic, or plain where a join or the lock under test orders the accesses.
 */
#include <gtest/gtest.h>

#include "Misc/Sync.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace TG;
using namespace std::chrono_literals;

namespace {

// Runs body on its own thread and reports whether it ended in time. A body that deadlocks is
// left behind (detached) so that the failure shows instead of a hung run.
Bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body)
{
   // Shared ownership keeps the flag alive for a detached thread that sets it after this function
   // has returned.
   auto done = std::make_shared<std::atomic<Bool>>(false);
   std::thread t([body = std::move(body), done] { body(); *done = true; });
   const auto deadline = std::chrono::steady_clock::now() + limit;
   while(!*done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
   // Destroying a std::thread that is still joinable terminates the program, so the stuck thread
   // has to be detached first.
   if(!*done) { t.detach(); return false; }
   t.join();
   return true;
}

// Polls until the condition holds; generous so that a loaded machine does not fail the test.
Bool Eventually(const std::function<Bool()> &condition)
{
   const auto deadline = std::chrono::steady_clock::now() + 10s;
   while(!condition())
   {
      if(std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
   }
   return true;
}

// A probe from the calling thread would prove nothing, because an owner may enter again. The
// short-lived thread gives back what it took, and the join makes its result readable without an
// atomic.
Bool TakenElsewhere(SyncLock &lock)
{
   Bool taken = false;
   std::thread([&] { taken = lock.tryLock(); if(taken) lock.unlock(); }).join();
   return taken;
}

// What a static object holds before its constructor has run.
template<typename T> struct Unconstructed {
   // Zero bytes stand in for static storage before construction. Neither a constructor nor a
   // destructor of T runs on them.
   alignas(T) Byte bytes[sizeof(T)] = {};
   T &object() { return *reinterpret_cast<T *>(bytes); }
};

} // namespace

TEST(SyncDeath, creationFailuresNameOperationModuleAndLine)
{
   // The texts are regular expressions: four backslashes in the source make an escaped one, which
   // matches a single backslash in the message.
   const struct { SYNC_OBJECT object; const char *text; } cases[] = {
      {SYNC_LOCK,    "^SyncLock\nFile: \"Engine\\\\Source\\\\Misc\\\\Thread\"\nLine: 256\n$"},
      {SYNC_EVENT,   "^SyncEvent\\.CreateEvent\nFile: \"Engine\\\\Source\\\\Misc\\\\Thread\"\nLine: 403\n$"},
      {SYNC_COUNTER, "^SyncCounter\\.CreateSemaphore\nFile: \"Engine\\\\Source\\\\Misc\\\\Thread\"\nLine: 503\n$"},
   };
   for(const auto &c : cases) EXPECT_EXIT(SyncCreateFailed(c.object), testing::ExitedWithCode(255), c.text);
}

TEST(SyncLock, ownerReentersAndOthersWaitForTheLastLeave)
{
   SyncLock lock;
   EXPECT_TRUE(lock.initialised());
   EXPECT_FALSE(lock.owned());
   lock.lock();
   // A successful tryLock counts as an entry like lock, so three entries are held by the time
   // others are tested. Two leaves keep the lock owned and the third frees it.
   EXPECT_TRUE(lock.tryLock());
   lock.lock();
   EXPECT_TRUE(lock.owned());
   EXPECT_FALSE(TakenElsewhere(lock));
   lock.unlock();
   lock.unlock();
   EXPECT_TRUE(lock.owned());
   EXPECT_FALSE(TakenElsewhere(lock));
   lock.unlock();
   EXPECT_FALSE(lock.owned());
   EXPECT_TRUE(TakenElsewhere(lock));

   // leaving a lock this thread does not hold leaves the holder's entry alone
   Bool heldAfter = false;
   lock.lock();
   // The other thread's tryLock must fail after its unlock; success would mean it had released an
   // entry that is not its own.
   std::thread([&] { lock.unlock(); heldAfter = !lock.tryLock(); }).join();
   EXPECT_TRUE(heldAfter);
   EXPECT_TRUE(lock.owned());
   lock.unlock();
}

TEST(SyncLock, zeroedStaticStorageIsNotInitialised)
{
   static Unconstructed<SyncLock> early;
   EXPECT_FALSE(early.object().initialised());
}

TEST(SyncLock, contendedNestedIncrementsAllCount)
{
   SyncLock lock;
   // Deliberately not atomic: if two threads were inside together, increments could be lost and
   // the sum would miss 8 x 20000 = 160000.
   Long total = 0;
   constexpr Int Threads = 8, Rounds = 20000;
   std::vector<std::thread> threads;
   for(Int t = 0; t < Threads; t++)
      threads.emplace_back([&] {
         for(Int i = 0; i < Rounds; i++)
         {
            ScopedSyncLock outer(lock);
            // Leaving the inner guard must not open the lock while the outer one still holds it.
            ScopedSyncLock inner(lock);
            total++;
         }
      });
   for(auto &t : threads) t.join();
   EXPECT_EQ(total, Long(Threads) * Rounds);
   EXPECT_TRUE(TakenElsewhere(lock));
}

TEST(SyncEvent, autoResetLetsExactlyOneOfTwoWaitersThrough)
{
   SyncEvent event(true);
   std::atomic<Int> woken{0};
   std::thread a([&] { event.wait(-1); woken++; }), b([&] { event.wait(-1); woken++; });
   std::this_thread::sleep_for(20ms);
   event.signal();
   // The first signal has to be taken before the second is sent. An auto-reset event does not
   // count, so two untaken signals would merge into one and a join below would never return.
   EXPECT_TRUE(Eventually([&] { return woken == 1; }));
   // Gives the other waiter time to slip through wrongly before the count is checked again.
   std::this_thread::sleep_for(50ms);
   EXPECT_EQ(woken, 1);
   event.signal();
   a.join();
   b.join();
   EXPECT_EQ(woken, 2);
   EXPECT_FALSE(event.wait(0)); // the second signal was taken too
}

TEST(SyncEvent, signalAndResetBySetting)
{
   // True makes the event reset itself when a wait succeeds; false keeps it signalled until reset
   // is called.
   SyncEvent automatic(true), manual(false);
   EXPECT_FALSE(automatic.wait(0));
   automatic.signal();          // kept until one wait takes it
   EXPECT_TRUE(automatic.wait(0));
   EXPECT_FALSE(automatic.wait(0));

   manual.signal();
   EXPECT_TRUE(manual.wait(0));
   EXPECT_TRUE(manual.wait(10));
   manual.reset();
   EXPECT_FALSE(manual.wait(0));

   automatic.signal();
   // Reset also discards a signal that no wait has taken yet.
   automatic.reset();
   EXPECT_FALSE(automatic.wait(0));
}

TEST(SyncEvent, manualResetReleasesEveryWaiter)
{
   SyncEvent event(false);
   std::atomic<Int> woken{0};
   std::vector<std::thread> waiters;
   for(Int i = 0; i < 4; i++) waiters.emplace_back([&] { if(event.wait(-1)) woken++; });
   std::this_thread::sleep_for(20ms);
   // The event stays signalled, so a thread that reaches its wait only after this call passes as
   // well.
   event.signal();
   for(auto &t : waiters) t.join();
   EXPECT_EQ(woken, 4);
}

TEST(SyncEvent, timedWaitRunsOutAndNegativeWaitsForTheSignal)
{
   SyncEvent event(true);
   const auto start = std::chrono::steady_clock::now();
   EXPECT_FALSE(event.wait(50));
   EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

   std::thread late([&] { std::this_thread::sleep_for(100ms); event.signal(); });
   EXPECT_TRUE(event.wait(-1));
   late.join();
   // The 60 second wait exceeds the 10 second limit, so this passes only if the signal ends the
   // wait early.
   EXPECT_TRUE(FinishesWithin(10s, [&] { std::thread s([&] { std::this_thread::sleep_for(20ms); event.signal(); }); event.wait(60000); s.join(); }));
}

TEST(SyncEvent, deletedEventHasNothingToWaitFor)
{
   SyncEvent event(false);
   // Deleting twice and signalling afterwards are allowed. The endless wait then returns true at
   // once instead of blocking.
   event.del();
   event.del();
   event.signal();
   EXPECT_TRUE(event.wait(-1));
}

TEST(SyncCounter, eachReleaseLetsOneWaitThrough)
{
   SyncCounter counter;
   EXPECT_FALSE(counter.wait(0));
   // Zero and negative counts must add nothing, or the wait below would succeed.
   counter.release(0);
   counter.release(-3);
   EXPECT_FALSE(counter.wait(0));
   counter.release(3);
   for(Int i = 0; i < 3; i++) EXPECT_TRUE(counter.wait(0));
   EXPECT_FALSE(counter.wait(50));

   constexpr Int Items = 2000;
   std::atomic<Int> consumed{0};
   std::vector<std::thread> consumers;
   for(Int c = 0; c < 4; c++)
      consumers.emplace_back([&] { for(Int i = 0; i < Items / 4; i++) if(counter.wait(-1)) consumed++; });
   // 1000 releases of 2 match 4 consumers with 500 waits each. A lost release would leave a
   // consumer waiting forever, and a surplus one would show in the final wait.
   for(Int i = 0; i < Items; i += 2) counter.release(2);
   for(auto &t : consumers) t.join();
   EXPECT_EQ(consumed, Items);
   EXPECT_FALSE(counter.wait(0));
}

TEST(ScopedSyncGuards, enterAndLeaveOnce)
{
   SyncLock lock;
   {
      ScopedSyncLock guard(lock);
      EXPECT_TRUE(lock.owned());
   }
   EXPECT_FALSE(lock.owned());
   {
      // A null lock is accepted, and the guard then does nothing on entry or exit.
      ScopedSyncLockOpt none(nullptr);
      ScopedSyncLockOpt some(&lock);
      EXPECT_TRUE(lock.owned());
   }
   EXPECT_FALSE(lock.owned());

   lock.lock();
   {
      ScopedSyncLockFlag flag(lock);
      flag.unlock();
      // The flag remembers that its entry is gone, so neither this call nor the destructor may
      // leave a second time; that would give away the outer entry.
      flag.unlock();
      EXPECT_TRUE(lock.owned());  // the outer entry stays
   }
   EXPECT_TRUE(lock.owned());
   lock.unlock();
   EXPECT_FALSE(lock.owned());
}

TEST(ScopedSyncGuards, syncLockerHoldsTheLockedArraysLock)
{
   LockedMemc<Int> array;
   {
      SyncLocker locker(array);
      EXPECT_TRUE(array.lock.owned());
      EXPECT_FALSE(TakenElsewhere(array.lock));
      array.add(1);
   }
   EXPECT_FALSE(array.lock.owned());
   EXPECT_TRUE(TakenElsewhere(array.lock));
   EXPECT_EQ(array.elms(), 1);
}

TEST(ScopedSyncGuards, unlockerLeavesCompletelyAndRestoresTheDepth)
{
   SyncLock lock;
   {
      // The lock was not held, so the destructor must not take it either.
      SyncUnlocker unowned(lock);
   }
   EXPECT_FALSE(lock.owned());
   EXPECT_TRUE(TakenElsewhere(lock));

   // The unlocker has to drop all three entries, since one left over would still keep others out.
   // The loop after it counts them back: owned before each of the three leaves, free after the
   // last.
   for(Int i = 0; i < 3; i++) lock.lock();
   {
      SyncUnlocker unlocker(lock);
      EXPECT_FALSE(lock.owned());
      EXPECT_TRUE(TakenElsewhere(lock));
   }
   for(Int i = 0; i < 3; i++)
   {
      EXPECT_TRUE(lock.owned());
      lock.unlock();
   }
   EXPECT_FALSE(lock.owned());
}

TEST(ReadWriteSync, loneReaderUpgradesAtOnce)
{
   ReadWriteSync sync;
   // A thread's own reads must not block its write entry. If they did, it would wait for itself,
   // hence the time limit.
   EXPECT_TRUE(FinishesWithin(10s, [&] {
      sync.enterRead();
      sync.enterRead();
      sync.enterWrite();
      sync.enterWrite();  // the writer may enter again
      sync.leaveWrite();
      sync.leaveWrite();
      sync.leaveRead();
      sync.leaveRead();
   }));
}

TEST(ReadWriteSync, writerWaitsForAnotherThreadsLastLeaveRead)
{
   ReadWriteSync sync;
   std::atomic<Bool> wrote{false};
   sync.enterRead();
   sync.enterRead();
   std::thread writer([&] {
      // The writer holds a read of its own, so it must wait only for the reads of the other
      // thread.
      ReadLock read(sync);
      WriteLock write(sync);
      wrote = true;
   });
   std::this_thread::sleep_for(50ms);
   EXPECT_FALSE(wrote);
   // One of the two reads remains, so the writer has to stay blocked until the second leave.
   sync.leaveRead();
   std::this_thread::sleep_for(50ms);
   EXPECT_FALSE(wrote);
   sync.leaveRead();
   EXPECT_TRUE(Eventually([&] { return Bool(wrote); }));
   writer.join();
}

TEST(ReadWriteSync, nestedReadWhileWriterWaitsGoesThrough)
{
   ReadWriteSync sync;
   SyncEvent reading(false), writerStarted(false);
   std::atomic<Bool> wrote{false};
   std::thread reader([&] {
      sync.enterRead();
      reading.signal();
      writerStarted.wait(-1);
      std::this_thread::sleep_for(30ms); // the writer now holds the writer lock and waits for this reader
      // If a nested read queued behind the waiting writer, each thread would wait for the other.
      sync.enterRead();
      EXPECT_FALSE(wrote);
      sync.leaveRead();
      sync.leaveRead();
   });
   // The writer may start only once the first read is held, otherwise it could get in before the
   // reader.
   reading.wait(-1);
   std::thread writer([&] {
      writerStarted.signal();
      WriteLock write(sync);
      wrote = true;
   });
   EXPECT_TRUE(Eventually([&] { return Bool(wrote); }));
   reader.join();
   writer.join();
}

TEST(ReadWriteSync, leaveReadWithoutReadLockChangesNothing)
{
   ReadWriteSync sync;
   sync.leaveRead();  // nothing held anywhere
   SyncEvent reading(false), release(false);
   std::atomic<Bool> wrote{false};
   std::thread reader([&] { ReadLock read(sync); reading.signal(); release.wait(-1); });
   reading.wait(-1);
   // If this call lowered the shared reader count, the writer started next would get in beside the
   // active reader.
   sync.leaveRead();  // this thread holds none: the other thread's read stays
   std::thread writer([&] { WriteLock write(sync); wrote = true; });
   std::this_thread::sleep_for(50ms);
   EXPECT_FALSE(wrote);
   release.signal();
   EXPECT_TRUE(Eventually([&] { return Bool(wrote); }));
   reader.join();
   writer.join();
}

// Two readers that ask for the write lock together would each wait for the other's reads;
// the one that must wait for the writer lock gives its reads back meanwhile.
TEST(ReadWriteSync, twoReadersUpgradingTogetherBothFinish)
{
   EXPECT_TRUE(FinishesWithin(30s, [] {
      // The outcome depends on timing, so many rounds give the two upgrades a chance to collide in
      // different ways.
      for(Int round = 0; round < 200; round++)
      {
         ReadWriteSync sync;
         std::atomic<Int> arrived{0}, writing{0}, writes{0};
         std::atomic<Bool> overlap{false};
         auto upgrade = [&] {
            ReadLock read(sync);
            // Both threads hold their read lock before either asks for the write lock, which is
            // the situation that could deadlock.
            arrived++;
            while(arrived < 2) std::this_thread::yield();
            WriteLock write(sync);
            // The old value is nonzero only if the other thread is inside its write section at the
            // same moment.
            if(writing++) overlap = true;
            writes++;
            writing--;
         };
         std::thread a(upgrade), b(upgrade);
         a.join();
         b.join();
         // A failing ASSERT returns from this lambda only, which ends the remaining rounds.
         ASSERT_FALSE(overlap);
         ASSERT_EQ(writes, 2);
      }
   }));
}

TEST(ReadWriteSync, writersExcludeReadersUnderContention)
{
   ReadWriteSync sync;
   Long value = 0;  // plain: only the lock keeps it consistent
   std::atomic<Bool> torn{false};
   constexpr Int Writers = 3, Readers = 5, Rounds = 2000;
   std::vector<std::thread> threads;
   for(Int w = 0; w < Writers; w++)
      threads.emplace_back([&] {
         for(Int i = 0; i < Rounds; i++)
         {
            WriteLock write(sync);
            // The value is odd only between the two increments, so a reader that sees an odd
            // number ran during a write. The final sum is 2 x 3 x 2000 = 12000.
            value++;
            value++;
         }
      });
   for(Int r = 0; r < Readers; r++)
      threads.emplace_back([&] {
         for(Int i = 0; i < Rounds; i++)
         {
            ReadLock read(sync);
            ReadLock nested(sync);
            if(value % 2) torn = true;
         }
      });
   for(auto &t : threads) t.join();
   EXPECT_FALSE(torn);
   EXPECT_EQ(value, 2L * Writers * Rounds);
}

TEST(ReadWriteSync, writeLockOnUnconstructedObjectEntersNothing)
{
   static Unconstructed<ReadWriteSync> early;
   EXPECT_FALSE(early.object().initialised());
   {
      // With true as second argument the guard first checks whether the object is initialised.
      // Here it is not, so nothing is entered and nothing is left at the end of the scope.
      WriteLock nothing(early.object(), true);
   }
   ReadWriteSync sync;
   {
      // On a constructed object the same argument still takes the lock, which the blocked reader
      // proves.
      WriteLock write(sync, true);
      std::atomic<Bool> read{false};
      std::thread reader([&] { ReadLock r(sync); read = true; });
      std::this_thread::sleep_for(30ms);
      EXPECT_FALSE(read);
      sync.leaveWrite();
      reader.join();
      // The guard's destructor leaves once more, so the entry given up above for the reader has to
      // be taken again first.
      sync.enterWrite();  // given back to the guard
   }
}
