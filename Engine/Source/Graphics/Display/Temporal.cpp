/*
 * Holds the temporal upscaling settings of the display, loads their shaders and adjusts the render
 * scale to the measured GPU time. dynamicResolutionStep takes each new profiler measurement,
 * smooths it, waits for a lasting run outside the target band, then gets a wanted scale from
 * TemporalWantedScale and a rate-limited one from TemporalScaleStep. Every change goes through the
 * setters, which keep shadow jitter, render size, shaders and render targets in line with the
 * settings. ApplyTemporalEnvironment reads the start-up variables, checks them together and
 * applies them in a fixed order. Tier 0 stands for the legacy path, tiers 1 to 6 for the scalable
 * one.
 */
#include "Graphics/Display/Temporal.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace TG {

namespace {

constexpr Dbl  Step        = 1.0 / 64;     // the controller moves the scale by whole steps
constexpr Dbl  StepSlack   = 1.0 / 32768;  // 2^-15: what counts as the same scale
// The counters stop here, so a long run can never overflow them.
constexpr Int  Saturation  = 1000000;
constexpr Int  WarmUp      = 12;           // measurements after enabling that only fill the pipeline
constexpr Int  StreakCount = 3;            // consecutive measurements outside the band before acting
constexpr Dbl  StreakHold  = 0.15;         // seconds a streak must last before acting

// Counts up by one and stays at the limit.
Int Saturated(Int n) { return n < Saturation ? n + 1 : Saturation; }

// The lower bound first: an inverted range gives the minimum for a value below it, else the maximum.
Dbl Range(Dbl v, Dbl lo, Dbl hi) { return v < lo ? lo : v > hi ? hi : v; }

Bool LogSteps()
{
   const char *const text = Platform::GetEnv("TG_VK_TEMPORAL_LOG"); // read every time: it may be turned on while running
   return text && TextToInt(text) != 0;
}

} // namespace

// Gives 1 to 5 for the named scales within 0.0005 and 6 for any other, never 0: 0.67 gives 2,
// 0.671 gives 6.
Byte TemporalScaleTier(Flt s)
{
   static constexpr Flt Tiers[5] = {0.5f, 0.67f, 0.75f, 0.83f, 1.0f};
   for(Int i = 0; i < 5; i++)
      if(std::fabs(s - Tiers[i]) <= 0.0005f) return Byte(i + 1);
   return 6;
}

// Moves the current scale towards the wanted one by at most rate x seconds, landing on whole 64ths
// or on a limit of the range. The result never goes against the asked direction; when no move is
// possible it is the current scale, clamped to the range.
Flt TemporalScaleStep(Flt current, Flt wanted, Flt minimum, Flt maximum, Flt ratePerSecond, Flt seconds, Bool falling)
{
   const Dbl lo = minimum, hi = maximum;
   const Dbl t = Range(current, lo, hi), r = Range(wanted, lo, hi);
   // A wanted scale on the wrong side of the current one is replaced by the current one, so
   // falling can't rise and rising can't fall.
   const Dbl goal = falling ? std::min(t, r) : std::max(t, r);
   // Written as negated comparisons so that NaN also ends here.
   if(!(ratePerSecond > 0) || !(seconds > 0)) return Flt(t);
   const Dbl a = Dbl(ratePerSecond) * seconds;
   Dbl candidate;
   if(falling)
   {
      // Rounded up, so the fall is never larger than allowed: from 0.75 with 0.07 allowed, 0.68
      // becomes 44/64 = 0.6875.
      const Dbl b = std::ceil(std::max(t - a, goal) * 64) * Step;
      // When rounding up led back to the current scale although the goal is lower, the other
      // branch tries one whole step down; without it a goal less than a step away would never be
      // approached.
      if(b < t || t <= goal) candidate = b;
      else
      {
         // Short of a whole step: the next lower one when the allowed change reaches it.
         const Dbl c = Range(std::floor((t - StepSlack) * 64) * Step, lo, hi);
         // The slack above makes a scale that is already a whole step go to the one below: 41/64
         // gives 40/64. That step may pass the goal by less than 1/64, but it is taken only if the
         // allowed change covers it.
         candidate = (t <= c || t - c > a + StepSlack) ? b : c;
      }
   }
   else candidate = std::floor(std::min(t + a, goal) * 64) * Step;
   // The limits need not be whole steps, so rounding can leave the range: a minimum of 0.63 is
   // above 40/64 = 0.625, and the result is then 0.63 itself.
   candidate = Range(candidate, lo, hi);
   return Flt((falling ? candidate < t : candidate > t) ? candidate : t);
}

// Takes GPU time as proportional to the pixel count, which is the square of the scale, hence the
// root: at scale 0.8 with 25 ms against 16 ms and no band, 0.8 x sqrt(16 / 25) = 0.64. The result
// is not limited to the valid scales; TemporalScaleStep does that.
Flt TemporalWantedScale(Flt measuredScale, Flt frameMs, Flt targetMs, Flt hysteresisMs, Bool falling)
{
   const Dbl band = std::max(Dbl(hysteresisMs), 0.0);
   // Aims at the near edge of the band, upper when falling and lower when rising. Aiming at the
   // middle would change the scale more than is needed to get back inside.
   const Dbl budget = falling ? targetMs + band : targetMs - band;
   // The 0.1 ms floors keep a zero frame time from dividing by zero and a band wider than the
   // target from giving a negative root.
   const Dbl ratio = std::max(budget, 0.1) / std::max(Dbl(frameMs), 0.1);
   return ratio > 0 ? Flt(measuredScale * std::sqrt(ratio)) : 0;
}

// Self-test ------------------------------------------------------------------

Int TemporalSelfTestBrokenCase = -1;

namespace {

// One row of the table. In the wantedScale rows a is the measured scale, b the frame time, minimum
// the target and maximum the hysteresis; rate and seconds go unused.
struct StepCase {
   Bool wantedScale;                       // TemporalWantedScale (c, f, target, hysteresis) instead of a step
   Flt  a, b, minimum, maximum, rate, seconds;
   Bool falling;
   Flt  expected;                          // worked out by hand; -1: the first case's range check
};

// Each expected value below was worked out by hand; the comment gives the arithmetic.
const StepCase StepCases[TemporalSelfTestCases] = {
   // max(0.75 - 0.07, 0.5) = 0.68 -> ceil(43.52) / 64 = 0.6875, in [0.6799695, 0.75)
   {false, 0.75f, 0.5f, 0.5f, 1, 0.35f, 0.2f, true, -1},
   {false, 0.67f, 0.5f, 0.5f, 1, 0, 1, true, 0.67f},                     // rate 0: the current scale
   {false, 0.640625f, 0.6344868f, 0.5f, 1, 0.35f, 0.2f, true, 0.625f},   // B = 41/64 = t; C = 40/64 within 0.07
   {false, 0.640625f, 0.6344868f, 0.5f, 1, 0.35f, 0.02f, true, 0.640625f}, // C is 1/64 away, more than 0.007
   {false, 0.640625f, 0.52545315f, 0.5f, 1, 0.35f, 0.2f, true, 0.578125f}, // ceil(0.570625 x 64) = 37: below the current
   {false, 0.5f, 1, 0.5f, 1, 0.1f, 0.2f, false, 0.515625f},             // rising: floor(0.52 x 64) = 33
   {false, 0.75f, 0.5f, 0.5f, 1, 0.35f, 0, true, 0.75f},                // 0 s: the current scale
   {false, 1.2f, 0.5f, 0.5f, 1, 0, 1, true, 1},                         // current above the range: clamped, no rate
   {false, 0.3f, 0.5f, 0.5f, 1, 0.1f, 1, false, 0.5f},                   // current below the range: clamped, the goal already
   {false, 0.75f, 0.2f, 0.5f, 1, 10, 1, true, 0.5f},                     // wanted below the range: the minimum
   {false, 1, 0.5f, 0.5f, 1, 0.35f, 1, true, 0.65625f},                 // B below t: ceil(0.65 x 64) = 42
   {false, 0.5f, 0.5f, 0.5f, 1, 0.35f, 0.2f, true, 0.5f},                // the goal reached: nothing lower
   {false, 0.640625f, 0.5f, 0.63f, 1, 0.35f, 0.2f, true, 0.63f},         // the next lower step, clamped to the minimum
   {false, 0.640625f, 0.5f, 0.63f, 1, 0.35f, 0.02f, true, 0.640625f},    // the clamped step 0.010625 away, more than 0.007
   {false, 0.5f, 0.6f, 0.5f, 1, 10, 1, false, 0.59375f},                 // rising never passes the goal: floor(38.4) = 38
   {false, 0.75f, 0.6f, 0.5f, 1, 0.1f, 1, false, 0.75f},                 // rising towards a lower wanted scale: no move
   {true, 0.75f, 20, 16, 1, 0, 0, true, 0.6914658f},                     // 0.75 x sqrt(17 / 20)
   {true, 0.5f, 8, 16, 0.5f, 0, 0, false, 0.6959705f},                   // 0.5 x sqrt(15.5 / 8)
   {true, 0.6f, 0, 16, 0, 0, 0, false, 7.5894664f},                      // frame time 0 counts as 0.1: 0.6 x sqrt(160)
};

// Returns whether the case gives the expected value. The root is compared with a tolerance,
// relative above 1, but steps must match exactly, since 64ths and the clamped limits have exact
// values.
Bool CasePasses(const StepCase &c, Flt expected)
{
   if(c.wantedScale)
      return std::fabs(TemporalWantedScale(c.a, c.b, c.minimum, c.maximum, c.falling) - expected) <= 1e-5f * std::max(1.0f, std::fabs(expected));
   const Flt got = TemporalScaleStep(c.a, c.b, c.minimum, c.maximum, c.rate, c.seconds, c.falling);
   if(expected >= 0) return got == expected;
   // Only for the negative marker: the result must lie in the range and be a whole number of
   // 64ths, as 0.6875 x 64 = 44 is.
   const Flt steps = got * 64;
   return got >= 0.6799695f && got < 0.75f && steps == std::floor(steps);
}

} // namespace

// Runs all cases and returns how many failed. TemporalSelfTestBrokenCase names one case to be
// spoiled, to show that the test can fail; -1 spoils none.
Int TemporalSelfTestFailures()
{
   Int failed = 0;
   for(Int i = 0; i < TemporalSelfTestCases; i++)
   {
      const StepCase &c = StepCases[i];
      Flt expected = c.expected;
      // Both replacements are far outside the tolerance: the range case gives 0.6875 and not 0.9,
      // and the others are off by 0.25.
      if(i == TemporalSelfTestBrokenCase) expected = expected < 0 ? 0.9f : expected + 0.25f;
      failed += !CasePasses(c, expected);
   }
   return failed;
}

// A single failure ends the program, so the controller never runs on wrong step arithmetic once
// this was asked for.
void TemporalStepSelfTest()
{
   if(TemporalSelfTestFailures())
      FatalExit(Str("Vulkan temporal dynamic-resolution self-test failed (") + TemporalSelfTestCases + " cases)");
   LogLine(Str("Vulkan temporal dynamic-resolution self-test: PASS cases=") + TemporalSelfTestCases);
}

// The settings -----------------------------------------------------------------

Bool Display::temporalNativeFull()const
{
   // True only for the scalable path at full scale with nothing that could change or overlay it.
   // The 0.999 leaves room for a scale that is not exactly 1.
   return _temporalScalable && _temporalLegacy && _temporalTier && !_dynamicResolution && !_temporalDebug && _temporalScale >= 0.999f;
}

namespace {

// Runs the setter's body and follows the native full-scale condition with the shadow jitter.
template<typename Body> void FollowNative(Display &d, Body body)
{
   // Read before the body, as the body changes the settings that the condition is made of. Setters
   // may nest: setDynamicResolution calls setTemporalScale, which then makes its own comparison
   // inside the outer one.
   const Bool before = d.temporalNativeFull();
   body();
   if(d.temporalNativeFull() != before) d.setShadowJitter();
}

// The renderer makes its targets again at the next frame begin when the temporal size moved.
void ResizeWhenChanged(Display &d, const Vec2i &before, Bool exempt = false)
{
   // Before the display has a render size there are no targets to make again.
   if(exempt || d.renderSize.x <= 0 || d.renderSize.y <= 0) return;
   if(d.temporalRenderSize.x != before.x || d.temporalRenderSize.y != before.y) Renderer.rtRecreate = true;
}

} // namespace

// Returns whether scale or tier changed, which dynamicResolutionStep uses to tell a real step from
// none. The scale is held to 0.5..1 and the tier to 0..6.
Bool Display::setTemporalScale(Flt scale, Byte tier)
{
   scale = std::clamp(scale, 0.5f, 1.0f);
   tier = std::min<Byte>(tier, 6);
   if(scale == _temporalScale && tier == _temporalTier) return false;
   const Byte oldTier = _temporalTier;
   // Must be copied before updateRenderSize runs, or there would be no old size to compare with.
   const Vec2i before = temporalRenderSize;
   FollowNative(*this, [&] {
      _temporalScale = scale;
      _temporalTier = tier;
      profileScale = scale;                // the scale the profiler stamps the coming frames with
      updateRenderSize();
      // Only crossing between tier 0 and the others needs this: the scalable techniques are loaded
      // just for a nonzero tier, and the history of one path is no use to the other.
      if(_temporalScalable && (!oldTier) != (!tier)) loadTemporalShaders(true);
   });
   // While the scalable switch is on and the tier stays 0, a change of scale alone asks for no new
   // targets.
   ResizeWhenChanged(*this, before, !oldTier && _temporalScalable && !_temporalTier);
   return true;
}

// Either direction clears the controller's state, so turning it on again goes through the warm-up
// once more. Turning it on also brings the scale into the allowed range at once, without the rate
// limit.
Display &Display::setDynamicResolution(Bool on)
{
   if(on == _dynamicResolution) return *this;
   FollowNative(*this, [&] {
      _dynamicResolution = on;
      _temporalOver = _temporalUnder = _temporalSamples = 0;
      // Valid measurements have a nonzero serial, so 0 matches none of them.
      _temporalLastSerial = 0;
      _temporalSmoothedMs = 0;
      _temporalStreakTime = Time.curTime();
      if(on)
      {
         // Tier 0 is the legacy path, which the controller can't scale, so the scalable one is
         // entered first.
         if(!_temporalTier) setTemporalScale(0.5f, 1);
         // With limits 0.5 and 0.8 a current scale of 1 starts at 0.8, which has no tier of its
         // own and gets 6.
         const Flt start = std::min(std::max(_temporalScale, _temporalMinScale), _temporalMaxScale); // the maximum wins
         setTemporalScale(start, TemporalScaleTier(std::clamp(start, 0.5f, 1.0f)));
      }
      // Measuring needs both switches. setTemporalScalable does the same from its side, so they
      // can be set in either order.
      GpuProfile.setScaleMeasurement(on && _temporalScalable);
   });
   return *this;
}

Display &Display::setTemporalScalable(Bool on)
{
   if(on == _temporalScalable) return *this;
   const Vec2i before = temporalRenderSize;
   FollowNative(*this, [&] {
      // The flag goes first because loadTemporalShaders reads it to choose the techniques and the
      // mip bias.
      _temporalScalable = on;
      loadTemporalShaders(true);
      updateRenderSize();
   });
   // Done here whether or not the native condition flipped; FollowNative alone would miss the
   // other cases.
   setShadowJitter();
   if(_dynamicResolution) GpuProfile.setScaleMeasurement(on);
   ResizeWhenChanged(*this, before);
   return *this;
}

// Works like setTemporalScalable, but has no effect on the measuring, and the shadow jitter
// changes only with the native condition.
Display &Display::setTemporalLegacy(Bool on)
{
   if(on == _temporalLegacy) return *this;
   const Vec2i before = temporalRenderSize;
   FollowNative(*this, [&] {
      _temporalLegacy = on;
      loadTemporalShaders(true);
      updateRenderSize();
   });
   ResizeWhenChanged(*this, before);
   return *this;
}

void Display::setTemporalDebug(Byte view)
{
   view = std::min<Byte>(view, 4);
   FollowNative(*this, [&] { _temporalDebug = view; });
   // The parameter is looked up by loadTemporalShaders together with the scalable set; without it
   // only the stored view changes.
   if(temporalShaders.debugMode)
   {
      const Flt mode = view;
      temporalShaders.debugMode->setFirst(&mode, sizeof(mode));
   }
}

// Loads what the current switches need, each set at most once, then brings the history, the mip
// bias and the history need up to date. With reset it must not be called inside a rendering pass,
// since temporalReset ends the program there.
void Display::loadTemporalShaders(Bool reset)
{
   TemporalShaders &ts = temporalShaders;
   if(VkLogicalDevice && (_temporalLegacy || _temporalScalable))
   {
      if(!ts.loaded)
      {
         // Set before the attempt, so a missing file is not tried again at every change of a
         // setting.
         ts.loaded = true;
         ts.file = static_cast<ShaderFile *>(ShaderFileCache.get(u"Temporal", nullptr, false));
         if(ts.file)
         {
            for(Int a = 0; a < 3; a++)
               for(Int b = 0; b < 2; b++)
                  for(Int c = 0; c < 2; c++) ts.temporal[a][b][c] = ts.file->get(TechniqueName("Temporal", a, b, c));
            for(Int b = 0; b < 2; b++) ts.oldWeight[b] = ts.file->get(TechniqueName("TemporalOldWeight", b));
            ts.offset            = &GetShaderParam("TemporalOffset");
            ts.offsetGatherIndex = &GetShaderParam("TemporalOffsetGatherIndex");
            ts.offsetStart       = &GetShaderParam("TemporalOffsetStart");
            ts.curPixel          = &GetShaderParam("TemporalCurPixel");
            temporalSupported = true;      // a device, and the first set is there
         }
      }
      // The scalable techniques wait until a nonzero tier asks for them, so legacy use doesn't
      // load them. setTemporalScale calls again when the tier leaves 0.
      if(ts.file && _temporalScalable && _temporalTier && !ts.scalableLoaded)
      {
         ts.scalableLoaded = true;
         for(Int a = 0; a < 2; a++)
            for(Int b = 0; b < 2; b++)
               for(Int c = 0; c < 2; c++)
               {
                  ts.scalable     [a][b][c] = ts.file->find(TechniqueName("TemporalScalable", a, b, c));
                  ts.scalableDebug[a][b][c] = ts.file->find(TechniqueName("TemporalScalableDebug", a, b, c));
                  ts.classify     [a][b][c] = ts.file->find(TechniqueName("TemporalClassify", a, b, c));
                  ts.classifyDepth[a][b][c] = ts.file->find(TechniqueName("TemporalClassifyDepth", a, b, c));
               }
         // The first classify technique stands for the whole set; without it the parameters and
         // images stay unset.
         if(ts.classify[0][0][0])
         {
            ts.depthUV   = FindShaderParam("TemporalDepthUV");
            ts.depthCur  = FindShaderImage("TemporalDepthCur");
            ts.depthHist = FindShaderImage("TemporalDepthHist");
            ts.debugMode = FindShaderParam("TemporalDebugMode");
         }
      }
   }
   if(reset) temporalReset();
   // Rendering below full size would pick coarser mips, and the negative bias makes up for it:
   // scale 0.5 gives log2(0.5) = -1, with the legacy switch -1.5, and scale 1 gives 0 or -0.5.
   Flt bias = _temporalScalable ? std::log2(std::max(_temporalScale, 0.5f)) : 0.0f;
   if(_temporalLegacy) bias -= 0.5f;
   bias = std::clamp(bias, -15.9f, 15.9f);
   // A Vulkan sampler's bias is fixed when it is made, so a new value means a new sampler; an
   // unchanged one saves the work.
   if(bias != texMipBias)
   {
      texMipBias = bias;
      if(DisplaySeam.defaultSampler) DisplaySeam.defaultSampler();
      CreateDefaultSampler();
   }
   updateHistoryNeed();
}

Display &Display::temporalReset()
{
   // The history must not be dropped while a pass may be using it.
   if(Renderer.renderingPass)
      FatalExit(Str("'D.temporalReset' called during rendering\nFile: \"Engine\\Source\\Graphics\\Display\\Temporal\"\nLine: ") + Int(__LINE__));
   Renderer.temporalReset();
   return *this;
}

// Meant to be called repeatedly; a call does nothing unless the profiler has a measurement not
// seen before. A scale change needs the warm-up done, at least three measurements in a row on one
// side of the band, and enough time since the streak began.
void Display::dynamicResolutionStep()
{
   if(!_dynamicResolution || !_temporalScalable || !GpuProfile.active) return;
   Bool valid;
   Flt ms, c;
   ULong serial;
   {
      // Copied together under the profiler's lock, so that time, scale and serial belong to the
      // same measurement. The decisions are made after it is released.
      const ScopedSyncLock guard(GpuProfile.lock);
      serial = GpuProfile.measurementSerial;
      ms = GpuProfile.scaleGpuMs;
      c = GpuProfile.scaleOfMeasurement;
      valid = GpuProfile.scaleMeasurementWanted && GpuProfile.measurementReady && serial && ms > 0;
   }
   // The negated comparison also turns away a scale that is NaN.
   if(!valid || !(c >= 0.5f && c <= 1)) return;
   // Several calls may see the same measurement; counting it twice would make a streak out of one
   // slow frame.
   if(serial == _temporalLastSerial) return;
   _temporalLastSerial = serial;
   // The serial is already used up here, so such a measurement is not looked at again. Clearing
   // the average makes the next good one start afresh instead of blending with old times.
   if(!temporalReady() || !(ms > 0) || ms > 1000) { _temporalSmoothedMs = 0; return; }
   _temporalSamples = Saturated(_temporalSamples);
   // The first 12 are dropped; the 13th is the first to count.
   if(_temporalSamples <= WarmUp) return;

   const Dbl now = Time.curTime();
   Bool restarted = false;                 // another scale's frame: the average starts again, the streak time stays
   Flt f;
   // No average yet: this measurement becomes the average, and any streak starts from now.
   if(!(_temporalSmoothedMs > 0))
   {
      _temporalStreakTime = now;
      _temporalOver = _temporalUnder = 0;
      _temporalMeasuredScale = c;
      f = ms;
   }
   else if(std::fabs(_temporalMeasuredScale - c) > StepSlack)
   {
      // Results arrive later than the scale is set, so a measurement can belong to another scale
      // than the average. Mixing the two costs would hide the effect of the last step.
      _temporalOver = _temporalUnder = 0;
      _temporalMeasuredScale = c;
      f = ms;
      restarted = true;
   }
   else f = _temporalSmoothedMs + 0.2f * (ms - _temporalSmoothedMs);
   // At an unchanged scale the average moves a fifth of the way to the new time: 10 ms and then 20
   // ms give 12 ms.
   _temporalSmoothedMs = f;

   // Read after the resets above, so a restarted average counts as having no streak before it.
   const Int overBefore = _temporalOver, underBefore = _temporalUnder;
   const Flt band = _temporalHysteresisMs;
   Bool streakMoves;
   // With a target of 16 ms and a band of 1 ms, above 17 counts as over, below 15 as under, and 15
   // to 17 ends either streak. A band wider than the target leaves no room for under, so the scale
   // then never rises.
   if(f > _temporalTargetMs + band)
   {
      _temporalOver = Saturated(_temporalOver);
      _temporalUnder = 0;
      streakMoves = !overBefore;
   }
   else if(f >= std::max(_temporalTargetMs - band, 0.0f))
   {
      _temporalOver = _temporalUnder = 0;
      streakMoves = overBefore || underBefore;
   }
   else
   {
      _temporalUnder = Saturated(_temporalUnder);
      _temporalOver = 0;
      streakMoves = !underBefore;
   }
   // The time moves when a streak begins or ends, but not on a restart: there it still holds the
   // moment of the last step, so the time since then counts for the hold and the next allowance.
   if(streakMoves && !restarted) _temporalStreakTime = now;

   if(_temporalOver < StreakCount && _temporalUnder < StreakCount) return;
   // The count alone would pass quickly at high frame rates; at 100 measurements a second three of
   // them span only 0.02 s.
   if(now - _temporalStreakTime < StreakHold) return;
   // Each counter clears the other, so at most one is nonzero and this settles the direction.
   const Bool falling = _temporalOver >= StreakCount;
   // Uses the scale that the time was measured at, not the current setting, since the two may
   // differ.
   const Flt wanted = TemporalWantedScale(_temporalMeasuredScale, f, _temporalTargetMs, band, falling);
   const Flt rate = falling ? _temporalFallPerSecond : _temporalRisePerSecond;
   // A rate of 0 switches that direction off; the streak is then just cleared below.
   if(rate > 0)
   {
      const Flt old = _temporalScale;
      const Flt next = TemporalScaleStep(old, wanted, _temporalMinScale, _temporalMaxScale, rate, Flt(now - _temporalStreakTime), falling);
      // Nothing changed, often because the allowance is still below a whole step. Counters and
      // streak time are kept, so the allowance grows: rising at 0.1 per second from 0.5 needs
      // about 0.16 s to reach 33/64.
      if(!setTemporalScale(next, TemporalScaleTier(next))) return;
      if(LogSteps())
         LogLine(Str("[TemporalUpscale] dynamic_step serial=") + serial + " gpu_ms=" + DoubleToStr(f, 9) + " target_ms=" + DoubleToStr(_temporalTargetMs, 9)
                 + " measured_scale=" + DoubleToStr(_temporalMeasuredScale, 9) + " old_scale=" + DoubleToStr(old, 9) + " new_scale=" + DoubleToStr(next, 9)
                 + " app_frame=" + Time.frame + " time_s=" + DoubleToStr(now, 9));
      // The next step's allowance is counted from this one, so the same time is never spent twice.
      _temporalStreakTime = now;
   }
   _temporalOver = _temporalUnder = 0;
}

// Start-up configuration ----------------------------------------------------------

namespace {

// Logs under the upscaler's tag; the closing summary of a good configuration uses it as well.
void Problem(const Str &text) { LogLine(Str("[TemporalUpscale] ") + text); }

Str Fixed3(Dbl v) { return DoubleToStr(v, 3); }

// A complete decimal number, reals allowed; stored even out of range, so later checks see what was read.
Bool ReadNumber(CChar8 *name, CChar8 *text, Flt lower, Flt upper, Flt &out)
{
   if(!*text) { Problem(Str(name) + " is empty"); return false; }
   CalcValue value;
   CChar8 *const end = ParseNumber(text, value, true);
   // The number parser may accept other notations, so any text with x or b in it is refused.
   const Bool decimal = !std::strpbrk(text, "xXbB");
   // Text left after the number makes it invalid, so "0.5ms" is not read as 0.5.
   if(!end || *end || !decimal || (value.type != CVAL_INT && value.type != CVAL_REAL))
   {
      Problem(Str("invalid ") + name + "='" + text + "'");
      return false;
   }
   out = value.type == CVAL_INT ? Flt(value.i) : Flt(value.r[0]);
   // Limits are included, and NaN fails both comparisons.
   if(out >= lower && out <= upper) return true;
   Problem(Str(name) + "=" + Fixed3(out) + " is outside " + Fixed3(lower) + ".." + Fixed3(upper));
   return false;
}

// Takes exactly "0" or "1"; "01" or "true" is refused and leaves out as it was.
Bool ReadZeroOne(CChar8 *text, Bool &out)
{
   if(!std::strcmp(text, "0") || !std::strcmp(text, "1")) { out = text[0] == '1'; return true; }
   Problem(Str("invalid TG_VK_TEMPORAL_DYNAMIC='") + text + "' (expected 0 or 1)");
   return false;
}

Bool SameText(CChar8 *a, CChar8 *b)
{
   // The cast to Byte matters: tolower is undefined for negative characters.
   for(; *a && *b; a++, b++)
      if(std::tolower(Byte(*a)) != std::tolower(Byte(*b))) return false;
   // Both must end together, or "off" would match "offline".
   return !*a && !*b;
}

// MODE_NONE means that the variable is not set, MODE_UNKNOWN that its text matched no name.
enum TemporalMode : Byte { MODE_NONE, MODE_OFF, MODE_LEGACY, MODE_FIXED, MODE_NATIVE, MODE_DYNAMIC, MODE_UNKNOWN };

} // namespace

// Works in three stages: read the variables, settle mode and conflicts on local copies, then apply
// the result through the setters. A problem doesn't end the checking, so one start logs all of
// them. The debug view is the exception: it is applied as soon as it is read, even if the rest
// turns out invalid.
void ApplyTemporalEnvironment(Display &d)
{
   const auto env = [](CChar8 *name) -> CChar8 * { return Platform::GetEnv(name); };
   CChar8 *const modeText = env("TG_VK_TEMPORAL_MODE"), *const scaleText = env("TG_VK_TEMPORAL_SCALE"),
          *const dynamicText = env("TG_VK_TEMPORAL_DYNAMIC"), *const targetText = env("TG_VK_TEMPORAL_TARGET_MS"),
          *const minText = env("TG_VK_TEMPORAL_MIN_SCALE"), *const maxText = env("TG_VK_TEMPORAL_MAX_SCALE"),
          *const hysteresisText = env("TG_VK_TEMPORAL_HYSTERESIS_MS"), *const riseText = env("TG_VK_TEMPORAL_RISE_PER_SECOND"),
          *const fallText = env("TG_VK_TEMPORAL_FALL_PER_SECOND"), *const debugText = env("TG_VK_TEMPORAL_DEBUG"),
          *const selfTestText = env("TG_VK_TEMPORAL_SELFTEST");

   // Starts from the display's current settings, so a variable that is not set keeps its value.
   Flt scale = d.temporalScale(), target = d.temporalTargetMs(), minimum = d.temporalMinScale(), maximum = d.temporalMaxScale(),
       hysteresis = d.temporalHysteresisMs(), rise = d.temporalRisePerSecond(), fall = d.temporalFallPerSecond();
   Bool enabled = d.temporalScalable(), dynamic = d.dynamicResolution();
   Byte tier = d.temporalTier();
   Bool valid = true;

   if(scaleText      && !ReadNumber("TG_VK_TEMPORAL_SCALE", scaleText, 0.5f, 1, scale)) valid = false;
   if(targetText     && !ReadNumber("TG_VK_TEMPORAL_TARGET_MS", targetText, 0.1f, 1000, target)) valid = false;
   if(minText        && !ReadNumber("TG_VK_TEMPORAL_MIN_SCALE", minText, 0.5f, 1, minimum)) valid = false;
   if(maxText        && !ReadNumber("TG_VK_TEMPORAL_MAX_SCALE", maxText, 0.5f, 1, maximum)) valid = false;
   if(hysteresisText && !ReadNumber("TG_VK_TEMPORAL_HYSTERESIS_MS", hysteresisText, 0, 1000, hysteresis)) valid = false;
   if(riseText       && !ReadNumber("TG_VK_TEMPORAL_RISE_PER_SECOND", riseText, 0, 10, rise)) valid = false;
   if(fallText       && !ReadNumber("TG_VK_TEMPORAL_FALL_PER_SECOND", fallText, 0, 10, fall)) valid = false;
   // Also catches a single variable that clashes with the display's own other limit.
   if(minimum > maximum)
   {
      Problem(Str("TG_VK_TEMPORAL_MIN_SCALE=") + Fixed3(minimum) + " exceeds TG_VK_TEMPORAL_MAX_SCALE=" + Fixed3(maximum));
      valid = false;
   }
   Bool dynamicRead = false, dynamicValue = false;
   if(dynamicText)
   {
      dynamicRead = ReadZeroOne(dynamicText, dynamicValue);
      if(!dynamicRead) valid = false;
   }
   if(debugText)
   {
      Flt view = 0;
      // The view is a whole number, so 2.5 passes the range but is refused next.
      if(!ReadNumber("TG_VK_TEMPORAL_DEBUG", debugText, 0, 4, view)) valid = false;
      else if(view != std::floor(view)) { Problem(Str("invalid TG_VK_TEMPORAL_DEBUG='") + debugText + "'"); valid = false; }
      else d.setTemporalDebug(Byte(view));
   }

   TemporalMode mode = MODE_NONE;
   if(modeText)
   {
      static const std::pair<CChar8 *, TemporalMode> Modes[] = {
         {"off", MODE_OFF}, {"legacy", MODE_LEGACY}, {"fixed", MODE_FIXED}, {"native", MODE_NATIVE}, {"dynamic", MODE_DYNAMIC}};
      mode = MODE_UNKNOWN;
      for(const auto &[name, m] : Modes)
         if(SameText(modeText, name)) mode = m;
   }
   switch(mode)
   {
      // Scale and tier are left alone and still applied below; only the two switches go off.
      case MODE_OFF: enabled = dynamic = false; break;
      case MODE_LEGACY:
         // Tier 0 with the scalable switch on is what makes it legacy. A scale given as well must
         // agree with the fixed 0.5 within 0.0005.
         enabled = true; dynamic = false; tier = 0;
         if(scaleText && std::fabs(scale - 0.5f) > 0.0005f) { Problem("legacy mode requires scale 0.50"); valid = false; }
         scale = 0.5f;
         break;
      case MODE_NATIVE:
         enabled = true; dynamic = false; tier = 5;
         if(scaleText && std::fabs(scale - 1.0f) > 0.0005f) { Problem("native mode requires scale 1.00"); valid = false; }
         scale = 1;
         break;
      case MODE_FIXED:
         enabled = true; dynamic = false; tier = TemporalScaleTier(scale);
         if(!scaleText) { Problem("TG_VK_TEMPORAL_MODE=fixed requires TG_VK_TEMPORAL_SCALE"); valid = false; }
         break;
      case MODE_DYNAMIC:
         enabled = dynamic = true;
         // Without a given scale it starts from the best quality allowed and lets the controller
         // lower it.
         if(!scaleText) scale = maximum;
         tier = TemporalScaleTier(scale);
         break;
      case MODE_UNKNOWN:
         Problem(Str("invalid TG_VK_TEMPORAL_MODE='") + modeText + "' (expected off, legacy, fixed, native, or dynamic)");
         valid = false;
         break;
      case MODE_NONE:
         // A scale on its own is enough to turn upscaling on; without one, only the tier is
         // brought in line with the current scale.
         if(scaleText) { enabled = true; tier = TemporalScaleTier(scale); }
         else if(tier) tier = TemporalScaleTier(scale);
         break;
   }
   if(dynamicRead)
   {
      // A mode already settles the dynamic switch, so the variable may only repeat it: "fixed"
      // with 1 is a conflict, "fixed" with 0 is fine. Without a usable mode the variable decides.
      if(mode != MODE_NONE && mode != MODE_UNKNOWN && dynamicValue != dynamic) // the mode's value stays
      {
         Problem(Str("TG_VK_TEMPORAL_DYNAMIC=") + (dynamicValue ? "1" : "0") + " conflicts with TG_VK_TEMPORAL_MODE='" + modeText + "'");
         valid = false;
      }
      else dynamic = dynamicValue;
   }
   if(dynamic && !enabled)
   {
      Problem("dynamic resolution requires an enabled temporal mode or explicit scale");
      valid = false;
   }

   // Off first, so that turning it on below is a real change; otherwise the setter would return
   // early and not apply the new limits to the scale.
   d.setDynamicResolution(false);
   if(!valid)
   {
      // Only the upscaler is switched off here, with dynamic resolution already off; scale, tier
      // and limits keep their earlier values.
      d.setTemporalScalable(false);
      Problem("invalid environment configuration; temporal upscaling disabled");
   }
   else
   {
      // Numbers read from the variables are in range by now, but those taken over from the display
      // have not been checked, so all are limited again.
      d._temporalTargetMs = std::clamp(target, 0.1f, 1000.0f);
      minimum = std::clamp(minimum, 0.5f, 1.0f);
      maximum = std::clamp(maximum, 0.5f, 1.0f);
      d._temporalMinScale = std::min(minimum, maximum);
      d._temporalMaxScale = std::max(minimum, maximum);
      d._temporalHysteresisMs = std::max(hysteresis, 0.0f);
      d._temporalRisePerSecond = std::max(rise, 0.0f);
      d._temporalFallPerSecond = std::max(fall, 0.0f);
      // A nonzero tier is worked out again from the limited scale, so the two always agree; tier 0
      // goes with 0.5.
      if(tier)
      {
         scale = std::clamp(scale, 0.5f, 1.0f);
         d.setTemporalScale(scale, TemporalScaleTier(scale));
      }
      else d.setTemporalScale(0.5f, 0);
      // Comes after the scale, so that the shader loading it starts already sees the final tier,
      // and before the dynamic switch, which begins measuring only on a scalable display.
      d.setTemporalScalable(enabled);
      d.setDynamicResolution(enabled && dynamic);
      if(modeText || scaleText || dynamicText)
      {
         // Named from the state reached and not from the mode text, so a scale of 0.75 without a
         // mode shows "fixed".
         CChar8 *const shown = !d.temporalScalable() ? "off" : !d.temporalTier() ? "legacy" : d.dynamicResolution() ? "dynamic"
                             : d.temporalScale() >= 0.999f ? "native" : "fixed";
         Problem(Str("mode=") + shown + " scale=" + Fixed3(d.temporalScalable() ? d.temporalScale() : 1.0f)
                 + " dynamic=" + (d.dynamicResolution() ? "1" : "0"));
      }
   }
   // Runs whether or not the configuration was valid, and touches none of the settings.
   if(selfTestText && TextToInt(selfTestText)) TemporalStepSelfTest();
}

} // namespace TG
