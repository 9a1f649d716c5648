#pragma once
// The pak code's two ties to the engine log: its lines, and the start-up logging switch
// (TG_LOG_INIT set, to any value).
#include "Misc/Base.h"

namespace TG {

struct Str;

void PakLog           (const Str &line);   // one line of the engine log
Bool PakStartupLogging();                  // the start-up logging switch: TG_LOG_INIT set, to any value

} // namespace TG
