// The launcher's crash reporting without the rest of the launcher: started, given frames, closed.
// Arguments: [installed] [suspend] [frames=N] [stall-ms=M] - the game counts as installed, hang
// detection is suspended before the stall, N frames (10 by default) each logged once done, and the
// main thread gives no heartbeat for M ms before the close.
#include "shell/crash_reporting.h"
#include "shell/launcher_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
   CrashReporterOptions options;
   options.component = "launcher";
   options.release = "launcher@0.12.7";
   options.hangTimeoutMs = 1000;
   bool suspend = false;
   int stallMs = 0, frames = 10;
   for(int i = 1; i < argc; i++)
   {
      const std::string a = argv[i];
      if(a == "installed") options.gameInstalled = true;
      else if(a == "suspend") suspend = true;
      else if(a.rfind("stall-ms=", 0) == 0) stallMs = std::atoi(a.c_str() + 9);
      else if(a.rfind("frames=", 0) == 0) frames = std::atoi(a.c_str() + 7);
   }
   initCrashReporter(options);
   for(int frame = 1; frame <= frames; frame++)
   {
      crashFrameHook();
      launcherLog("[child] frame " + std::to_string(frame) + " done");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   if(suspend) suspendHangDetection();
   std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
   stopCrashReporter();
   std::printf("closed\n");
   return 0;
}
