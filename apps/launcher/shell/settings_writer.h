#pragma once
// One thread that performs the launcher's small disk writes one after another, in the order
// queued, so that the main thread never waits for the disk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SettingsWriter {
public:
   SettingsWriter() = default;
  ~SettingsWriter();                                  // stops accepting, lets the queue run out and joins
   SettingsWriter(const SettingsWriter &) = delete;
   SettingsWriter &operator=(const SettingsWriter &) = delete;

   void queueSettingsWrite(std::function<void()> task); // dropped once stopping began; the thread starts with the first task
   bool waitIdleUntil(std::chrono::steady_clock::time_point deadline); // stops accepting; true when every accepted task finished in time
   bool waitDrained  (const std::atomic<bool> &cancel, const std::function<void(int seconds)> &report, int reportIntervalMs);
                                                      // every task queued before the call finished; false when cancel stopped the wait

   std::uint64_t queued  ()const;                     // tasks ever accepted
   std::uint64_t finished()const;                     // tasks ever completed

private:
   void run();                                        // the writer thread

   mutable std::mutex                mutex;
   std::condition_variable           work;            // a task was queued, or stopping began
   std::condition_variable           idle;            // a task finished
   std::deque<std::function<void()>> tasks;
   std::uint64_t                     queuedCount   = 0;
   std::uint64_t                     finishedCount = 0;
   bool                              stopping      = false;
   bool                              running       = false; // a task executes outside the lock
   std::thread                       thread;
};

extern SettingsWriter *const settingsWriter;          // the process-wide writer, never destroyed

void queueSettingsWrite(std::function<void()> task);  // on the process-wide writer
