#pragma once
// Starting another program from an argument vector and an environment block of its own. Plain C types only.
namespace TG::Platform {

enum SPAWN_RESULT : int {
   SPAWN_STARTED        = 0,               // the program runs; it is not waited for, and reaped when it ends
   SPAWN_NO_FILE        = 1,               // the program or the working folder does not exist
   SPAWN_NOT_EXECUTABLE = 2,               // no execute permission, or not a program the system can run
   SPAWN_FAILED         = 3,               // anything else the system refused (no memory, too many processes)
};

// Runs program (a path, never looked up on PATH) with argv (argv[0] first, null-terminated) and
// envp ("NAME=value" entries, null-terminated) as its whole environment, in workDir (null: the
// current folder). The child keeps descriptors 0-2 only, blocks no signal and has every signal at
// its default action. A file that cannot be executed fails here, not later in the child.
SPAWN_RESULT SpawnProgram(const char *program, const char *const *argv, const char *const *envp, const char *workDir);

// The same with this process's environment, and a name without "/" looked up on PATH.
SPAWN_RESULT SpawnFromPath(const char *name, const char *const *argv, const char *workDir);

// Called once on the thread that reaps a started program, with its exit code (128 + the signal
// for one a signal ended, 1 when the status cannot be read) and the caller's user value.
using SpawnEnded = void (*)(int exitCode, void *user);

// SpawnFromPath, then ended is called when the started program ends (never when it did not start;
// nothing when ended is null, as SpawnFromPath).
SPAWN_RESULT SpawnFromPathWatched(const char *name, const char *const *argv, const char *workDir, SpawnEnded ended, void *user);

// A program whose standard input and output are pipes to this process; its standard error is ours.
struct PipedChild {
   int pid    = -1;
   int input  = -1;                        // our end of its standard input, -1 once closed
   int output = -1;                        // our end of its standard output, -1 once closed
};

// Runs program (a path, never looked up on PATH) with argv and this process's environment, its
// standard input and output the pipes of child. Like SpawnProgram, the child keeps descriptors 0-2
// only (so concurrent children never hold each other's pipe ends) and starts with default signals.
// Anything but SPAWN_STARTED leaves child closed. A started child must be waited for with WaitChild.
SPAWN_RESULT SpawnPiped(const char *program, const char *const *argv, PipedChild &child);

// Writes all size bytes to the child's standard input, then closes it; returns how many were
// taken. A child that stopped reading gives a short count, never a SIGPIPE: the calling thread
// blocks that signal around the write and takes back one the write raised; the process's signal
// handling does not change.
long long WriteChildInput(PipedChild &child, const void *data, long long size);

int  ReadChildOutput (PipedChild &child, void *dest, int size); // bytes read; 0 at the end of its output or on failure
void CloseChildOutput(PipedChild &child);

// Waits without limit for the child to end, closes what is still open and returns its exit code:
// 128 + the signal for a child a signal ended, 1 when the status cannot be read.
int WaitChild(PipedChild &child);

// Visits every "NAME=value" entry of this process's environment, in the system's order.
void ForEachEnvironmentEntry(void (*visit)(const char *entry, void *user), void *user);

} // namespace TG::Platform
