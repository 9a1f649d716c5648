#pragma once
// Starting the game client.
#include <string>

struct LaunchResult {
   bool        ok = false;
   bool        languageSaved = true;
   std::string errorKey;                  // "" when the job gives none
};

enum LaunchKind : int { Client = 0, Offline = 1, Restart = 2, LanguageRestart = 3 };

extern int         launchKind;            // LaunchKind of the job in the launch slot
extern std::string launchModeArg;         // "--tutorial", "--arena" or "--citybuild"

void        startLaunchOffline();         // the client in the mode of launchModeArg
void        startLaunchClient ();         // the client with the signed-in session
std::string findClientExe     ();         // "" when none
