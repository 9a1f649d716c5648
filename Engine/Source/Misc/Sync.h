#pragma once
// The engine's locks, wake-up objects and the guards that take and give them back.
// Waits take signed milliseconds; a negative time waits without limit. Failing to create one
// of these objects ends the program.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Platform/Platform.h"
#include "Platform/Sync.h"

#include <atomic>

namespace TG {

enum SYNC_OBJECT : Byte { SYNC_LOCK, SYNC_EVENT, SYNC_COUNTER };
[[noreturn]] void SyncCreateFailed(SYNC_OBJECT object);  // the fatal report: operation, module and line

struct SyncLock {                          // recursive: the owner may enter again and leaves as often
   SyncLock();
  ~SyncLock();
   SyncLock(const SyncLock &) = delete;
   SyncLock &operator=(const SyncLock &) = delete;

   void lock       ();
   void unlock     ();                     // nothing unless the calling thread owns it
   Bool tryLock    ();                     // true when taken or already owned
   Bool owned      ()const;                // held by the calling thread
   Bool initialised()const;                // false in static storage before construction has run

private:
   Platform::MutexStore _mutex;
   std::atomic<ULong>   _owner;            // thread id, 0 while free
   Int                  _depth;            // entries of the owner; touched only while held
   std::atomic<UInt>    _ready;            // zero in static storage until the constructor sets it
};

struct SyncEvent {
   explicit SyncEvent(Bool autoReset);     // not signalled; auto-reset lets one waiter through and clears
  ~SyncEvent() { del(); }
   SyncEvent(const SyncEvent &) = delete;
   SyncEvent &operator=(const SyncEvent &) = delete;

   void signal();
   void reset ();
   Bool wait  (Int ms = -1);               // false when the time ran out; true at once once deleted
   void del   ();                          // closes it; may be called again

private:
   Platform::EventStore _event;
   Bool                 _open = false;
};

struct SyncCounter {                       // counting semaphore, starts at 0, at most 0x7FFFFFFF
   SyncCounter();
  ~SyncCounter();
   SyncCounter(const SyncCounter &) = delete;
   SyncCounter &operator=(const SyncCounter &) = delete;

   void release(Int n = 1);                // nothing for n <= 0 or a count that would pass the maximum
   Bool wait   (Int ms = -1);              // takes one; false when the time ran out

private:
   Platform::SemaphoreStore _semaphore;
};

struct ReadWriteSync {                     // many readers or one writer; readers re-enter per thread
   ReadWriteSync();
  ~ReadWriteSync();
   ReadWriteSync(const ReadWriteSync &) = delete;
   ReadWriteSync &operator=(const ReadWriteSync &) = delete;

   void enterRead  ();
   void leaveRead  ();                     // nothing for a thread that holds no read lock
   void enterWrite ();                     // waits for other threads' readers; see the .cpp on upgrading
   void leaveWrite ();
   Bool initialised()const { return _listLock.initialised(); }

private:
   struct Reader { ULong thread; Int count; };

   Int  findReader  (ULong thread)const;   // -1 when absent; list lock held
   void addReader   (ULong thread, Int count);
   void removeReader(Int index);
   Int  giveBackReads(ULong thread);       // the thread's read count, now removed
   void waitForOtherReaders(ULong thread);

   SyncLock         _listLock;             // guards the reader list
   SyncLock         _writerLock;           // held by a writer throughout, by a reader while it registers
   SyncEvent        _released{true};       // a reader's count reached zero
   Memc<Reader>     _readers;
   std::atomic<Int> _readerCount{0};       // _readers' count, read without the list lock to skip it when nobody reads
};

struct ReadLock {
   explicit ReadLock(ReadWriteSync &sync) : _sync(sync) { sync.enterRead(); }
  ~ReadLock();
   ReadLock(const ReadLock &) = delete;
   ReadLock &operator=(const ReadLock &) = delete;
private:
   ReadWriteSync &_sync;
};

struct WriteLock {
   explicit WriteLock(ReadWriteSync &sync) : _sync(&sync) { sync.enterWrite(); }
   WriteLock(ReadWriteSync &sync, Bool whenInitialised);  // true: a static not constructed yet is not entered
  ~WriteLock();
   WriteLock(const WriteLock &) = delete;
   WriteLock &operator=(const WriteLock &) = delete;
private:
   ReadWriteSync *_sync;                   // null when nothing was entered
};

struct ScopedSyncLock {
   explicit ScopedSyncLock(SyncLock &lock) : _lock(lock) { lock.lock(); }
  ~ScopedSyncLock();
   ScopedSyncLock(const ScopedSyncLock &) = delete;
   ScopedSyncLock &operator=(const ScopedSyncLock &) = delete;
private:
   SyncLock &_lock;
};

struct ScopedSyncLockOpt {                 // the lock may be null: then nothing is entered
   explicit ScopedSyncLockOpt(SyncLock *lock) : _lock(lock) { if(lock) lock->lock(); }
  ~ScopedSyncLockOpt();
   ScopedSyncLockOpt(const ScopedSyncLockOpt &) = delete;
   ScopedSyncLockOpt &operator=(const ScopedSyncLockOpt &) = delete;
private:
   SyncLock *_lock;
};

struct ScopedSyncLockFlag {                // can be left before the scope ends
   explicit ScopedSyncLockFlag(SyncLock &lock) : _locked(true), _lock(&lock) { lock.lock(); }
  ~ScopedSyncLockFlag();
   ScopedSyncLockFlag(const ScopedSyncLockFlag &) = delete;
   ScopedSyncLockFlag &operator=(const ScopedSyncLockFlag &) = delete;
   void unlock();                          // leaves now; the destructor then leaves nothing
private:
   Bool      _locked;
   SyncLock *_lock;
};

template<typename T> struct LockedMemc : Memc<T> { // an array shared between threads, used under its lock
   SyncLock lock;
};

struct SyncLocker {                        // holds a locked array's lock for the scope
   template<typename T> explicit SyncLocker(LockedMemc<T> &array) : _lock(array.lock) { _lock.lock(); }
  ~SyncLocker();
   SyncLocker(const SyncLocker &) = delete;
   SyncLocker &operator=(const SyncLocker &) = delete;
private:
   SyncLock &_lock;
};

struct SyncUnlocker {                      // leaves a lock the thread owns completely, restores the depth at the end
   explicit SyncUnlocker(SyncLock &lock);
  ~SyncUnlocker();
   SyncUnlocker(const SyncUnlocker &) = delete;
   SyncUnlocker &operator=(const SyncUnlocker &) = delete;
private:
   Int       _count;                       // times left, entered again at the end
   SyncLock &_lock;
};

// The lock's every-use operations stay inline: they sit on the hot paths of every module.
inline Bool SyncLock::owned()const { return _owner.load(std::memory_order_relaxed) == Platform::CurrentThreadId(); }

inline void SyncLock::lock()
{
   const ULong self = Platform::CurrentThreadId();
   if(_owner.load(std::memory_order_relaxed) == self) { _depth++; return; }
   Platform::MutexLock(_mutex);
   _owner.store(self, std::memory_order_relaxed);
   _depth = 1;
}

inline Bool SyncLock::tryLock()
{
   const ULong self = Platform::CurrentThreadId();
   if(_owner.load(std::memory_order_relaxed) == self) { _depth++; return true; }
   if(!Platform::MutexTryLock(_mutex)) return false;
   _owner.store(self, std::memory_order_relaxed);
   _depth = 1;
   return true;
}

inline void SyncLock::unlock()
{
   if(!owned() || --_depth) return;
   _owner.store(0, std::memory_order_relaxed);
   Platform::MutexUnlock(_mutex);
}

inline Bool SyncLock::initialised()const { return _ready.load(std::memory_order_acquire) != 0; }

} // namespace TG
