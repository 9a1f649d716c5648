/*
 * Accumulates host timings between frame begins and logs one averaged line per period.
 * VkFrameTimingAdd sums the waits as they are reported; VkFrameTimingAccount measures the time
 * since its own previous call, counts the frame and, when the count reaches n, passes the state to
 * Report, which logs it and clears the sums. Both ask VkFrameTimingEnabled first, so at level 0
 * they return before touching any sum.
 */
#include "Graphics/Display/FrameTiming.h"

#include "Graphics/RenderGraph/GpuProfile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

VkFrameTimingState VkFrameTiming;

namespace {

Bool SettingsRead = false;

Int EnvNumber(CChar8 *name, const Int fallback)
{
   CChar8 *const v = Platform::GetEnv(name);
   return v ? TextToInt(v) : fallback;
}

Str Ms(const Dbl ms) { return DoubleToStr(ms, 3); }

void Report(VkFrameTimingState &t)
{
   const Dbl frames = t.frames;
   Str extra;
   if(t.level >= 2 && t.sampleCount > 0)
   {
      const Int n = t.sampleCount;
      std::sort(t.samples, t.samples + n);
      // Nearest rank on the sorted samples, so the sort has to come first. With n = 60 and q =
      // 0.95, 59 * 0.95 + 0.5 = 56.55 picks index 56.
      const auto percentile = [&](const Dbl q) { return t.samples[std::clamp(Int((n - 1) * q + 0.5), 0, n - 1)]; };
      Int over[3] = {};
      for(Int i = 0; i < n; i++)
      {
         over[0] += t.samples[i] > 16.7f;
         over[1] += t.samples[i] > 33.3f;
         over[2] += t.samples[i] > 50.0f;
      }
      // What remains of the frame after the three waits: 1.0 s over 60 frames with 0.4 s of waits
      // gives 10 ms.
      const Dbl cpuBusy = (t.frame - t.fenceWait - t.acquire - t.present) / frames * 1000;
      extra = Str("  ||  p50 ") + Ms(percentile(0.5)) + " p95 " + Ms(percentile(0.95)) + " p99 " + Ms(percentile(0.99)) + " max " + Ms(t.samples[n - 1]) +
              " over16.7/33.3/50 " + over[0] + "/" + over[1] + "/" + over[2] + " of " + n + "  ||  cpuBusy " + Ms(cpuBusy) + " ms";
      if(t.gpuFrames > 0)
      {
         // Divided by gpuFrames, not frames, because a frame without a GPU total adds nothing to
         // these sums.
         extra += Str("  ||  gpu avg ") + Ms(t.gpuSum / t.gpuFrames) + " max " + Ms(t.gpuMax) + " (prepare/opaque/light/sky/blend/post";
         for(Int i = 0; i < 6; i++) extra += Str(i ? "/" : " ") + Ms(t.phaseSums[i] / t.gpuFrames);
         extra += ")";
      }
      else extra += "  ||  gpu n/a";
   }
   LogLine(Str("[VkFrameTiming] avg over ") + t.frames + " frames: frame " + Ms(t.frame / frames * 1000) + " ms  ||  fenceWait " + Ms(t.fenceWait / frames * 1000) +
           "   acquire " + Ms(t.acquire / frames * 1000) + "   present " + Ms(t.present / frames * 1000) + " ms" + extra);
   t.resetPeriod();
}

} // namespace

void VkFrameTimingState::readSettings()
{
   level = std::max(EnvNumber("TG_VK_FRAME_TIMING", 0), 0);
   // The upper bound lets the sample array hold a whole period.
   n = std::clamp(EnvNumber("TG_VK_FRAME_TIMING_N", 60), 1, MaxSamples);
   SettingsRead = true;
}

// Leaves previous alone, so the interval that spans two periods is counted in the next one. Old
// samples stay in the array, hidden by the zero sampleCount.
void VkFrameTimingState::resetPeriod()
{
   frame = fenceWait = acquire = present = 0;
   frames = sampleCount = gpuFrames = 0;
   gpuSum = gpuMax = 0;
   std::fill(std::begin(phaseSums), std::end(phaseSums), 0);
}

Bool VkFrameTimingEnabled()
{
   if(!SettingsRead) VkFrameTiming.readSettings();
   return VkFrameTiming.level > 0;
}

Dbl VkFrameTimingNow() { return Time.curTime(); }

void VkFrameTimingAccount()
{
   if(!VkFrameTimingEnabled()) return;
   VkFrameTimingState &t = VkFrameTiming;
   const Dbl now = VkFrameTimingNow();
   // The first call has no earlier time to subtract; it stores its time and counts the frame.
   if(t.previous > 0)
   {
      const Dbl dt = now - t.previous;
      t.frame += dt;
      if(t.level >= 2 && t.sampleCount < VkFrameTimingState::MaxSamples) t.samples[t.sampleCount++] = Flt(dt * 1000);
   }
   t.previous = now;
   if(t.level >= 2)
   {
      if(!GpuProfile.valid()) GpuProfile.enable();
      const Flt total = GpuProfile.totalTime();
      // A total of 0 is taken as no result yet and must not lower the average.
      if(total > 0)
      {
         t.gpuSum += total;
         t.gpuMax = std::max<Dbl>(t.gpuMax, total);
         for(Byte i = 0; i < 6; i++) t.phaseSums[i] += GpuProfile.passTime(i);
         t.gpuFrames++;
      }
   }
   if(++t.frames >= t.n) Report(t);
}

void VkFrameTimingAdd(const VK_FRAME_TIME kind, const Dbl seconds)
{
   if(!VkFrameTimingEnabled()) return;
   switch(kind)
   {
      case VK_FRAME_TIME_FENCE_WAIT: VkFrameTiming.fenceWait += seconds; break;
      case VK_FRAME_TIME_ACQUIRE   : VkFrameTiming.acquire   += seconds; break;
      case VK_FRAME_TIME_PRESENT   : VkFrameTiming.present   += seconds; break;
   }
}

} // namespace TG
