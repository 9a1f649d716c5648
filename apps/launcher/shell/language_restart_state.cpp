#include "shell/language_restart.h"

std::atomic<int> restartState{RestartNone};
int              savedPhase = 0;
