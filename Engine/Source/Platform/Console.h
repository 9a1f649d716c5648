#pragma once
// The process's console: standard output. Plain C types only.
#include <cstddef>

namespace TG::Platform {

bool ConsoleAttach();                              // true when standard output is open; Ctrl+C (SIGINT) is then ignored
void ConsoleDetach();                              // Ctrl+C does again what it did before the attach
void ConsoleWrite (const char *bytes, size_t n);   // to standard output, unbuffered

} // namespace TG::Platform
