#pragma once
// One function on a thread of its own, its result kept until the main thread takes it; and
// stopping a worker thread against a deadline.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

template<typename R>
struct BackgroundJob {
   struct Shared {
      std::atomic<bool> done{false};
      std::atomic<bool> cancel{false};
      R                 result{};
   };

   Shared     *shared = nullptr;             // null: no job held
   std::thread thread;

   bool start(std::function<R(const std::atomic<bool> &cancel)> fn)
   {
      if(shared) return false;
      shared = new Shared;
      thread = std::thread([s = shared, f = std::move(fn)] { s->result = f(s->cancel); s->done.exchange(true); });
      return true;
   }
   bool done()const { return shared && shared->done.load(); }
   R take()
   {
      if(!done()) return R{};
      if(thread.joinable()) thread.join();
      R result = std::move(shared->result);
      delete shared;
      shared = nullptr;
      return result;
   }
};

// True when the worker cleared busy before the deadline and was joined; else it is detached.
bool stopThreadBefore(std::thread &thread, const std::atomic<bool> &busy, std::chrono::steady_clock::time_point deadline, const char *name);
