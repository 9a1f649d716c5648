#pragma once
// The start-up frame profile: when TG_STARTUP_FRAME_PROFILE names a file, the CPU time of each
// whole frame from the first one on is sampled, and after the requested number of frames (or at
// shut-down, if the program ends first) a JSON report with every sample and a summary is written.
// Main thread only.
#include "Memory/Memc.h"
#include "Misc/Str.h"

namespace TG {

struct FrameSample {
   UInt frame;                           // Time.frame when the frame ended
   Dbl  cpuMs;                           // whole-frame CPU time, milliseconds, at least 0
};

struct FrameSummary {                    // all milliseconds but the rate; all 0 without samples
   Dbl medianMs = 0, p95Ms = 0, p99Ms = 0, maxMs = 0;
   Dbl onePercentLowFps = 0;             // frames per second over the slowest ceil(n / 100) frames
};

constexpr Int StartupProfileDefaultFrames = 120;
constexpr Int StartupProfileMaxFrames     = 10000;

struct StartupFrameProfileClass {
   Bool settingsRead = false;
   Bool enabled      = false;
   Bool captureDone  = false;
   Bool written      = false;
   Int  requested    = StartupProfileDefaultFrames;
   Str  path, suite, workload, mode, run;
   Memc<FrameSample> samples;

   void readSettings   ();               // from the environment on the first call; later calls do nothing
   Bool capturing      ()const { return enabled && !captureDone; }
   void frameBegin     ();               // before the time update: the frame's start from Time.curTime
   void frameEnd       ();               // at the frame's end: one sample from Time.frame and the time since frameBegin
   void addSample      (UInt frame, Dbl cpuMs); // while capturing; the last requested one writes the complete report
   void shutDown       ();               // writes the unfinished report when none was written yet
   Bool write          (Bool complete);  // the report unless off or already written; returns 'written'

   static FrameSummary Summarize(const Memc<FrameSample> &samples);

private:
   Bool saveReport(Bool complete)const;  // builds the JSON in memory and replaces the file through "@new"

   Dbl  _frameStart   = 0;               // Time.curTime at frameBegin
   Bool _frameStarted = false;           // frameEnd samples only a frame whose start was taken
};

extern StartupFrameProfileClass StartupFrameProfile;

} // namespace TG
