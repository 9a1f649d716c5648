#pragma once
// Starting the game client.
#include <string>
#include <utility>
#include <vector>

struct LaunchResult {
   bool        ok = false;
   bool        languageSaved = true;
   std::string errorKey;                  // "" when the job gives none
};

enum LaunchKind : int { Client = 0, Offline = 1, Restart = 2, LanguageRestart = 3 };

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;
using EnvironmentBlock = std::vector<std::string>; // "NAME=value" entries: a child's whole environment

extern int         launchKind;            // LaunchKind of the job in the launch slot
extern std::string launchModeArg;         // "--tutorial", "--arena" or "--citybuild"

void        startLaunchOffline();         // the client in the mode of launchModeArg
void        startLaunchClient ();         // the client with the signed-in session
std::string findClientExe     ();         // "" when none

// The launch job and what it is made of; main thread prepares, the job's thread only reads.
EnvironmentBlock clientEnvironment(const EnvironmentPairs &pairs); // the launcher's environment with the pairs set, in order
void             beginClientLaunch(LaunchKind kind, const EnvironmentPairs &pairs, std::vector<std::string> arguments, const char *what);
LaunchResult     runClientLaunch  (const EnvironmentBlock &environment, const std::vector<std::string> &arguments, const char *what);
std::string      findExeFile      (const std::string &base); // base + ".exe", else base; "" when neither is a file
bool             startProcess     (const std::string &folder, const std::string &file, const EnvironmentBlock &environment,
                                   const std::vector<std::string> &arguments);
std::string      slowStartLine    (double seconds); // the "starting it took" log text; "" under 2 s
