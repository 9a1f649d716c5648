#pragma once
#include "Misc/Base.h"

namespace TG {

struct Str;

[[noreturn]] void FatalExit       (const Str &message);  // the one way out for misuse and exhausted limits
[[noreturn]] void ShowErrorAndExit(CChar *text);         // error box, then ExitNow; allocates nothing itself
[[noreturn]] void ExitNow         ();                    // exit code -1
void              BreakIfDebugged ();

} // namespace TG
