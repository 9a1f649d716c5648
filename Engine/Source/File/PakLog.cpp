/*
 * Forwards pak log lines to LogLine and checks the environment for TG_LOG_INIT.
 */
#include "File/PakLog.h"

#include "Misc/Log.h"
#include "Platform/Platform.h"

namespace TG {

void PakLog(const Str &line) { LogLine(line); }

Bool PakStartupLogging() { return Platform::GetEnv("TG_LOG_INIT") != nullptr; }

} // namespace TG
