#pragma once
// Filters that steady noisy per-frame measurements: frame times, pointer movement.
#include "Misc/Base.h"

namespace TG {

struct SmoothVec2 { Flt x, y; };           // the filters' two-component sample

// Modes: 1..4 weighted average of the last 2, 3, 4, 8 samples (weights fall smoothly with age),
// 5..8 plain average of the last 2, 3, 4, 8; any other mode returns the sample as it is.
// Slots never written count as zero, so the first results lean towards zero.
struct SmoothValue {
   constexpr explicit SmoothValue(Byte mode = 0) : mode(mode) {}
   Dbl update(Dbl sample);                 // the smoothed value, this sample included

   Byte mode;
   Byte next     = 0;                      // ring index of the slot written next
   Dbl  slots[8] = {};
};

struct SmoothValue2 {                      // the same filter for two components, in single precision
   constexpr explicit SmoothValue2(Byte mode = 0) : mode(mode) {}
   SmoothVec2 update(const SmoothVec2 &sample);

   Byte       mode;
   Byte       next     = 0;
   SmoothVec2 slots[8] = {};
};

struct SmoothValueTime2 {                  // average of a value over the last 7 slot durations
   constexpr explicit SmoothValueTime2(Flt slotSeconds) : duration(slotSeconds) {}
   SmoothVec2 update(const SmoothVec2 &value, Flt seconds); // seconds <= 0 only reads the average

   Byte       current  = 0;                // ring index of the slot being filled
   Flt        duration;                    // seconds per slot
   Flt        inSlot   = 0;                // seconds spent in the current slot
   Flt        covered  = 0;                // seconds the window spans, at most 7 durations
   SmoothVec2 slots[8] = {};               // each the value integrated over its slot (value x seconds)
};

} // namespace TG
