#pragma once
// Handing a file, folder or address to the desktop's opener.
namespace TG::Platform {

// Starts "xdg-open target" from an argument vector, never through a shell, in workDir (null:
// the current folder), as SpawnFromPath starts programs: descriptors 0-2 only, no signal blocked.
// True once the opener started; it is not waited for, and reaped when it ends.
bool OpenWithDesktop(const char *target, const char *workDir);

} // namespace TG::Platform
