#pragma once
// Crash and hang reports.
#include <string>

struct CrashReporterOptions {
   const char *component = nullptr;       // null: "client"
   std::string release;
   bool        gameInstalled = false;
   int         hangTimeoutMs = 0;         // 0: 15000
};

void initCrashReporter   (const CrashReporterOptions &options);
void stopCrashReporter   ();              // the orderly close; harmless when never started
void crashFrameHook      ();              // once per frame on the main thread
void suspendHangDetection();
