#pragma once
// The display settings the foundation reads. The display and device code adds its own members
// here and replaces the definition; until then this holds only what the clocks ask of it.
#include "Misc/Base.h"

namespace TG {

struct Display {
   Bool vSync = true;                      // presentation waits for the vertical blank
};

inline Display D;

} // namespace TG
