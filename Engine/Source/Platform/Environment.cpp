/*
 * Refuses null arguments before calling setenv and unsetenv, and turns their zero result into
 * true.
 */
#include "Platform/Environment.h"

#include <cstdlib>

namespace TG::Platform {

bool SetEnv(const char *name, const char *value) { return name && value && ::setenv(name, value, 1) == 0; }

bool UnsetEnv(const char *name) { return name && ::unsetenv(name) == 0; }

} // namespace TG::Platform
