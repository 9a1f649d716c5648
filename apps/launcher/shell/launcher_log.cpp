/*
 * Puts a local-time stamp before each message and passes it to the engine log as one line, with
 * the UTF-8 overload converting first.
 */
#include "shell/launcher_log.h"

#include "Misc/Log.h"
#include "Misc/Text.h"

#include <cstdio>
#include <ctime>

std::string launcherStamp(std::chrono::system_clock::time_point when)
{
   using namespace std::chrono;
   const auto sinceEpoch = when.time_since_epoch();
   // Rounding down rather than towards zero keeps millis within 0 to 999: 0.25 s before the epoch
   // gives second -1 and 750 ms.
   const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
   const int millis = int(duration_cast<milliseconds>(sinceEpoch - seconds).count());
   const std::time_t whole = std::time_t(seconds.count());
   std::tm local{};
   localtime_r(&whole, &local);
   char text[32];
   std::snprintf(text, sizeof text, "(%02d:%02d:%02d.%03d) ", local.tm_hour, local.tm_min, local.tm_sec, millis);
   return text;
}

void launcherLog(const TG::Str &text) { TG::LogLine(TG::Str(launcherStamp(std::chrono::system_clock::now()).c_str()) + text); }

void launcherLog(const std::string &utf8) { launcherLog(TG::FromUTF8(utf8.c_str())); }
