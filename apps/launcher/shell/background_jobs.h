#pragma once
// Work that blocks runs off the main thread: a job runs one function on its own thread and keeps
// its result until the main thread, which polls done() each frame, takes it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

template<typename R>
class BackgroundJob {
public:
   using Function = std::function<R(const std::atomic<bool> &cancel)>;

   BackgroundJob() = default;
  ~BackgroundJob();                                   // a job still running is given up, never waited for
   BackgroundJob(const BackgroundJob &) = delete;
   BackgroundJob &operator=(const BackgroundJob &) = delete;

   // False, fn dropped, when the slot holds a job not yet taken. When no thread can be made, the
   // job ends at once with failed (logged under name), taken like any finished job.
   bool start (Function fn, R failed = R{}, const char *name = "a background job");
   bool held  ()const { return shared != nullptr; }   // running, or finished and not taken
   bool done  ()const { return shared && shared->done.load(); }
   R    take  ();                                     // the result of a finished job; a default R without waiting otherwise
   bool giveUp(std::chrono::steady_clock::time_point deadline); // cancel and wait; true when finished and taken (or empty), false when detached

private:
   struct Shared {                                    // written by the job thread until done is set
      std::atomic<bool> done{false};
      std::atomic<bool> cancel{false};
      R                 result{};
   };
   std::shared_ptr<Shared> shared;                    // the thread holds it too: a detached job keeps its record
   std::thread             thread;
};

// Waits for a worker's busy flag to clear, then joins it; past the deadline logs
// "[launcher] <name> did not stop in time - detaching", detaches it and returns false.
bool stopThreadBefore(std::thread &thread, const std::atomic<bool> &busy,
                      std::chrono::steady_clock::time_point deadline, const char *name);

// "[launcher] <name> could not start: <the system's reason>"
void logJobNotStarted(const char *name, const std::system_error &error);

template<typename R>
BackgroundJob<R>::~BackgroundJob()
{
   if(shared) giveUp(std::chrono::steady_clock::now());
}

template<typename R>
bool BackgroundJob<R>::start(Function fn, R failed, const char *name)
{
   if(shared) return false;
   shared = std::make_shared<Shared>();
   try
   {
      thread = std::thread([record = shared, fn = std::move(fn)]() mutable {
         R result = fn(record->cancel);
         record->result = std::move(result);
         record->done.exchange(true);
      });
   }
   catch(const std::system_error &error)
   {
      logJobNotStarted(name, error);
      shared->result = std::move(failed);
      shared->done.store(true);
   }
   return true;
}

template<typename R>
R BackgroundJob<R>::take()
{
   if(!done()) return R{};
   if(thread.joinable()) thread.join();
   R result = std::move(shared->result);
   shared.reset();
   return result;
}

template<typename R>
bool BackgroundJob<R>::giveUp(std::chrono::steady_clock::time_point deadline)
{
   if(!shared) return true;
   shared->cancel.store(true);
   while(!shared->done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   if(shared->done.load())
   {
      take();
      return true;
   }
   thread.detach();
   shared.reset(); // the detached thread keeps the record alive until it ends
   return false;
}
