/*
 * Turns the kick switches into a policy and thresholds, and keeps smoothed submission costs. The
 * accessors store their parsed value in function-local statics, and the yes/no questions build on
 * one another: VkKickWantsGpuTiming asks VkKickAdaptive, which needs both VkKickEnabled and
 * VkKickPolicy. The cost averages and their sample counts belong together and are updated and
 * cleared together.
 */
#include "Graphics/Display/KickPolicy.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Misc/Number.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <cctype>
#include <cmath>

namespace TG {

VkKickCountersRecord VkKickCounters;
Dbl VkSubmitCostMs = 0;

namespace {

// The three intermediate kick points ("prepare", "opaque", "lighting"); "final" needs no window.
struct KickWindow { Bool open = false; Dbl start = 0; };
KickWindow KickWindows[3];
Long       KickWindowsFrame = -1;

// A vector counts as its first component; a type not listed here gives 0 and false.
Bool NumberOf(CChar8 *text, Dbl &value)
{
   CalcValue v;
   ParseNumber(text, v, true);
   switch(v.type)
   {
      case CVAL_INT: value = Dbl(v.i); return true;
      case CVAL_REAL: case CVAL_VEC2: case CVAL_VEC3: case CVAL_VEC4: value = v.r[0]; return true;
   }
   value = 0;
   return false;
}

Bool SameTextIgnoringCase(CChar8 *a, CChar8 *b)
{
   // The loop stops at the end of the shorter text, so the return must check that both ended:
   // "all" does not match "allow". The casts are needed because std::tolower is undefined for
   // negative char values.
   for(; *a && *b; a++, b++)
      if(std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
   return !*a && !*b;
}

// Set and reading non-zero.
Bool NonZero(CChar8 *text)
{
   Dbl v = 0;
   return text && NumberOf(text, v) && v != 0;
}

} // namespace

// The result is negative only if the default is. For switches whose default is -1, a negative
// number therefore means unknown again.
Dbl VkKickParseSetting(CChar8 *text, Dbl defaultValue)
{
   if(!text) return defaultValue;
   Dbl v = 0;
   if(!NumberOf(text, v) || std::isnan(v)) return 0;
   return v < 0 ? defaultValue : v;
}

Dbl VkKickSetting(CChar8 *name, Dbl defaultValue) { return VkKickParseSetting(Platform::GetEnv(name), defaultValue); }

// A set policy decides alone: text other than the two names gives final, even if the adaptive
// switch reads 1. Without it, adaptive is asked before kick.
Int VkKickParsePolicy(CChar8 *policy, CChar8 *adaptive, CChar8 *kick)
{
   if(policy)
   {
      if(SameTextIgnoringCase(policy, "all")) return VK_KICK_ALL;
      if(SameTextIgnoringCase(policy, "adaptive")) return VK_KICK_ADAPTIVE;
      return VK_KICK_FINAL;
   }
   if(NonZero(adaptive)) return VK_KICK_ADAPTIVE;
   return NonZero(kick) ? VK_KICK_ALL : VK_KICK_FINAL;
}

// The same variable also feeds VkKickPolicy, where unset means something else: unset is enabled
// with the final policy, 1 is enabled with all, and 0 is disabled.
Bool VkKickEnabled()
{
   static const Bool on = [] {
      CChar8 *const v = Platform::GetEnv("TG_VK_KICK");
      return !v || NonZero(v);
   }();
   return on;
}

Int VkKickPolicy()
{
   static const Int policy = VkKickParsePolicy(Platform::GetEnv("TG_VK_KICK_POLICY"), Platform::GetEnv("TG_VK_KICK_ADAPTIVE"), Platform::GetEnv("TG_VK_KICK"));
   return policy;
}

CChar8 *VkKickPolicyName()
{
   if(!VkKickEnabled()) return "disabled";
   switch(VkKickPolicy())
   {
      case VK_KICK_ALL: return "all";
      case VK_KICK_ADAPTIVE: return "adaptive";
   }
   return "final";
}

Bool VkKickAdaptive() { return VkKickEnabled() && VkKickPolicy() == VK_KICK_ADAPTIVE; }

Flt VkKickAdaptiveMinMs()    { static const Flt v = Flt(VkKickSetting("TG_VK_KICK_ADAPTIVE_MIN_MS", 0.35)); return v; }
Dbl VkKickHysteresisMs()     { static const Dbl v = VkKickSetting("TG_VK_KICK_HYSTERESIS_MS", 0.25); return v; }
Dbl VkKickHysteresisExitMs() { static const Dbl v = VkKickSetting("TG_VK_KICK_HYSTERESIS_EXIT_MS", 0.05); return v; }
Dbl VkKickExpectedCpuMs()    { static const Dbl v = VkKickSetting("TG_VK_KICK_EXPECTED_CPU_MS", -1); return v; }
Dbl VkKickGpuTailMs()        { static const Dbl v = VkKickSetting("TG_VK_KICK_GPU_TAIL_MS", -1); return v; }
Dbl VkKickSubmitCostMs()     { static const Dbl v = VkKickSetting("TG_VK_KICK_SUBMIT_COST_MS", -1); return v; }

// Does not follow the VkKickSetting rule: -3 gives 1 here, not the default of 8.
Int VkKickHysteresisFrames()
{
   static const Int frames = [] {
      CChar8 *const text = Platform::GetEnv("TG_VK_KICK_HYSTERESIS_FRAMES");
      if(!text) return 8;
      CalcValue v;
      ParseNumber(text, v, true);
      const Int n = v.asInt();
      return n < 1 ? 1 : n;
   }();
   return frames;
}

Bool VkKickWantsGpuTiming() { return VkKickAdaptive() && VkKickGpuTailMs() < 0; }

Dbl VkKickNoteSubmitCost(Dbl fallback, Dbl measuredMs)
{
   if(!(measuredMs >= 0)) return fallback; // negative or not a number
   if(VkAsyncPassesEnabled())
   {
      const Dbl old = VkAsyncSubmitCostMs.load();
      VkAsyncSubmitCostMs = VkKickCounters.asyncSubmitSamples++ ? 0.875 * old + 0.125 * measuredMs : measuredMs;
   }
   // The count before the increment tells whether an average exists yet. Samples of 0.4 and then
   // 0.8 ms give 0.4 and then 0.875 * 0.4 + 0.125 * 0.8 = 0.45.
   VkSubmitCostMs = VkKickCounters.submitSamples++ ? 0.875 * VkSubmitCostMs + 0.125 * measuredMs : measuredMs;
   return VkSubmitCostMs;
}

// The counts must go with the averages; otherwise the next sample would be blended with 0 and
// enter at an eighth of its size.
void VkKickResetSubmitCost()
{
   VkSubmitCostMs = 0;
   VkAsyncSubmitCostMs = 0;
   VkKickCounters.submitSamples = VkKickCounters.asyncSubmitSamples = 0;
}

void VkKickCloseWindows()
{
   const Long frame = Time.frame;
   // Further calls within the same frame do nothing.
   if(frame == KickWindowsFrame) return;
   KickWindowsFrame = frame;
   for(KickWindow &w : KickWindows) w = {};
}

} // namespace TG
