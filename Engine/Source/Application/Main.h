#pragma once
// The program's start-up order and the three entry functions every application defines.
#include "Misc/Base.h"

namespace TG {

Int  WinMain(Int argc, CChar8 *const *argv);  // the start-up, the main loop and the shut-down; returns App.exitCode

} // namespace TG

// Defined by the application.
void InitPre();                               // before any window: flags, title, log name
bool Init   ();                               // after the window, display and input: true runs the main loop
void Shut   ();                               // after the active state's shut, before the engine's teardown
