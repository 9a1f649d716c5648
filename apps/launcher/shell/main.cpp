// The launcher's process entry: the engine's start-up runs the launcher's callbacks.
#include "shell/launcher.h"
#include "shell/phase_machine.h"

#include "Application/Loop.h"

// The system libraries behind SDL and OpenAL keep one-time allocations until exit.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\nleak:libopenal\n"; }

TG::State TG::StateMain{Draw, Update, nullptr, nullptr};
