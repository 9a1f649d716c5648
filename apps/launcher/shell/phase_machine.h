#pragma once
// The launcher's per-frame update: Esc and quit, the neighbours' frame work, the automation
// switches and the phase machine; the Play and mode buttons; the error display; text helpers.
#include "Misc/Str.h"

#include <chrono>
#include <cstdint>
#include <string>

extern bool        offlineAfterUpdate;    // after an update, start the client without sign-in
extern bool        autoplayDone, autotutorialDone;
extern std::string authCode;
// Kept for the whole process: a second run starts from the previous estimate.
extern double      downloadSpeed;         // bytes per second; negative: unknown
extern double      speedSampleTime;       // seconds of the last speed sample, 0 for none
extern std::int64_t speedSampleBytes;
extern double      lastProgressLog;       // seconds of the last "[patcher] ui: " line
extern double    (*phaseClock)();         // steady seconds of the speed samples

bool Update           ();                 // false ends the main loop
void onPlay           ();
void onTutorialButton ();
void onArenaButton    ();
void onCitybuildButton();
bool showErrorState   (const std::string &text); // phase 3 with Retry; always false
bool launcherIdle     ();                 // phase 0 or 3 (idle, error): an update, repair or restart may start

std::string StrToStd      (const TG::Str &s); // UTF-8; warns about text that looks like widened UTF-8 bytes
std::string formatBytes   (double bytes);
std::string upToDateText  ();
std::string percentDecode (const std::string &text);
bool        versionBelow  (const std::string &a, const std::string &b); // a older than b
bool        oneSecondSince(std::chrono::steady_clock::time_point since);
