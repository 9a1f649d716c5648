/*
 * Gives four of the reporter's calls empty bodies that do nothing.
 */
#include "shell/crash_reporting.h"

void initCrashReporter(const CrashReporterOptions &) {}
void stopCrashReporter() {}
void crashFrameHook() {}
void suspendHangDetection() {}
