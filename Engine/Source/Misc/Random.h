#pragma once
// The engine's deterministic generator (xoroshiro128+). Not for secrets: it is seeded from 32 bits.
// No lock: a Random belongs to one user at a time.
#include "Misc/Base.h"

namespace TG {

struct Random {
   ULong s0, s1;                                   // never both zero

   explicit Random(UInt seed);                     // seed 0 behaves as seed 1
   UInt next(UInt n);                              // in [0, n); n = 0 gives 0 and leaves the state
};

} // namespace TG
