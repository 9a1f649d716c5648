#pragma once
// Other processes of the system and the top-level windows of the desktop. Plain C types only.
#include <cstdint>
#include <string>

namespace TG::Platform {

using ProcessIdVisit = void (*)(std::uint32_t id, void *user);
bool        EnumProcessIds(ProcessIdVisit visit, void *user); // every running process, in the system's order; false when the list cannot be read
std::string ProcessExePath(std::uint32_t id);                 // the resolved executable link, UTF-8; "" when it cannot be read
bool        ProcessRunning(std::uint32_t id);                 // the id names a live process, also one not ours to signal (a zombie counts)

struct TopWindow {
   std::uint64_t id;                      // the window handle
   std::uint32_t processId;               // valid when hasProcessId
   bool          hasProcessId;            // the window names its process (_NET_WM_PID)
   bool          viewable;                // mapped, and every ancestor mapped
   bool          iconic;                  // minimised by the window manager
};
using TopWindowVisit = bool (*)(const TopWindow &window, void *user); // false stops the walk
bool EnumTopWindows(TopWindowVisit visit, void *user);    // topmost first; false when no display can be opened

bool SystemRandomBytes(void *dest, std::uint32_t size);   // from the kernel's generator; false when it does not answer

} // namespace TG::Platform
