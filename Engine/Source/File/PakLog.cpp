#include "File/PakLog.h"

#include "Misc/Str.h"
#include "Platform/Platform.h"

namespace TG {

void PakLog(const Str &line) { Platform::DebugOutput16((Str(line) += u'\n').data()); }

Bool PakStartupLogging() { return Platform::GetEnv("TG_LOG_INIT") != nullptr; }

} // namespace TG
