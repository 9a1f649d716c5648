#pragma once
// The engine's deterministic generator (xoroshiro128+). Not for secrets: it is seeded from 32 bits.
// No lock: a Random belongs to one user at a time; Rnd, the process-wide one, to the main thread.
#include "Misc/Base.h"

namespace TG {

struct Random {
   ULong s0, s1;                                   // never both zero

   constexpr explicit Random(UInt seed) : s0(seed ? seed : 1), s1(0) {} // seed 0 behaves as seed 1: an all-zero state stays zero
   UInt next(UInt n);                              // in [0, n); n = 0 gives 0 and leaves the state
};

extern Random Rnd;                                 // seeded from the system's entropy before main, by the enumerations' set-up

} // namespace TG
