#include "Misc/Random.h"

#include <bit>

namespace TG {

Random::Random(UInt seed) : s0(seed), s1(0)
{
   if(!s0) s0 = 1; // xoroshiro stays at zero forever from an all-zero state
}

UInt Random::next(UInt n)
{
   if(!n) return 0;
   const ULong t = s0 ^ s1;
   s0 = std::rotl(s0, 55) ^ t ^ (t << 14);
   s1 = std::rotl(t, 36);
   return UInt(s0 + s1) % n; // the sum of the updated words
}

} // namespace TG
