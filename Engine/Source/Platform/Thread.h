#pragma once
// System threads. A thread starts held at a gate, so that its creator can name it and set its
// priority before any of its work runs. Plain C types only. Waits take signed milliseconds, a
// negative time waiting without limit.
#include <cstddef>
#include <cstdint>

namespace TG::Platform {

struct alignas(8) ThreadStore { unsigned char bytes[160]; }; // handle, system id, gate and end state

using ThreadEntry = void (*)(void *arg);

// Sanitizer builds give a larger stack than asked: their instrumented frames are larger.
bool          ThreadStart  (ThreadStore &t, ThreadEntry entry, void *arg, std::size_t stackBytes); // held at the gate; false when the system refuses
void          ThreadOpen   (ThreadStore &t);                  // lets entry run
bool          ThreadWaitEnd(ThreadStore &t, std::int32_t ms); // true once entry has returned
void          ThreadClose  (ThreadStore &t);                  // opens the gate, waits for the end and releases the thread
std::uint64_t ThreadId     (const ThreadStore &t);            // the system id, as CurrentThreadId gives it on that thread
void          ThreadYield  ();                                // the rest of the calling thread's time slice given up

bool SetThreadName(std::uint64_t id, const char *name);          // cut to the system's 15 bytes; false when the system refuses
bool SetThreadNice(std::uint64_t id, int nice);                  // -20..19; false when refused (raising needs privilege)

} // namespace TG::Platform
