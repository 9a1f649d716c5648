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

// Visits every "NAME=value" entry of this process's environment, in the system's order.
void ForEachEnvironmentEntry(void (*visit)(const char *entry, void *user), void *user);

} // namespace TG::Platform
