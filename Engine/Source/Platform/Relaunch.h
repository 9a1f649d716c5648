#pragma once
// Replacing the running program by a fresh start of a program. Plain C types only.
namespace TG::Platform {

// Replaces the process image with program, given argv (argv[0] first, null-terminated) exactly as
// it is and the current environment. Descriptors opened close-on-exec do not reach the new image,
// and it starts with no signal blocked. Returns only when the program could not be started.
void ReplaceProcess(const char *program, const char *const *argv);

} // namespace TG::Platform
