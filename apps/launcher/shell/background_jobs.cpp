/*
 * Ends a worker within a time limit and logs a thread that could not be made.
 */
#include "shell/background_jobs.h"

#include "shell/launcher_log.h"

#include <string>

bool stopThreadBefore(std::thread &thread, const std::atomic<bool> &busy,
                      const std::chrono::steady_clock::time_point deadline, const char *const name)
{
   if(!thread.joinable()) return true;
   while(busy.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   // The flag is read again after the loop, so a worker that finished right at the deadline is
   // joined, not detached.
   if(busy.load())
   {
      launcherLog("[launcher] " + std::string(name ? name : "") + " did not stop in time - detaching");
      thread.detach();
      return false;
   }
   thread.join();
   return true;
}

void logJobNotStarted(const char *const name, const std::system_error &error)
{
   launcherLog("[launcher] " + std::string(name ? name : "") + " could not start: " + error.what());
}
