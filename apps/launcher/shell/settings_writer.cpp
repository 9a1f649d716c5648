#include "shell/settings_writer.h"

#include <utility>

// Made during static initialisation and never destroyed: a write may still run while the
// process ends.
SettingsWriter *const settingsWriter = new SettingsWriter;

void queueSettingsWrite(std::function<void()> task) { settingsWriter->queueSettingsWrite(std::move(task)); }

SettingsWriter::~SettingsWriter()
{
   {
      const std::lock_guard lock(mutex);
      stopping = true;
   }
   work.notify_one();
   if(thread.joinable()) thread.join();
}

void SettingsWriter::queueSettingsWrite(std::function<void()> task)
{
   const std::lock_guard lock(mutex);
   if(stopping) return;
   tasks.push_back(std::move(task));
   queuedCount++;
   if(!thread.joinable()) thread = std::thread(&SettingsWriter::run, this);
   work.notify_one();
}

void SettingsWriter::run()
{
   std::unique_lock lock(mutex);
   for(;;)
   {
      while(tasks.empty())
      {
         if(stopping) return;
         work.wait(lock);
      }
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      running = true;
      lock.unlock();
      task();
      lock.lock();
      running = false;
      finishedCount++;
      idle.notify_all();
      // The task's captures are released outside the lock: their destructors may be slow.
      lock.unlock();
      task = nullptr;
      lock.lock();
   }
}

bool SettingsWriter::waitIdleUntil(const std::chrono::steady_clock::time_point deadline)
{
   using namespace std::chrono;
   std::unique_lock lock(mutex);
   stopping = true;
   work.notify_one();
   const std::uint64_t target = queuedCount;
   bool drained = true;
   while(finishedCount < target || running)
   {
      const steady_clock::time_point now = steady_clock::now();
      if(now >= deadline)
      {
         drained = false;
         break;
      }
      // Whole milliseconds, rounded up, so that the last wait reaches the deadline.
      idle.wait_for(lock, ceil<milliseconds>(deadline - now));
   }
   lock.unlock();
   if(thread.joinable())
   {
      if(drained) thread.join();
      else        thread.detach();
   }
   return drained;
}

// No overall limit: a write held up by the disk delays the caller for as long as it lasts, with a
// report every interval, until it finishes or the caller is cancelled.
bool SettingsWriter::waitDrained(const std::atomic<bool> &cancel, const std::function<void(int seconds)> &report, const int reportIntervalMs)
{
   using namespace std::chrono;
   const steady_clock::time_point start = steady_clock::now();
   const milliseconds interval(reportIntervalMs > 0 ? reportIntervalMs : 1);
   steady_clock::time_point nextReport = start + interval;
   std::unique_lock lock(mutex);
   const std::uint64_t target = queuedCount;
   for(;;)
   {
      if(idle.wait_for(lock, milliseconds(50), [&] { return finishedCount >= target; })) return true;
      if(cancel.load()) return false;
      if(!report || steady_clock::now() < nextReport) continue;
      const int seconds = int(duration_cast<std::chrono::seconds>(steady_clock::now() - start).count());
      nextReport += interval;
      lock.unlock();
      report(seconds);
      lock.lock();
   }
}

std::uint64_t SettingsWriter::queued() const
{
   const std::lock_guard lock(mutex);
   return queuedCount;
}

std::uint64_t SettingsWriter::finished() const
{
   const std::lock_guard lock(mutex);
   return finishedCount;
}
