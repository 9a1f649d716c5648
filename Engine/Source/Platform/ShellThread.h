#pragma once
// A named system thread for the application shell's own worker (the sound thread). Plain C types only.
#include <cstddef>

namespace TG::Platform {

struct ShellThreadStore {
   unsigned long handle  = 0;                         // the system's thread handle while it runs or awaits the join
   bool          started = false;
};

// body(user) runs on a thread of stackBytes with the given name (at most 15 bytes are kept) and
// priority (-3..3, applied when the system allows). False when the system refuses a thread.
bool ShellThreadStart    (ShellThreadStore &thread, void (*body)(void *user), void *user, std::size_t stackBytes, const char *name, int priority);
void ShellThreadJoin     (ShellThreadStore &thread);  // waits for the end; nothing when not started
bool ShellThreadIsCurrent(const ShellThreadStore &thread);

} // namespace TG::Platform
