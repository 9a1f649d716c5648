/*
 * Each drawn frame restarts the quiet period, and kept reports its end once.
 */
#include "shell/quiet_release.h"

void QuietRelease::drawn(const Clock::time_point now)
{
   due = true;
   lastDrawn = now;
}

bool QuietRelease::kept(const Clock::time_point now)
{
   // After a frame at 10.0 s this holds off until 11.0 s.
   if(!due || now - lastDrawn < Quiet) return false;
   due = false;
   return true;
}

double QuietRelease::secondsUntilDue(const Clock::time_point now)const
{
   if(!due) return -1;
   const double left = std::chrono::duration<double>(Quiet - (now - lastDrawn)).count();
   return left > 0 ? left : 0;
}

QuietRelease &heapRelease()
{
   static QuietRelease release;
   return release;
}
