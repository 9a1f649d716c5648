#pragma once
// The launcher as the engine's application: its process-wide state, the start and the quit.
// The engine calls InitPre, Init and Shut (Application/Main.h) and Update and Draw each frame.
#include "shell/background_jobs.h"
#include "shell/client_launch.h"
#include "shell/realm_preflight.h"
#include "shell/token_exchange.h"

#include <atomic>
#include <string>

inline constexpr char LauncherRelease[] = "0.12.7"; // the launcher's own release

extern std::string       launcherExePath;         // set by Init; "" when it could not be read
extern std::string       clientVersion;           // the installed client release
extern std::string       rememberedRefreshToken;
extern std::atomic<bool> rememberSignIn;
extern bool              patchModeRequest;        // the first Update runs the command-line patch mode
extern bool              quitRequest;             // the next Update ends the loop
extern std::atomic<int>  LauncherPhase;           // 0 idle .. 7 launching

extern BackgroundJob<PreflightResult> preflightJob;
extern BackgroundJob<SignInResult>    signInJob;
extern BackgroundJob<LaunchResult>    launchJob;

void Draw          ();
void onCloseRequest();                            // the window's close hook: the quit request
[[noreturn]] void quitNow(unsigned code);         // ends the process at once
std::string exePath    ();                        // the running executable, UTF-8; "" on failure
bool        fileExists (const std::string &path); // an existing entry that is not a folder
bool        closeCrashReporter(int limitMs);      // false when closing did not end in time
