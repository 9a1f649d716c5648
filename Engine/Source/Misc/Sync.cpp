#include "Misc/Sync.h"

#include "Application/Error.h"
#include "Misc/Str.h"

namespace TG {
namespace {

constexpr UInt LockReady = 0x5359434Bu; // any non-zero word: zero is what static storage holds before construction

struct SyncFailure { CChar8 *operation; Int line; };
constexpr SyncFailure SyncFailures[] = {
   {"SyncLock",                    256},
   {"SyncEvent.CreateEvent",       403},
   {"SyncCounter.CreateSemaphore", 503},
};

} // namespace

void SyncCreateFailed(SYNC_OBJECT object)
{
   const SyncFailure &failure = SyncFailures[object];
   FatalExit(Str(failure.operation) + "\nFile: \"Engine\\Source\\Misc\\Thread\"\nLine: " + failure.line);
}

// SyncLock

SyncLock::SyncLock() : _owner(0), _depth(0)
{
   if(!Platform::MutexCreate(_mutex)) SyncCreateFailed(SYNC_LOCK);
   _ready.store(LockReady, std::memory_order_release);
}

SyncLock::~SyncLock()
{
   _ready.store(0, std::memory_order_relaxed);
   Platform::MutexDelete(_mutex);
}

// SyncEvent

SyncEvent::SyncEvent(Bool autoReset)
{
   if(!Platform::EventCreate(_event, autoReset)) SyncCreateFailed(SYNC_EVENT);
   _open = true;
}

void SyncEvent::signal() { if(_open) Platform::EventSignal(_event); }
void SyncEvent::reset () { if(_open) Platform::EventReset(_event); }
Bool SyncEvent::wait  (Int ms) { return !_open || Platform::EventWait(_event, ms); }

void SyncEvent::del()
{
   if(!_open) return;
   Platform::EventDelete(_event);
   _open = false;
}

// SyncCounter

SyncCounter::SyncCounter()
{
   if(!Platform::SemaphoreCreate(_semaphore)) SyncCreateFailed(SYNC_COUNTER);
}

SyncCounter::~SyncCounter() { Platform::SemaphoreDelete(_semaphore); }

void SyncCounter::release(Int n) { Platform::SemaphoreRelease(_semaphore, n); }
Bool SyncCounter::wait(Int ms) { return Platform::SemaphoreWait(_semaphore, ms); }

// ReadWriteSync
//
// Lock order: writer lock before list lock; the list lock is never held while waiting.
// A reader that asks for the write lock while another thread holds it gives its read counts
// back while it waits and takes them again together with the writer lock. Two readers that
// upgrade at once would otherwise each wait for the other's reads for ever. What the upgrading
// thread read before may have changed by the time it writes.

ReadWriteSync::ReadWriteSync() = default;

ReadWriteSync::~ReadWriteSync() = default;

Int ReadWriteSync::findReader(ULong thread)const
{
   for(Int i = _readers.elms(); --i >= 0; )
      if(_readers[i].thread == thread) return i;
   return -1;
}

void ReadWriteSync::addReader(ULong thread, Int count)
{
   _readers.add(Reader{thread, count});
   _readerCount.store(_readers.elms(), std::memory_order_release);
}

void ReadWriteSync::removeReader(Int index)
{
   _readers.remove(index, false); // the last reader takes its place
   _readerCount.store(_readers.elms(), std::memory_order_release); // a writer that sees the list empty sees the readers' reads done
}

void ReadWriteSync::enterRead()
{
   const ULong self = Platform::CurrentThreadId();
   // A nested read only counts up and never touches the writer lock, so a writer waiting for
   // this thread's reads cannot block it.
   if(_readerCount.load(std::memory_order_relaxed) > 0)
   {
      ScopedSyncLock list(_listLock);
      const Int i = findReader(self);
      if(i >= 0) { _readers[i].count++; return; }
   }
   ScopedSyncLock writer(_writerLock);
   ScopedSyncLock list(_listLock);
   addReader(self, 1);
}

void ReadWriteSync::leaveRead()
{
   const ULong self = Platform::CurrentThreadId();
   {
      ScopedSyncLock list(_listLock);
      const Int i = findReader(self);
      if(i < 0) return;
      if(--_readers[i].count > 0) return;
      removeReader(i);
   }
   _released.signal();
}

Int ReadWriteSync::giveBackReads(ULong thread)
{
   Int count = 0;
   {
      ScopedSyncLock list(_listLock);
      const Int i = findReader(thread);
      if(i < 0) return 0;
      count = _readers[i].count;
      removeReader(i);
   }
   _released.signal();
   return count;
}

void ReadWriteSync::waitForOtherReaders(ULong thread)
{
   while(_readerCount.load(std::memory_order_acquire) > 0)
   {
      {
         ScopedSyncLock list(_listLock);
         const Int n = _readers.elms();
         Bool others = false;
         for(Int i = n; --i >= 0 && !others; ) others = _readers[i].thread != thread;
         if(!others) return;
      }
      _released.wait(-1);
   }
}

void ReadWriteSync::enterWrite()
{
   const ULong self = Platform::CurrentThreadId();
   if(!_writerLock.tryLock())
   {
      const Int held = giveBackReads(self);
      _writerLock.lock();
      if(held)
      {
         ScopedSyncLock list(_listLock);
         addReader(self, held);
      }
   }
   waitForOtherReaders(self);
}

void ReadWriteSync::leaveWrite() { _writerLock.unlock(); }

ReadLock::~ReadLock() { _sync.leaveRead(); }

WriteLock::WriteLock(ReadWriteSync &sync, Bool whenInitialised) : _sync(nullptr)
{
   if(whenInitialised && !sync.initialised()) return;
   _sync = &sync;
   sync.enterWrite();
}

WriteLock::~WriteLock() { if(_sync) _sync->leaveWrite(); }

// guards

ScopedSyncLock::~ScopedSyncLock() { _lock.unlock(); }

SyncLocker::~SyncLocker() { _lock.unlock(); }

ScopedSyncLockOpt::~ScopedSyncLockOpt() { if(_lock) _lock->unlock(); }

ScopedSyncLockFlag::~ScopedSyncLockFlag() { unlock(); }

void ScopedSyncLockFlag::unlock()
{
   if(!_locked || !_lock) return;
   _lock->unlock();
   _locked = false;
}

SyncUnlocker::SyncUnlocker(SyncLock &lock) : _count(0), _lock(lock)
{
   for(; lock.owned(); _count++) lock.unlock();
}

SyncUnlocker::~SyncUnlocker()
{
   for(Int i = 0; i < _count; i++) _lock.lock();
}

} // namespace TG
