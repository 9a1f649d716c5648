#pragma once
// The launcher's own restart and the game settings file's language.
#include "shell/client_launch.h"

#include <atomic>
#include <string>
#include <vector>

enum RestartState : int { RestartNone = 0, RestartPending = 1, RestartCommitted = 2, RestartQuitting = 3 };

extern std::atomic<int> restartState;     // RestartState; changed only by compare-and-swap
extern int              savedPhase;       // the phase to return to when a language restart does not happen

void         startRestart      (const std::string &language); // "" restarts for a newer launcher
LaunchResult restartJob        (const std::vector<std::string> &args, const std::string &language, const std::atomic<bool> &cancel);
                                          // args: the executable, then the arguments; returns only when the process was not replaced
void         execQuoted        (const std::string &program, const std::vector<std::string> &args); // the arguments pass unchanged; returns on failure
bool         claimQuit         ();        // the quit's side: Quitting unless a restart is Committed; false when it was

std::string  tweaksIniPath     ();        // the game settings file beside the client
std::string  readTweaksLanguage();        // "" when the file holds no usable language
bool         writeTweaksLanguage(const std::string &language); // false, the old file kept, when the whole file could not be replaced
