#pragma once
// Changes to the process environment, which child processes started later inherit.
namespace TG::Platform {

bool SetEnv  (const char *name, const char *value); // replaces an existing value; false for an unusable name
bool UnsetEnv(const char *name);                    // removes it; true when it was not set

} // namespace TG::Platform
