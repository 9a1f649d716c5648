#include "Platform/Spawn.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char **environ;

namespace TG::Platform {
namespace {

void ReapWhenDone(pid_t child)
{
   try
   {
      std::thread([child] {
         int status;
         while(::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
      }).detach();
   }
   catch(const std::system_error &)
   {
      // The program runs all the same; without a waiter it stays a zombie until this process ends.
   }
}

SPAWN_RESULT ResultOf(int error)
{
   switch(error)
   {
      case 0:       return SPAWN_STARTED;
      case ENOENT:
      case ENOTDIR: return SPAWN_NO_FILE;
      case EACCES:
      case EPERM:
      case ENOEXEC:
      case EISDIR:  return SPAWN_NOT_EXECUTABLE;
      default:      return SPAWN_FAILED;
   }
}

// The child's set-up, in order: the working folder, then every descriptor past standard error
// closed (libraries open descriptors without close-on-exec too).
int PrepareActions(posix_spawn_file_actions_t &actions, const char *workDir)
{
   if(workDir)
      if(const int error = posix_spawn_file_actions_addchdir_np(&actions, workDir)) return error;
   return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

// No blocked signal, and every signal at its default: an ignored SIGPIPE would otherwise survive the exec.
int PrepareAttributes(posix_spawnattr_t &attributes)
{
   sigset_t none, all;
   sigemptyset(&none);
   sigfillset(&all);
   if(const int error = posix_spawnattr_setsigmask(&attributes, &none)) return error;
   if(const int error = posix_spawnattr_setsigdefault(&attributes, &all)) return error;
   return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

SPAWN_RESULT Spawn(const char *program, const char *const *argv, const char *const *envp, const char *workDir, const bool searchPath)
{
   if(!program || !*program || !argv || !argv[0] || !envp) return SPAWN_FAILED;
   posix_spawn_file_actions_t actions;
   posix_spawnattr_t          attributes;
   if(posix_spawn_file_actions_init(&actions) != 0) return SPAWN_FAILED;
   if(posix_spawnattr_init(&attributes) != 0)
   {
      posix_spawn_file_actions_destroy(&actions);
      return SPAWN_FAILED;
   }
   int error = PrepareActions(actions, workDir);
   if(!error) error = PrepareAttributes(attributes);
   pid_t child = -1;
   // glibc reports a failed chdir or exec of the child as posix_spawn's own result, and reaps that child.
   char *const *const args = const_cast<char *const *>(argv);
   char *const *const env  = const_cast<char *const *>(envp);
   if(!error) error = searchPath ? posix_spawnp(&child, program, &actions, &attributes, args, env)
                                 : posix_spawn (&child, program, &actions, &attributes, args, env);
   posix_spawnattr_destroy(&attributes);
   posix_spawn_file_actions_destroy(&actions);
   if(!error) ReapWhenDone(child);
   return ResultOf(error);
}

} // namespace

SPAWN_RESULT SpawnProgram(const char *program, const char *const *argv, const char *const *envp, const char *workDir)
{
   return Spawn(program, argv, envp, workDir, false);
}

SPAWN_RESULT SpawnFromPath(const char *name, const char *const *argv, const char *workDir)
{
   return Spawn(name, argv, environ, workDir, true);
}

void ForEachEnvironmentEntry(void (*visit)(const char *entry, void *user), void *user)
{
   if(!visit) return;
   for(char **entry = environ; entry && *entry; ++entry) visit(*entry, user);
}

} // namespace TG::Platform
