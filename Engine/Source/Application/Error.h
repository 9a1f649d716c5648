#pragma once
#include "Misc/Base.h"

namespace TG {

struct Str;

[[noreturn]] void FatalExit       (const Str &message);  // the one way out for misuse and exhausted limits
[[noreturn]] void ShowErrorAndExit(CChar *text);         // error hook, error box, then ExitNow; allocates nothing itself
[[noreturn]] void ExitNow         ();                    // exit code -1 at once: no destructor or exit function runs
void              BreakIfDebugged ();                    // breakpoint when a debugger is attached
void              FatalPathLeft   ();                    // a fuzz harness whose error hook threw out of a fatal exit goes on

CChar *ErrorCaption  (Byte language);                    // the error box's caption; "Error" for a language without one
CChar *EnglishOrPolish(CChar *english, CChar *polish);   // by the user-interface language
Str    EnglishOrPolish(const Str &english, const Str &polish);

// The window's part of the error box (hide a full-screen window, release the cursor clip). The window
// code installs it once a window exists.
extern void (*ErrorBoxWindowStep)();

} // namespace TG
