#pragma once
// An exclusive lock held through an open file: taken at once or not at all, released when the
// descriptor is closed or the process ends (a killed holder leaves no stale lock). Names are UTF-8.
namespace TG::Platform {

int  FileLockTry    (const char *path); // created (empty) when missing, never written; close-on-exec. -1 when it cannot be opened or another holder has it
void FileLockRelease(int fd);           // closes the descriptor; -1 is ignored

} // namespace TG::Platform
