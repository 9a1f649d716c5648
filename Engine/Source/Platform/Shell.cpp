#include "Platform/Shell.h"

#include "Platform/Spawn.h"

namespace TG::Platform {

bool OpenWithDesktop(const char *target, const char *workDir)
{
   if(!target) return false;
   const char *const argv[] = {"xdg-open", target, nullptr};
   return SpawnFromPath(argv[0], argv, workDir) == SPAWN_STARTED;
}

} // namespace TG::Platform
