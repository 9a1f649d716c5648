#include "Platform/Shell.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace TG::Platform {
namespace {

void ReapWhenDone(pid_t child)
{
   std::thread([child] {
      int status;
      while(::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
   }).detach();
}

} // namespace

bool OpenWithDesktop(const char *target, const char *workDir)
{
   if(!target) return false;
   posix_spawn_file_actions_t actions;
   posix_spawnattr_t          attributes;
   if(posix_spawn_file_actions_init(&actions) != 0) return false;
   if(posix_spawnattr_init(&attributes) != 0)
   {
      posix_spawn_file_actions_destroy(&actions);
      return false;
   }
   // The opener starts with no signal blocked, whatever the calling thread blocks.
   sigset_t none;
   sigemptyset(&none);
   posix_spawnattr_setsigmask(&attributes, &none);
   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

   bool ready = true;
   if(workDir) ready = posix_spawn_file_actions_addchdir_np(&actions, workDir) == 0;

   char program[] = "xdg-open";
   char *const argv[] = {program, const_cast<char *>(target), nullptr};
   pid_t child = -1;
   const bool started = ready && posix_spawnp(&child, program, &actions, &attributes, argv, environ) == 0;
   posix_spawnattr_destroy(&attributes);
   posix_spawn_file_actions_destroy(&actions);
   if(started) ReapWhenDone(child);
   return started;
}

} // namespace TG::Platform
