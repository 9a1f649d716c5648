#pragma once
// When the launcher hands its heap's free pages back to the system: once the window has kept its
// picture for a second after the last frame it drew. A burst of work (the start's uploads and
// late faces, a new feed, a menu opened) frees memory in the middle of the heap, where freeing
// alone keeps it resident; handing it back in a still moment costs nothing the user sees.
#include <chrono>

class QuietRelease {
public:
   using Clock = std::chrono::steady_clock;
   static constexpr Clock::duration Quiet = std::chrono::seconds(1);

   void drawn(Clock::time_point now);       // a frame was drawn: a release is due after the next quiet second
   bool kept (Clock::time_point now);       // the frame was kept: true once per drawn burst, when the quiet second has passed
   double secondsUntilDue(Clock::time_point now)const; // how long a resting window may sleep before the release is due; negative when none is

private:
   bool              due = false;
   Clock::time_point lastDrawn{};
};

QuietRelease &heapRelease();                // the launcher window's one
