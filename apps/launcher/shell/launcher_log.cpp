#include "shell/launcher_log.h"

#include "Misc/Log.h"
#include "Misc/Text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// "(hh:mm:ss.mmm) " in local time.
TG::Str stamp()
{
   using namespace std::chrono;
   const auto now = system_clock::now().time_since_epoch();
   const std::time_t seconds = duration_cast<std::chrono::seconds>(now).count();
   const int millis = int(duration_cast<milliseconds>(now).count() % 1000);
   std::tm local{};
   localtime_r(&seconds, &local);
   char text[32];
   std::snprintf(text, sizeof text, "(%02d:%02d:%02d.%03d) ", local.tm_hour, local.tm_min, local.tm_sec, millis);
   return TG::Str(text);
}

} // namespace

void launcherLog(const TG::Str &text) { TG::LogLine(stamp() + text); }

void launcherLog(const std::string &utf8) { launcherLog(TG::FromUTF8(utf8.c_str())); }
