#pragma once
// Temporal upscale and dynamic resolution: the scale's quality tiers, the controller's step
// arithmetic and its self-test, and the start-up configuration from TG_VK_TEMPORAL_*.
#include "Misc/Base.h"

namespace TG {

struct Display;

Byte TemporalScaleTier(Flt scale);         // 1 for 0.5, 2 for 0.67, 3 for 0.75, 4 for 0.83, 5 for 1 (each within 0.0005), else 6

// The next render scale, in whole 1/64 steps, at most rate x seconds from the current one and never
// past the wanted one; both are first clamped to [minimum, maximum]. The current one when nothing moves.
Flt  TemporalScaleStep(Flt current, Flt wanted, Flt minimum, Flt maximum, Flt ratePerSecond, Flt seconds, Bool falling);
// The scale whose frame time meets the band's edge: the frame time taken to grow with the pixel count.
Flt  TemporalWantedScale(Flt measuredScale, Flt frameMs, Flt targetMs, Flt hysteresisMs, Bool falling);

constexpr Int TemporalSelfTestCases = 19;
Int  TemporalSelfTestFailures();           // the cases of the table whose result is wrong
void TemporalStepSelfTest();               // logs its pass line; ends the process when a case fails
extern Int TemporalSelfTestBrokenCase;     // tests only: this case's expected value is made wrong; -1 none

// Display creation's TG_VK_TEMPORAL_* variables: checked as a whole, then applied through the
// setters, or the scalable path turned off when anything is wrong. Every problem is logged.
void ApplyTemporalEnvironment(Display &display);

} // namespace TG
