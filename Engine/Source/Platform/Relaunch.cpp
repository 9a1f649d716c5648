#include "Platform/Relaunch.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace TG::Platform {

void ReplaceProcess(const char *program, const char *const *argv)
{
   if(!program || !*program || !argv || !argv[0]) return;
   // The calling thread's mask would otherwise be the new image's: a worker that blocks signals
   // must not hand that on to the restarted program.
   sigset_t none, before;
   sigemptyset(&none);
   const bool maskChanged = pthread_sigmask(SIG_SETMASK, &none, &before) == 0;
   ::execv(program, const_cast<char *const *>(argv));
   if(maskChanged) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace TG::Platform
