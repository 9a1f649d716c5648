/*
 * Does nothing for a restart and reports no saved language.
 */
#include "shell/language_restart.h"

void startRestart(const std::string &) {}

std::string readTweaksLanguage() { return ""; }
