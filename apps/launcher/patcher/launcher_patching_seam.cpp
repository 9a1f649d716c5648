/*
 * Patching that does nothing: both install checks answer true at once.
 */
#include "patcher/launcher_patching.h"

void startPatch(bool) {}
void startPreCheck() {}
void preCheckPoll() {}
bool isInstallComplete(const std::string &) { return true; }
bool requireCompleteInstall() { return true; }
