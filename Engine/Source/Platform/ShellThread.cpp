/*
 * Starts a worker thread, hands it its body, argument and priority in a heap record, and later
 * joins or recognises it through the store. The store has no lock, so its owner must not start and
 * join at once.
 */
#include "Platform/ShellThread.h"
#include "Platform/Instance.h"

#include <pthread.h>

#include <new>

namespace TG::Platform {
namespace {

struct Start {
   void (*body)(void *);
   void  *user;
   int    priority;
};

void *Run(void *start)
{
   const Start s = *static_cast<Start *>(start);
   // The new thread owns the record once pthread_create succeeds; the starter deletes it only on
   // failure.
   delete static_cast<Start *>(start);
   SetCurrentThreadPriority(s.priority);
   s.body(s.user);
   return nullptr;
}

} // namespace

bool ShellThreadStart(ShellThreadStore &thread, void (*body)(void *user), void *user, std::size_t stackBytes, const char *name, int priority)
{
   thread = {};
   pthread_attr_t attributes;
   if(pthread_attr_init(&attributes) != 0) return false;
   pthread_attr_setstacksize(&attributes, stackBytes);
   Start *const start = new(std::nothrow) Start{body, user, priority};
   pthread_t handle{};
   const bool created = start && pthread_create(&handle, &attributes, Run, start) == 0;
   pthread_attr_destroy(&attributes);
   if(!created)
   {
      delete start;
      return false;
   }
   char shortName[16] = {};
   // The system refuses names over 15 bytes plus the zero, so longer ones are cut.
   for(int i = 0; name && name[i] && i < 15; i++) shortName[i] = name[i];
   pthread_setname_np(handle, shortName);
   thread.handle = handle;
   thread.started = true;
   return true;
}

void ShellThreadJoin(ShellThreadStore &thread)
{
   if(!thread.started) return;
   pthread_join(pthread_t(thread.handle), nullptr);
   thread = {};
}

bool ShellThreadIsCurrent(const ShellThreadStore &thread)
{
   return thread.started && pthread_equal(pthread_t(thread.handle), pthread_self());
}

} // namespace TG::Platform
