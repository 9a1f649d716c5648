#pragma once
#include "Misc/Base.h"

namespace TG {

// The process-wide object standing for the running program.
struct Application {
   // Number of live heap blocks. Changed only by atomic adds in the allocator; lives in
   // zero-initialised storage and no constructor may touch it, so blocks taken by earlier
   // static initialisers stay counted.
   Int LiveAllocations;
};

extern Application App;

} // namespace TG
