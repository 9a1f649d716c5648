#pragma once
// Locks and wake-up objects of the system, kept by value in storage their owner provides so
// that no engine header needs a system header. Plain C types only. Waits take signed
// milliseconds, a negative time waiting without limit, and run on the monotonic clock.
#include <cstdint>

namespace TG::Platform {

struct alignas(8) MutexStore     { unsigned char bytes[40];  }; // a plain, non-recursive mutex
struct alignas(8) EventStore     { unsigned char bytes[104]; }; // mutex, condition and state
struct alignas(8) SemaphoreStore { unsigned char bytes[104]; };

bool MutexCreate (MutexStore &m);                       // false when the system refuses
void MutexDelete (MutexStore &m);
void MutexLock   (MutexStore &m);
void MutexUnlock (MutexStore &m);
bool MutexTryLock(MutexStore &m);                       // true when taken

bool EventCreate (EventStore &e, bool autoReset);       // starts not signalled
void EventDelete (EventStore &e);
void EventSignal (EventStore &e);                       // auto-reset: one waiter, now or the next to come, takes it
void EventReset  (EventStore &e);
bool EventWait   (EventStore &e, std::int32_t ms);      // false when the time ran out

bool SemaphoreCreate (SemaphoreStore &s);               // count 0, maximum 0x7FFFFFFF
void SemaphoreDelete (SemaphoreStore &s);
bool SemaphoreRelease(SemaphoreStore &s, std::int32_t n); // false and no change for n <= 0 or past the maximum
bool SemaphoreWait   (SemaphoreStore &s, std::int32_t ms);  // takes one count; false when the time ran out

} // namespace TG::Platform
