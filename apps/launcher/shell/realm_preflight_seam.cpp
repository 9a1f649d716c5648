#include "shell/realm_preflight.h"

bool startPreflight() { return false; }

void realmGate(const PreflightResult &) {}
