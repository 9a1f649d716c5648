#pragma once
// Which file of the disk a piece of code that this process runs was mapped from. Plain C types only.

namespace TG::Platform {

// The path of the shared library holding address (a function of it) as the dynamic loader mapped
// it, or the running executable's resolved path when the program itself holds it; zero-terminated
// in dest. Its length, 0 when the loader cannot tell or it does not fit.
int LoadedObjectPath(const void *address, char *dest, int size);

} // namespace TG::Platform
