#pragma once
// The submission kick policy: where recorded GPU work is kicked to the queue ("final": only the
// frame's last submission, "all": every kick point, "adaptive"), its switches (each read once per
// process), and the smoothed CPU cost of the frame's submission. The kick point in use is always
// "final", so no intermediate timing window is ever opened and no decision is ever recorded.
#include "Misc/Base.h"

namespace TG {

enum VK_KICK_POLICY : Int { VK_KICK_FINAL, VK_KICK_ALL, VK_KICK_ADAPTIVE };

// A millisecond switch: unset gives the default, text that is no number 0, a negative number the
// default, any other number itself.
Dbl     VkKickSetting         (CChar8 *name, Dbl defaultValue);
Dbl     VkKickParseSetting    (CChar8 *text, Dbl defaultValue); // the same rule on a given text (null: unset)
Int     VkKickParsePolicy     (CChar8 *policy, CChar8 *adaptive, CChar8 *kick); // the policy rule on given texts

Bool    VkKickEnabled         ();          // TG_VK_KICK: on unless set and reading 0
Int     VkKickPolicy          ();          // VK_KICK_POLICY
CChar8 *VkKickPolicyName      ();          // "disabled", "final", "all" or "adaptive"
Bool    VkKickAdaptive        ();          // enabled and adaptive
Flt     VkKickAdaptiveMinMs   ();
Dbl     VkKickHysteresisMs    ();
Dbl     VkKickHysteresisExitMs();
Int     VkKickHysteresisFrames();          // at least 1
Dbl     VkKickExpectedCpuMs   ();          // -1: unknown
Dbl     VkKickGpuTailMs       ();          // -1: unknown, to be measured
Dbl     VkKickSubmitCostMs    ();          // -1: unknown

// Whether the frame begin asks the GPU profiler for timestamps: the adaptive policy needs the GPU
// tail, unless a fixed one was given.
Bool    VkKickWantsGpuTiming  ();

// The smoothed submit cost (weights 0.875 old, 0.125 new; the first sample taken as it is). A
// negative or not-a-number measure returns the fallback and adds no sample. Frame-end thread only.
Dbl     VkKickNoteSubmitCost  (Dbl fallback, Dbl measuredMs);
void    VkKickResetSubmitCost ();          // both averages and their counts back to none (device teardown)

struct VkKickCountersRecord {              // run-long decisions; stay 0 while the kick point is "final"
   ULong decisions = 0, kicked = 0, skipped = 0;
   ULong submitSamples = 0, asyncSubmitSamples = 0;
};
extern VkKickCountersRecord VkKickCounters;
extern Dbl VkSubmitCostMs;                 // the main average; the second is VkAsyncSubmitCostMs

void    VkKickCloseWindows    ();          // once per frame end: the per-frame window state reset when the frame moved on

} // namespace TG
