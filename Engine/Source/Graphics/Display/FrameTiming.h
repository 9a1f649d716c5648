#pragma once
// TG_VK_FRAME_TIMING: where each frame's host time goes (the fence wait, the acquire, the present,
// the rest counted as CPU work) and, from level 2, the spread of frame times and the GPU phase
// times, one "[VkFrameTiming]" line every TG_VK_FRAME_TIMING_N frames.
#include "Misc/Base.h"

namespace TG {

enum VK_FRAME_TIME : Byte { VK_FRAME_TIME_FENCE_WAIT, VK_FRAME_TIME_ACQUIRE, VK_FRAME_TIME_PRESENT };

struct VkFrameTimingState {
   static constexpr Int MaxSamples = 1024;
   Int  level = 0;                         // TG_VK_FRAME_TIMING; 0 off
   Int  n     = 60;                        // frames per line, 1..1024
   Dbl  frame = 0, fenceWait = 0, acquire = 0, present = 0; // seconds since the last line
   Dbl  previous = 0;                      // the last begin's time, 0 before the first
   Flt  samples[MaxSamples] = {};          // frame times in ms (level 2)
   Int  sampleCount = 0;
   Dbl  gpuSum = 0, gpuMax = 0, phaseSums[6] = {};
   Int  gpuFrames = 0;
   Int  frames = 0;                        // begins since the last line

   void readSettings();                    // the switches, as at start-up
   void resetPeriod ();
};
extern VkFrameTimingState VkFrameTiming;

Bool VkFrameTimingEnabled();               // level above 0; the switches are read on the first call
void VkFrameTimingAccount();               // the frame begin's accounting and the periodic line
void VkFrameTimingAdd    (VK_FRAME_TIME kind, Dbl seconds);
Dbl  VkFrameTimingNow    ();               // the clock the accounting reads, in seconds

} // namespace TG
