#pragma once
// Process-wide launcher state shared by the launcher shell.
#include <string>

extern std::string launcherExePath;              // full path of the running launcher, set at start
