#pragma once
// The launcher's own restart and the game settings file's language.
#include <atomic>
#include <string>

enum RestartState : int { RestartNone = 0, RestartPending = 1, RestartCommitted = 2, RestartQuitting = 3 };

extern std::atomic<int> restartState;     // RestartState; changed only by compare-and-swap
extern int              savedPhase;       // the phase to return to when a language restart does not happen

void        startRestart      (const std::string &language); // "" restarts for a newer launcher
std::string readTweaksLanguage();
