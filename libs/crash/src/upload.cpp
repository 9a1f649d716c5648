#include "runtime.h"

#include "Net/Download.h"

#include <chrono>
#include <cstring>
#include <filesystem>

namespace crash {

namespace {

constexpr int64_t SendTimeoutMs = 30000;        // a receiver that never answers keeps the report for later
constexpr int PollMs = 10;

TG::Str8 bytesOf(const std::string &s)
{
   TG::Str8 out;
   out.reserve(int(s.size()));
   std::memcpy(out._d, s.data(), s.size());
   out._length = int(s.size());
   out._d[out._length] = 0;
   return out;
}

// Download builds url-encoded and multipart bodies only, and the envelope endpoint takes the
// envelope itself as the body: the head it builds for a GET becomes that POST before its held
// worker starts.
bool startEnvelopePost(TG::Download &d, const Dsn &dsn, const std::string &envelope)
{
   const std::string auth = "Sentry sentry_version=7, sentry_client=vnh-crash/1.0, sentry_key=" + dsn.key;
   const TG::DownloadParam headers[] = {
      {TG::Str("X-Sentry-Auth"), TG::Str(auth.c_str()), TG::DPT_HEADER},
      {TG::Str("Content-Type"), TG::Str("application/x-sentry-envelope"), TG::DPT_HEADER},
   };
   d.create(TG::Str(dsn.envelopeUrl.c_str()), {headers, 2}, {nullptr, 0}, 0, -1, true, false);
   const std::string head(d.request.data() ? d.request.data() : "", size_t(d.request.length()));
   if(d.state == TG::DWNL_ERROR || !head.starts_with("GET ") || !head.ends_with("\r\n\r\n")) return false;
   const std::string request = "POST" + head.substr(3, head.size() - 5) + "Content-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
   d.request = bytesOf(request);
   d.worker.resume();
   return true;
}

enum SendResult { Accepted, Refused, Interrupted };

SendResult send(Runtime &runtime, const std::string &envelope)
{
   TG::Download d;
   if(!startEnvelopePost(d, runtime.dsn, envelope)) return Refused;
   const int64_t deadline = steadyMs() + SendTimeoutMs;
   while(!d.wait(PollMs))
   {
      bool stopping;
      {
         const std::lock_guard<std::mutex> hold(runtime.sender.lock);
         stopping = runtime.sender.stopping;
      }
      if(stopping || steadyMs() > deadline) { d.stop(); d.del(); return stopping ? Interrupted : Refused; }
   }
   const SendResult result = d.state == TG::DWNL_DONE ? Accepted : Refused;
   runtime.log(result == Accepted ? SENTRY_LEVEL_INFO : SENTRY_LEVEL_WARNING, "send: state %d status %d", int(d.state), int(d.status));
   d.del();
   return result;
}

// One pass: every report in age order while uploads are allowed; a refusal ends the pass so
// that the rest waits for the next start or consent change. A report refused in this run is not
// sent again by a later pass of the same run (a new capture), only after a consent change.
void sendPass(Runtime &runtime, std::set<std::string> &refused)
{
   std::error_code e;
   for(const std::string &report : pendingReports(runtime.pendingFolder()))
   {
      if(refused.count(report)) return;
      if(!runtime.uploadAllowed())
      {
         if(!runtime.config.cacheKeep) std::filesystem::remove(report, e);
         continue;
      }
      std::string envelope;
      if(!readWholeFile(report, envelope)) continue;
      const SendResult result = send(runtime, envelope);
      if(result == Interrupted) return;
      if(result == Accepted || !runtime.config.sendRetry) std::filesystem::remove(report, e);
      if(result == Refused && runtime.config.sendRetry) { refused.insert(report); return; }
   }
}

} // namespace

void Sender::start(const std::shared_ptr<Runtime> &runtime)
{
   thread_ = std::thread([this, runtime] {
      std::unique_lock<std::mutex> hold(lock);
      for(;;)
      {
         changed.wait(hold, [this] { return wanted || stopping; });
         if(stopping) break;
         wanted = false;
         if(retry) refused_.clear();
         retry = false;
         busy = true;
         hold.unlock();
         sendPass(*runtime, refused_);
         hold.lock();
         busy = false;
         changed.notify_all();
      }
      ended = true;
      changed.notify_all();
   });
}

void Sender::request(const bool retryRefused)
{
   {
      const std::lock_guard<std::mutex> hold(lock);
      wanted = true;
      retry = retry || retryRefused;
   }
   changed.notify_all();
}

bool Sender::flush(uint64_t ms)
{
   std::unique_lock<std::mutex> hold(lock);
   return changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return (!wanted && !busy) || ended; });
}

bool Sender::stop(uint64_t ms)
{
   if(!thread_.joinable()) return true;
   bool done;
   {
      std::unique_lock<std::mutex> hold(lock);
      stopping = true;
      changed.notify_all();
      done = changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return ended; });
   }
   if(done) thread_.join();
   else thread_.detach();
   return done;
}

} // namespace crash
