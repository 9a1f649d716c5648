#include "shell/launcher.h"

std::string launcherExePath;
