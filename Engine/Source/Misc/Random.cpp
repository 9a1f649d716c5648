#include "Misc/Random.h"

#include <bit>

namespace TG {

// Constant-initialised, so that the seeding before main finds it built whatever the module order.
constinit Random Rnd(1);

UInt Random::next(UInt n)
{
   if(!n) return 0;
   const ULong t = s0 ^ s1;
   s0 = std::rotl(s0, 55) ^ t ^ (t << 14);
   s1 = std::rotl(t, 36);
   return UInt(s0 + s1) % n; // the sum of the updated words
}

} // namespace TG
