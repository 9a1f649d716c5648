#include "Misc/Time.h"

#include "Graphics/Display/Display.h"
#include "Platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

// Process-wide: curTime reads them from any thread.
std::atomic<Dbl>         FixedStep{0};
std::atomic<Dbl>         Offset{0};
std::atomic<TimeCounter> Counter{Platform::MonotonicNs};

// The millisecond timer runs on the same clock as the counter.
UInt MsTimer(Long ns) { return UInt(ULong(ns) / 1000000); }

} // namespace

TimeClass Time;

void SetFixedTimeStep(Dbl seconds) { FixedStep.store(seconds, std::memory_order_relaxed); }
Dbl  FixedTimeStep   ()            { return FixedStep.load(std::memory_order_relaxed); }
void SetTimeOffset   (Dbl seconds) { Offset.store(seconds, std::memory_order_relaxed); }
Dbl  TimeOffset      ()            { return Offset.load(std::memory_order_relaxed); }

TimeCounter SetTimeCounter(TimeCounter counter) { return Counter.exchange(counter ? counter : Platform::MonotonicNs); }

void TimeClass::start()
{
   const Long frequency = Platform::MonotonicFrequency();
   const Long now = Counter.load()();
   highResolution = frequency > 0;
   secondsPerTick = highResolution ? 1.0 / Dbl(frequency) : 0.001;
   if(highResolution) startCount = now;
   startMs = MsTimer(now);
}

Dbl TimeClass::realTime()const
{
   const Long now = Counter.load()();
   if(highResolution) return Dbl(now - startCount) * secondsPerTick;
   return Dbl(UInt(MsTimer(now) - startMs)) * secondsPerTick; // the unsigned difference survives the timer's wrap
}

// In fixed-step mode the clock runs on from the current step's time with real time, but never
// more than 0.9 steps ahead, so nothing reads a time the next step has not reached yet.
Dbl TimeClass::curTime()const
{
   const Dbl step = FixedStep.load(std::memory_order_relaxed);
   if(step > 0)
   {
      const Dbl sinceStep = realTime() - _stepStart.load(std::memory_order_relaxed);
      return _stepTime.load(std::memory_order_relaxed) + std::clamp(sinceStep, 0.0, 0.9 * step);
   }
   return realTime() + Offset.load(std::memory_order_relaxed);
}

// A delta far above the last one is a pause (loading, a debugger), not a slow frame. With
// vertical sync on, frames keep an even rhythm, so only a jump far beyond their usual spread
// counts as one.
Bool TimeClass::isSpike(Dbl raw)const
{
   if(!(raw > 3 * rawDelta)) return false;
   if(!D.vSync) return true;
   const Dbl spread = std::abs(rawDelta - rawDelta1) + std::abs(rawDelta1 - rawDelta2) + std::abs(rawDelta - rawDelta2);
   return raw > 5 * spread;
}

void TimeClass::moveHistory(Dbl raw)
{
   rawDelta2 = rawDelta1;
   rawDelta1 = rawDelta;
   rawDelta  = raw;
}

void TimeClass::countFrame(Dbl seconds)
{
   frame++;
   framesThisSecond++;
   fpsSeconds += Flt(seconds);
   if(fpsSeconds < 1) return;
   fps = Flt(framesThisSecond) / fpsSeconds;
   framesThisSecond = 0;
   fpsSeconds = 0;
}

void TimeClass::update()
{
   const Dbl step = FixedStep.load(std::memory_order_relaxed);
   Dbl seconds = step;
   if(step > 0)
   {
      const Dbl stepTime = lastTime + step;
      _stepStart.store(realTime(), std::memory_order_relaxed);
      _stepTime.store(stepTime, std::memory_order_relaxed);
      lastTime = stepTime;
      moveHistory(step);
      delta = step;
      skip = 0;
   }
   else
   {
      const Dbl now = curTime();
      const Dbl raw = now - lastTime;
      // a skipped frame or a spike keeps the delta in use; only the history sees them
      if(skip) skip--;
      else if(!isSpike(raw)) delta = smoother.update(raw);
      moveHistory(raw);
      lastTime = now;
      seconds = raw;
   }
   appTime     += delta;
   stateTime   += delta;
   gameTime    += delta * speed;
   scaledDelta  = delta * speed;
   countFrame(seconds);
}

} // namespace TG
