/*
 * Both entry points lead to one spawn of xdg-open; a null target, or any spawn result other than
 * SPAWN_STARTED, comes back as false.
 */
#include "Platform/Shell.h"

#include "Platform/Spawn.h"

namespace TG::Platform {

bool OpenWithDesktop(const char *target, const char *workDir) { return OpenWithDesktopWatched(target, workDir, nullptr, nullptr); }

bool OpenWithDesktopWatched(const char *target, const char *workDir, void (*ended)(int exitCode, void *user), void *user)
{
   if(!target) return false;
   const char *const argv[] = {"xdg-open", target, nullptr};
   return SpawnFromPathWatched(argv[0], argv, workDir, ended, user) == SPAWN_STARTED;
}

} // namespace TG::Platform
