/*
 * Runs threads whose state lives in storage the caller provides. ThreadStart returns once the new
 * thread has published its id; the thread then holds at a gate until ThreadOpen, so it can be
 * named or given a priority before its entry runs. One mutex and one condition carry the start,
 * the opening and the end. The storage must stay in place until ThreadClose has joined the thread.
 */
#include "Platform/Thread.h"

#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace TG::Platform {
namespace {

struct ThreadState {
   pthread_t       handle;
   pthread_mutex_t mutex;    // guards the fields below
   pthread_cond_t  changed;  // started, opened or ended
   std::uint64_t   id;       // 0 until the thread runs
   bool            open;
   bool            ended;
   ThreadEntry     entry;
   void           *arg;
};
static_assert(sizeof(ThreadState) <= sizeof(ThreadStore) && alignof(ThreadState) <= alignof(ThreadStore));

ThreadState &AsState(ThreadStore &t) { return *std::launder(reinterpret_cast<ThreadState *>(t.bytes)); }
const ThreadState &AsState(const ThreadStore &t) { return *std::launder(reinterpret_cast<const ThreadState *>(t.bytes)); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer instrumentation enlarges stack frames, so a request for 256 KB becomes 1 MB here.
constexpr std::size_t StackFactor = 4;
#else
constexpr std::size_t StackFactor = 1;
#endif

constexpr std::size_t NameBytes = 15; // the kernel's limit, the terminator not counted

void *Run(void *arg)
{
   ThreadState &s = *static_cast<ThreadState *>(arg);
   pthread_mutex_lock(&s.mutex);
   s.id = CurrentThreadId();
   pthread_cond_broadcast(&s.changed);
   while(!s.open) pthread_cond_wait(&s.changed, &s.mutex);
   pthread_mutex_unlock(&s.mutex);

   s.entry(s.arg);

   pthread_mutex_lock(&s.mutex);
   // The thread still uses the mutex after setting this, so a true ThreadWaitEnd does not yet
   // allow the state to be freed; the join in ThreadClose does.
   s.ended = true;
   pthread_cond_broadcast(&s.changed);
   pthread_mutex_unlock(&s.mutex);
   return nullptr;
}

bool InitState(ThreadState &s)
{
   if(pthread_mutex_init(&s.mutex, nullptr) != 0) return false;
   pthread_condattr_t attr;
   bool made = pthread_condattr_init(&attr) == 0;
   if(made)
   {
      // Conditions measure on the real-time clock by default, where a change of the system's date
      // would shift ThreadWaitEnd's deadline.
      made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&s.changed, &attr) == 0;
      pthread_condattr_destroy(&attr);
   }
   if(!made) pthread_mutex_destroy(&s.mutex);
   return made;
}

void FreeState(ThreadState &s)
{
   pthread_cond_destroy(&s.changed);
   pthread_mutex_destroy(&s.mutex);
}

bool Create(ThreadState &s, std::size_t stackBytes)
{
   pthread_attr_t attr;
   if(pthread_attr_init(&attr) != 0) return false;
   const bool made = pthread_attr_setstacksize(&attr, stackBytes * StackFactor) == 0 && pthread_create(&s.handle, &attr, Run, &s) == 0;
   pthread_attr_destroy(&attr);
   return made;
}

// The longest prefix of at most NameBytes bytes that does not split a UTF-8 sequence.
void CutName(const char *name, char (&out)[NameBytes + 1])
{
   std::size_t n = name ? std::strlen(name) : 0;
   if(n > NameBytes)
   {
      // name[n] is the first byte dropped; while it is a continuation byte, the cut would split a
      // character. With 14 ASCII letters and a three-byte character, n goes from 15 to 14 and the
      // whole character is left out.
      n = NameBytes;
      while(n && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
   }
   if(n) std::memcpy(out, name, n);
   out[n] = 0;
}

} // namespace

bool ThreadStart(ThreadStore &t, ThreadEntry entry, void *arg, std::size_t stackBytes)
{
   // Value-initialised, so the id is 0 and the gate shut before the thread can look at them.
   ThreadState &s = *new(t.bytes) ThreadState{};
   s.entry = entry;
   s.arg   = arg;
   if(!InitState(s)) return false;
   if(!Create(s, stackBytes)) { FreeState(s); return false; }
   pthread_mutex_lock(&s.mutex);
   while(!s.id) pthread_cond_wait(&s.changed, &s.mutex);
   pthread_mutex_unlock(&s.mutex);
   return true;
}

void ThreadOpen(ThreadStore &t)
{
   ThreadState &s = AsState(t);
   pthread_mutex_lock(&s.mutex);
   s.open = true;
   pthread_cond_broadcast(&s.changed);
   pthread_mutex_unlock(&s.mutex);
}

bool ThreadWaitEnd(ThreadStore &t, std::int32_t ms)
{
   ThreadState &s = AsState(t);
   pthread_mutex_lock(&s.mutex);
   if(ms < 0)
      while(!s.ended) pthread_cond_wait(&s.changed, &s.mutex);
   else if(ms > 0)
   {
      // An absolute deadline keeps early wake-ups from extending the wait. At 2.8 s, 1500 ms gives
      // 4 s and 300000000 ns.
      const std::int64_t at = MonotonicNs() + std::int64_t(ms) * 1000000;
      const timespec deadline{time_t(at / 1000000000), long(at % 1000000000)};
      while(!s.ended && pthread_cond_timedwait(&s.changed, &s.mutex, &deadline) != ETIMEDOUT) {}
   }
   const bool ended = s.ended;
   pthread_mutex_unlock(&s.mutex);
   return ended;
}

void ThreadClose(ThreadStore &t)
{
   // A thread still held at the gate would never end and the join would hang; its entry therefore
   // runs even when nobody opened it before.
   ThreadOpen(t);
   ThreadState &s = AsState(t);
   pthread_join(s.handle, nullptr);
   FreeState(s);
}

// Needs no lock: the id is written once, before ThreadStart returns.
std::uint64_t ThreadId(const ThreadStore &t) { return AsState(t).id; }

void ThreadYield() { sched_yield(); }

bool SetThreadName(std::uint64_t id, const char *name)
{
   char cut[NameBytes + 1];
   CutName(name, cut);
   if(id == CurrentThreadId()) return pthread_setname_np(pthread_self(), cut) == 0;
   // Another thread is named through its comm file, as pthread_setname_np itself does for it.
   char path[64];
   std::snprintf(path, sizeof(path), "/proc/self/task/%llu/comm", static_cast<unsigned long long>(id));
   FILE *const f = std::fopen(path, "w");
   if(!f) return false;
   const bool written = std::fputs(cut, f) >= 0;
   // The buffered name may reach the kernel only on closing, so the result of fclose counts too.
   return std::fclose(f) == 0 && written;
}

// Linux keeps niceness per thread, so a thread id here changes that thread alone.
bool SetThreadNice(std::uint64_t id, int nice) { return setpriority(PRIO_PROCESS, id_t(id), nice) == 0; }

} // namespace TG::Platform
