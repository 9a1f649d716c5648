#pragma once
// Handing a file, folder or address to the desktop's opener.
namespace TG::Platform {

// Starts "xdg-open target" from an argument vector, never through a shell, in workDir (null:
// the current folder), as SpawnFromPath starts programs: descriptors 0-2 only, no signal blocked.
// True once the opener started; it is not waited for, and reaped when it ends.
bool OpenWithDesktop(const char *target, const char *workDir);

// The same; ended (when not null) is called with the opener's exit code once it ends, on the
// thread that reaps it. Not called when the opener did not start.
bool OpenWithDesktopWatched(const char *target, const char *workDir, void (*ended)(int exitCode, void *user), void *user);

} // namespace TG::Platform
