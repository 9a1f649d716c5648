#pragma once
// The splash background's crossfade state, shared by the request and the per-frame step. Two
// stacked layers take turns, so a new picture fades in over the old one before the old one fades
// out behind it. Times are seconds of the engine's frame clock. Main thread only.
#include <string>

struct SplashState {                        // one instance for the process
   static constexpr const char *Layers[2] = {"art", "art2"};
   static constexpr double      StageSeconds = 0.5;   // each of fading in and fading out
   enum Stage { Idle = 0, FadingIn = 1, FadingOut = 2 };

   int         front = 0;                   // index into Layers of the layer in front
   std::string current;                     // picture last shown; empty: the shipped art
   int         stage = Idle;
   double      stageStart = 0;
   std::string pending;                     // the latest picture asked for during a crossfade
   bool        pendingSet = false;

   static SplashState &instance();
   static double       now();
};
