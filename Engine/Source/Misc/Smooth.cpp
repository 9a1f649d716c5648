#include "Misc/Smooth.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

// Weight of the sample written k updates ago among the last n: 1 - s(k / n) with the smooth
// step s(x) = (3 - 2x) x^2, falling from 1 at age 0 towards 0 at age n.
constexpr Dbl AgeWeight(Int k, Int n)
{
   const Dbl x = Dbl(k) / n;
   return 1 - (3 - 2 * x) * x * x;
}

struct Window {
   Int  samples;
   Bool weighted;
};

constexpr Window Windows[] = {{2, true}, {3, true}, {4, true}, {8, true}, {2, false}, {3, false}, {4, false}, {8, false}};

constexpr Int WindowIndex(Byte mode) { return mode >= 1 && mode <= 8 ? mode - 1 : -1; }

inline void       Add  (Dbl &sum, Dbl v)                      { sum += v; }
inline void       Add  (SmoothVec2 &sum, const SmoothVec2 &v) { sum.x += v.x; sum.y += v.y; }
inline Dbl        Times(Dbl v, Dbl f)                         { return v * f; }
inline SmoothVec2 Times(const SmoothVec2 &v, Flt f)           { return {v.x * f, v.y * f}; }
inline Dbl        Over (Dbl v, Dbl d)                         { return v / d; }
inline SmoothVec2 Over (const SmoothVec2 &v, Flt d)           { return {v.x / d, v.y / d}; }

// Shared by the scalar filter (Scalar = Dbl) and the vector one, which works in single
// precision with the weights rounded to float.
template<typename Scalar, typename Value> Value SmoothUpdate(Byte mode, Byte &next, Value (&slots)[8], const Value &sample)
{
   const Int w = WindowIndex(mode);
   if(w < 0)
   {
      slots[0] = sample;
      return sample;
   }
   const Int n = Windows[w].samples;
   const Int written = next % n;
   slots[written] = sample;
   next = Byte((written + 1) % n);

   Value sum{};
   if(!Windows[w].weighted)
   {
      for(Int i = 0; i < n; i++) Add(sum, slots[i]);
      return Over(sum, Scalar(n));
   }
   Scalar weights = 0;
   for(Int age = 0; age < n; age++)
   {
      const Scalar weight = Scalar(AgeWeight(age, n));
      Add(sum, Times(slots[(written - age + n) % n], weight));
      weights += weight;
   }
   return Over(sum, weights);
}

} // namespace

Dbl SmoothValue::update(Dbl sample) { return SmoothUpdate<Dbl>(mode, next, slots, sample); }

SmoothVec2 SmoothValue2::update(const SmoothVec2 &sample) { return SmoothUpdate<Flt>(mode, next, slots, sample); }

SmoothVec2 SmoothValueTime2::update(const SmoothVec2 &value, Flt seconds)
{
   if(seconds > 0)
   {
      Add(slots[current], Times(value, std::min(duration - inSlot, seconds)));
      inSlot += seconds;
      covered = std::min(covered + seconds, 7 * duration);
      const Flt whole = std::floor(inSlot / duration);
      if(whole >= 1)
      {
         // what passed the current slot fills whole slots, then starts the next one
         inSlot = std::max(inSlot - whole * duration, 0.0f);
         const Int filled = Int(std::min(whole - 1, 7.0f));
         for(Int i = 0; i < filled; i++)
         {
            current = Byte((current + 1) & 7);
            slots[current] = Times(value, duration);
         }
         current = Byte((current + 1) & 7);
         slots[current] = Times(value, inSlot);
      }
   }
   if(covered == 0) return {0, 0};
   SmoothVec2 sum{};
   for(const SmoothVec2 &slot : slots) Add(sum, slot);
   const SmoothVec2 &oldest = slots[(current + 1) & 7];
   const Flt expired = inSlot / duration;
   return Over({sum.x - oldest.x * expired, sum.y - oldest.y * expired}, covered);
}

} // namespace TG
