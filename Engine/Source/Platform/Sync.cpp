#include "Platform/Sync.h"

#include "Platform/Clock.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

namespace TG::Platform {
namespace {

// The state behind both the event and the semaphore: a count guarded by a mutex, waited on
// through a condition that measures on the monotonic clock.
struct Waitable {
   pthread_mutex_t mutex;
   pthread_cond_t  cond;
   std::int64_t    count;     // event: 1 signalled, 0 not; semaphore: the count
   bool            autoReset; // a successful wait takes one count
};
static_assert(sizeof(Waitable) <= sizeof(EventStore) && alignof(Waitable) <= alignof(EventStore));
static_assert(sizeof(Waitable) <= sizeof(SemaphoreStore) && alignof(Waitable) <= alignof(SemaphoreStore));
static_assert(sizeof(pthread_mutex_t) <= sizeof(MutexStore) && alignof(pthread_mutex_t) <= alignof(MutexStore));

constexpr std::int64_t SemaphoreMax = 0x7FFFFFFF;

pthread_mutex_t &AsMutex(MutexStore &m) { return *std::launder(reinterpret_cast<pthread_mutex_t *>(m.bytes)); }
template<typename Store> Waitable &AsWaitable(Store &s) { return *std::launder(reinterpret_cast<Waitable *>(s.bytes)); }

template<typename Store> bool WaitableCreate(Store &s, bool autoReset)
{
   Waitable *const w = new(s.bytes) Waitable{};
   w->autoReset = autoReset;
   if(pthread_mutex_init(&w->mutex, nullptr) != 0) return false;
   pthread_condattr_t attr;
   if(pthread_condattr_init(&attr) != 0) { pthread_mutex_destroy(&w->mutex); return false; }
   const bool made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&w->cond, &attr) == 0;
   pthread_condattr_destroy(&attr);
   if(!made) pthread_mutex_destroy(&w->mutex);
   return made;
}

void WaitableDelete(Waitable &w)
{
   pthread_cond_destroy(&w.cond);
   pthread_mutex_destroy(&w.mutex);
}

timespec DeadlineAfter(std::int32_t ms)
{
   const std::int64_t at = MonotonicNs() + std::int64_t(ms) * 1000000;
   return timespec{time_t(at / 1000000000), long(at % 1000000000)};
}

// Waits until the count is above zero; false when the time ran out first.
bool WaitableWait(Waitable &w, std::int32_t ms)
{
   pthread_mutex_lock(&w.mutex);
   if(ms < 0)
      while(w.count <= 0) pthread_cond_wait(&w.cond, &w.mutex);
   else if(ms > 0)
   {
      const timespec deadline = DeadlineAfter(ms);
      while(w.count <= 0 && pthread_cond_timedwait(&w.cond, &w.mutex, &deadline) != ETIMEDOUT) {}
   }
   const bool got = w.count > 0;
   if(got && w.autoReset) w.count--;
   pthread_mutex_unlock(&w.mutex);
   return got;
}

} // namespace

// Adaptive: a contended lock spins a little before it sleeps. The engine's locks are held for
// a few instructions of bookkeeping, and a sleep and wake-up costs far more than that.
bool MutexCreate(MutexStore &m)
{
   pthread_mutexattr_t attr;
   if(pthread_mutexattr_init(&attr) != 0) return false;
   const bool made = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP) == 0 && pthread_mutex_init(new(m.bytes) pthread_mutex_t, &attr) == 0;
   pthread_mutexattr_destroy(&attr);
   return made;
}

void MutexDelete (MutexStore &m) { pthread_mutex_destroy(&AsMutex(m)); }
void MutexLock   (MutexStore &m) { pthread_mutex_lock(&AsMutex(m)); }
void MutexUnlock (MutexStore &m) { pthread_mutex_unlock(&AsMutex(m)); }
bool MutexTryLock(MutexStore &m) { return pthread_mutex_trylock(&AsMutex(m)) == 0; }

bool EventCreate(EventStore &e, bool autoReset) { return WaitableCreate(e, autoReset); }
void EventDelete(EventStore &e) { WaitableDelete(AsWaitable(e)); }

void EventSignal(EventStore &e)
{
   Waitable &w = AsWaitable(e);
   pthread_mutex_lock(&w.mutex);
   w.count = 1;
   // an auto-reset event lets exactly one waiter through; a manual one lets all through
   if(w.autoReset) pthread_cond_signal(&w.cond);
   else            pthread_cond_broadcast(&w.cond);
   pthread_mutex_unlock(&w.mutex);
}

void EventReset(EventStore &e)
{
   Waitable &w = AsWaitable(e);
   pthread_mutex_lock(&w.mutex);
   w.count = 0;
   pthread_mutex_unlock(&w.mutex);
}

bool EventWait(EventStore &e, std::int32_t ms) { return WaitableWait(AsWaitable(e), ms); }

bool SemaphoreCreate(SemaphoreStore &s) { return WaitableCreate(s, true); }
void SemaphoreDelete(SemaphoreStore &s) { WaitableDelete(AsWaitable(s)); }

bool SemaphoreRelease(SemaphoreStore &s, std::int32_t n)
{
   if(n <= 0) return false;
   Waitable &w = AsWaitable(s);
   pthread_mutex_lock(&w.mutex);
   const bool fits = w.count + n <= SemaphoreMax;
   if(fits)
   {
      w.count += n;
      if(n == 1) pthread_cond_signal(&w.cond);
      else       pthread_cond_broadcast(&w.cond);
   }
   pthread_mutex_unlock(&w.mutex);
   return fits;
}

bool SemaphoreWait(SemaphoreStore &s, std::int32_t ms) { return WaitableWait(AsWaitable(s), ms); }

} // namespace TG::Platform
