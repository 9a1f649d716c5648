#pragma once
// This process among the others: its rights and priority, and the running programs it can see.
// Plain C types only.
#include <cstdint>
#include <string>

namespace TG::Platform {

bool ProcessElevated       ();                                  // running with the administrator's rights (effective uid 0)
bool SetCurrentThreadPriority(int priority);                    // -3 (idle) .. 3 (time critical); false when the system refuses
void ForEachProcessId      (void (*visit)(void *user, std::uint32_t id), void *user); // in ascending order
bool ProcessExecutable     (std::uint32_t id, std::string &path); // the running image's resolved path; false when it cannot be read
bool WaitProcessEnd        (std::uint32_t id);                  // blocks until it has ended; false when it cannot be watched (gone already)

} // namespace TG::Platform
