/*
 * Leaves the pre-flight and gate inert; only the mode test works.
 */
#include "shell/realm_preflight.h"

bool startPreflight() { return false; }

void realmGate(const PreflightResult &) {}

bool isStaffOrClosed(const std::string &mode) { return mode == "staff" || mode == "closed"; }
