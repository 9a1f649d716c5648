#include "Platform/Spawn.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace TG::Platform {
namespace {

int ExitCodeOf(const pid_t got, const int status)
{
   if(got < 0)             return 1;
   if(WIFEXITED(status))   return WEXITSTATUS(status);
   if(WIFSIGNALED(status)) return 128 + WTERMSIG(status);
   return 1;
}

struct EndWatch {
   SpawnEnded ended = nullptr;
   void      *user  = nullptr;
};

void ReapWhenDone(pid_t child, const EndWatch watch = {})
{
   try
   {
      std::thread([child, watch] {
         int status = 0;
         pid_t got;
         while((got = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
         if(watch.ended) watch.ended(ExitCodeOf(got, status), watch.user);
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

struct ChildPipes { int input, output; };  // the child's ends: they become its standard input and output

// The child's set-up, in order: the working folder, its standard input and output when pipes are
// given, then every descriptor past standard error closed (libraries open descriptors without
// close-on-exec too).
int PrepareActions(posix_spawn_file_actions_t &actions, const char *workDir, const ChildPipes *pipes)
{
   if(workDir)
      if(const int error = posix_spawn_file_actions_addchdir_np(&actions, workDir)) return error;
   if(pipes)
   {
      if(const int error = posix_spawn_file_actions_adddup2(&actions, pipes->input,  STDIN_FILENO))  return error;
      if(const int error = posix_spawn_file_actions_adddup2(&actions, pipes->output, STDOUT_FILENO)) return error;
   }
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

// The started child's id in *child; null child: the child is reaped when it ends.
SPAWN_RESULT Spawn(const char *program, const char *const *argv, const char *const *envp, const char *workDir, const bool searchPath,
                   const ChildPipes *pipes = nullptr, pid_t *started = nullptr, const EndWatch watch = {})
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
   int error = PrepareActions(actions, workDir, pipes);
   if(!error) error = PrepareAttributes(attributes);
   pid_t child = -1;
   // glibc reports a failed chdir or exec of the child as posix_spawn's own result, and reaps that child.
   char *const *const args = const_cast<char *const *>(argv);
   char *const *const env  = const_cast<char *const *>(envp);
   if(!error) error = searchPath ? posix_spawnp(&child, program, &actions, &attributes, args, env)
                                 : posix_spawn (&child, program, &actions, &attributes, args, env);
   posix_spawnattr_destroy(&attributes);
   posix_spawn_file_actions_destroy(&actions);
   if(!error)
   {
      if(started) *started = child;
      else        ReapWhenDone(child, watch);
   }
   return ResultOf(error);
}

void CloseDescriptor(int &fd)
{
   if(fd < 0) return;
   ::close(fd); // not retried on EINTR: the descriptor is released either way
   fd = -1;
}

// A SIGPIPE that the write raised is pending on this thread while blocked: take it back. One that
// was pending before belongs to someone else and stays.
void TakeBackPipeSignal(const sigset_t &pipeSignal)
{
   const timespec now{};
   while(::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {}
}

} // namespace

SPAWN_RESULT SpawnPiped(const char *program, const char *const *argv, PipedChild &child)
{
   child = PipedChild{};
   int input[2], output[2];
   if(::pipe2(input, O_CLOEXEC) != 0) return SPAWN_FAILED;
   if(::pipe2(output, O_CLOEXEC) != 0)
   {
      CloseDescriptor(input[0]);
      CloseDescriptor(input[1]);
      return SPAWN_FAILED;
   }
   const ChildPipes pipes{input[0], output[1]};
   pid_t pid = -1;
   const SPAWN_RESULT result = Spawn(program, argv, environ, nullptr, false, &pipes, &pid);
   CloseDescriptor(input[0]);
   CloseDescriptor(output[1]);
   if(result != SPAWN_STARTED)
   {
      CloseDescriptor(input[1]);
      CloseDescriptor(output[0]);
      return result;
   }
   child.pid    = pid;
   child.input  = input[1];
   child.output = output[0];
   return SPAWN_STARTED;
}

long long WriteChildInput(PipedChild &child, const void *data, long long size)
{
   if(child.input < 0) return 0;
   sigset_t pipeSignal, previous, pending;
   sigemptyset(&pipeSignal);
   sigaddset(&pipeSignal, SIGPIPE);
   sigemptyset(&pending);
   ::sigpending(&pending);
   const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
   ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
   const char *const bytes = static_cast<const char *>(data);
   long long written = 0;
   bool broken = false;
   while(bytes && written < size)
   {
      const long long chunk = size - written < SSIZE_MAX ? size - written : SSIZE_MAX;
      const ssize_t n = ::write(child.input, bytes + written, size_t(chunk));
      if(n < 0)
      {
         if(errno == EINTR) continue;
         broken = errno == EPIPE;
         break;
      }
      written += n;
   }
   if(broken && !pendingBefore) TakeBackPipeSignal(pipeSignal);
   ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
   CloseDescriptor(child.input);
   return written;
}

int ReadChildOutput(PipedChild &child, void *dest, int size)
{
   if(child.output < 0 || !dest || size <= 0) return 0;
   for(;;)
   {
      const ssize_t n = ::read(child.output, dest, size_t(size));
      if(n >= 0) return int(n);
      if(errno != EINTR) return 0;
   }
}

void CloseChildOutput(PipedChild &child) { CloseDescriptor(child.output); }

int WaitChild(PipedChild &child)
{
   CloseDescriptor(child.input);
   CloseDescriptor(child.output);
   if(child.pid <= 0) return 1;
   int status = 0;
   pid_t got;
   while((got = ::waitpid(pid_t(child.pid), &status, 0)) < 0 && errno == EINTR) {}
   child.pid = -1;
   return ExitCodeOf(got, status);
}

SPAWN_RESULT SpawnProgram(const char *program, const char *const *argv, const char *const *envp, const char *workDir)
{
   return Spawn(program, argv, envp, workDir, false);
}

SPAWN_RESULT SpawnFromPath(const char *name, const char *const *argv, const char *workDir)
{
   return Spawn(name, argv, environ, workDir, true);
}

SPAWN_RESULT SpawnFromPathWatched(const char *name, const char *const *argv, const char *workDir, SpawnEnded ended, void *user)
{
   return Spawn(name, argv, environ, workDir, true, nullptr, nullptr, EndWatch{ended, user});
}

void ForEachEnvironmentEntry(void (*visit)(const char *entry, void *user), void *user)
{
   if(!visit) return;
   for(char **entry = environ; entry && *entry; ++entry) visit(*entry, user);
}

} // namespace TG::Platform
