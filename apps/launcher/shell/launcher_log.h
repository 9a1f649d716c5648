#pragma once
// Launcher diagnostics: engine log lines with a local-time stamp in front.
#include "Misc/Str.h"

#include <chrono>
#include <string>

void        launcherLog  (const TG::Str &text);     // "(hh:mm:ss.mmm) " + text as one engine log line; any thread
void        launcherLog  (const std::string &utf8); // the same for UTF-8 text
std::string launcherStamp(std::chrono::system_clock::time_point when); // "(hh:mm:ss.mmm) " in local time
