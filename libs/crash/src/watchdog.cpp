#include "runtime.h"

#include <algorithm>
#include <chrono>

namespace crash {

namespace {

std::string hangEvent(Runtime &runtime, const std::string &id, uint64_t silentMs)
{
   std::string event = "{\"event_id\":\"" + id + "\",\"timestamp\":" + std::to_string(std::time(nullptr));
   event += ",\"platform\":\"native\",\"level\":\"error\",";
   event += runtime.scopeJson();
   event += "\"exception\":{\"values\":[{\"type\":\"ApplicationNotResponding\",\"value\":";
   appendJsonString(event, "the watched thread gave no heartbeat for " + std::to_string(silentMs) + " ms");
   event += ",\"mechanism\":{\"type\":\"AppHang\",\"handled\":true}}]}}";
   return event;
}

} // namespace

void Watchdog::start(Runtime &runtime)
{
   stopping_ = false;
   thread_ = std::thread([this, &runtime] { watch(runtime); });
}

void Watchdog::stop()
{
   if(!thread_.joinable()) return;
   {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
   }
   wake_.notify_all();
   thread_.join();
}

// Only the first thread that beats is watched; a beat ends a suspension and re-arms the report.
void Watchdog::heartbeat()
{
   std::thread::id none{};
   const std::thread::id self = std::this_thread::get_id();
   if(!watched_.compare_exchange_strong(none, self) && none != self) return;
   lastBeatMs_ = steadyMs();
   suspended_ = false;
   reported_ = false;
   beating_ = true;
}

void Watchdog::watch(Runtime &runtime)
{
   const uint64_t timeout = runtime.config.hangTimeoutMs;
   const auto step = std::chrono::milliseconds(std::clamp<uint64_t>(timeout / 10, 10, 250));
   std::unique_lock<std::mutex> hold(lock_);
   while(!wake_.wait_for(hold, step, [this] { return stopping_; }))
   {
      if(!beating_ || suspended_ || reported_) continue;
      const int64_t silent = steadyMs() - lastBeatMs_;
      if(silent < int64_t(timeout)) continue;
      reported_ = true;
      const std::string id = newEventId();
      if(runtime.writeReport(id, hangEvent(runtime, id, uint64_t(silent)))) runtime.sender.request();
   }
}

} // namespace crash
