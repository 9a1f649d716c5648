#pragma once
// The pak code's two ties to the engine log, kept here until the log exists: the lines go to the
// debugger output (standard error) and the start-up logging switch is read from the environment.
#include "Misc/Base.h"

namespace TG {

struct Str;

void PakLog           (const Str &line);   // one line of the engine log
Bool PakStartupLogging();                  // the start-up logging switch: TG_LOG_INIT set, to any value

} // namespace TG
