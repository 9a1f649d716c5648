#pragma once
// The engine's clocks: real time since start-up and the per-frame delta, measured, tested for
// spikes and smoothed, or a fixed step. Times are seconds.
#include "Misc/Base.h"
#include "Misc/Smooth.h"

#include <atomic>

namespace TG {

using TimeCounter = Long (*)();            // monotonic nanoseconds

struct TimeClass {
   Byte  highResolution = 0;               // the counter is there; else the millisecond timer
   Byte  skip           = 0;               // coming frames whose measured delta is not used
   UInt  startMs        = 0;               // millisecond timer at start-up
   Int   frame          = 0;
   Int   framesThisSecond = 0;
   Long  startCount     = 0;               // counter at start-up
   Flt   fps            = 0;               // recomputed about once a second
   Flt   fpsSeconds     = 0;
   Flt   updateDuration = 0;               // of the application state's last update
   Flt   drawDuration   = 0;               // of the last frame's drawing
   Dbl   rawDelta2      = 0;               // measured deltas two frames ago, one frame ago and now
   Dbl   rawDelta1      = 0;
   Dbl   rawDelta       = 0;
   Dbl   delta          = 0;               // the frame delta in use
   Dbl   scaledDelta    = 0;               // delta x speed
   Dbl   lastTime       = 0;               // curTime at the last update
   Dbl   appTime        = 0;               // sum of deltas since start-up
   Dbl   stateTime      = 0;               // sum of deltas since the application state became active
   Dbl   gameTime       = 0;               // sum of scaled deltas
   Dbl   speed          = 1;
   Dbl   secondsPerTick = 0;
   SmoothValue smoother{3};                // weighted average of the last 4 measured deltas

   void start  ();                         // once, before any other time is read
   Dbl  curTime()const;                    // real elapsed time (any thread); see the .cpp for fixed-step mode
   Dbl  realTime()const;                   // real time since start, whatever the step or the offset (any thread)
   void update ();                         // once per frame, main thread

private:
   Bool isSpike     (Dbl raw)const;
   void moveHistory (Dbl raw);
   void countFrame  (Dbl seconds);

   std::atomic<Dbl> _stepTime {0};         // fixed-step mode: time of the current step
   std::atomic<Dbl> _stepStart{0};         // fixed-step mode: real elapsed time when it began
};

extern TimeClass Time;

void        SetFixedTimeStep(Dbl seconds); // above 0: every update advances by exactly this
Dbl         FixedTimeStep   ();
void        SetTimeOffset   (Dbl seconds); // added to curTime outside fixed-step mode
Dbl         TimeOffset      ();
TimeCounter SetTimeCounter  (TimeCounter counter); // replaces the clock (null: the system's); returns the previous one

} // namespace TG
