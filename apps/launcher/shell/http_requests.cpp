/*
 * Sends blocking form posts over the engine's Download and holds the text helpers for them.
 * postForm waits in short slices so that it can notice a cancel or the deadline, ends the worker,
 * and only then reads its results. Each request also passes through logTlsOnce, which shares one
 * locked set of hosts across threads.
 */
#include "shell/http_requests.h"

#include "shell/launcher_log.h"

#include <chrono>
#include <mutex>
#include <set>

namespace {

constexpr std::chrono::nanoseconds ReplyDeadline{10000000000};
constexpr int                      WaitSliceMs = 100;

std::string toStd(const TG::Str8 &text) { return std::string(text.data() ? text.data() : "", size_t(text.length())); }

// The engine text of bytes: one unit per byte, NUL included.
TG::Str bytesAsUnits(const std::string &bytes)
{
   TG::Str units;
   units.reserve(TG::Int(bytes.size()));
   // Going through unsigned char keeps byte 0xE9 as unit 0x00E9; a signed char would be
   // sign-extended to 0xFFE9.
   for(const char c : bytes) units += TG::Char(static_cast<unsigned char>(c));
   return units;
}

// Guards the host set below, which is reached from whichever thread posts.
std::mutex &tlsLoggedMutex()
{
   static std::mutex mutex;
   return mutex;
}

std::set<std::string> &tlsLoggedHosts()
{
   static std::set<std::string> hosts;
   return hosts;
}

// A null cancel means that only the deadline can end the wait.
bool givenUp(const std::atomic<bool> *cancel, const std::chrono::steady_clock::time_point start)
{
   if(cancel && cancel->load()) return true;
   return std::chrono::steady_clock::now() - start >= ReplyDeadline;
}

} // namespace

TG::DownloadParam formField(const std::string &name, const std::string &value)
{
   TG::DownloadParam field;
   field.name  = bytesAsUnits(name);
   field.value = bytesAsUnits(value);
   field.type  = TG::DPT_BYTES;
   return field;
}

bool postForm(const TG::Str8 &url, const TG::CMemPtr<TG::DownloadParam> fields, std::string &body,
              int *const httpCode, const std::atomic<bool> *const cancel)
{
   TG::Download download;
   download.create(TG::Str(url), fields, {nullptr, 0}, 0, -1, false, false, nullptr);
   const auto start = std::chrono::steady_clock::now();
   bool finished;
   // The wait is tested first, so a transfer that has finished counts even if cancel was set
   // meanwhile.
   while(!(finished = download.wait(WaitSliceMs)) && !givenUp(cancel, start)) {}
   // Decided before the stop below, so a transfer ended by a cancel or the deadline counts as no
   // reply.
   const bool replied = finished && (download.state == TG::DWNL_DONE || download.state == TG::DWNL_ERROR);
   // The worker's fields are read only once it has ended; the destructor would wait for it anyway.
   if(!finished)
   {
      download.stop();
      download.wait();
   }

   const std::string address = toStd(url);
   logTlsOnce(download, address);
   // An error reply such as 404 keeps its status; without a reply it is 0.
   const int status = replied ? int(download.status) : 0;
   if(httpCode) *httpCode = status;
   if(replied && download.state == TG::DWNL_DONE)
   {
      // An empty reply leaves body as the caller passed it.
      if(download.body && download.size > 0) body.assign(reinterpret_cast<const char *>(download.body), size_t(download.size));
      return true;
   }
   if(status) launcherLog("[launcher] POST " + address + " -> HTTP " + std::to_string(status));
   else       launcherLog("[launcher] POST " + address + " -> no reply (unreachable / TLS / timeout)");
   download.stop();
   return false;
}

void logTlsOnce(const TG::Download &download, const std::string &url)
{
   // Without a TLS version there is nothing to log, and the host is not marked as logged.
   if(!download.tls_version) return;
   const std::string host = urlHost(url);
   if(host.empty()) return;
   {
      const std::lock_guard lock(tlsLoggedMutex());
      // insert reports whether the host was new; the lock is released before the line is written.
      if(!tlsLoggedHosts().insert(host).second) return;
   }
   std::string line = "[tls] " + host + " " + download.tls_version + " " + (download.tls_cipher ? download.tls_cipher : "?");
   if(download.certificateNotVerified()) line += " CERTIFICATE NOT VERIFIED";
   launcherLog(line);
}

std::string urlHost(const std::string &url)
{
   // The scheme is compared case-sensitively, and its 8 characters are skipped: a remainder of
   // "host:8443/a?b" gives "host:8443".
   if(url.size() < 8 || url.compare(0, 8, "https://") != 0) return "";
   const size_t stop = url.find_first_of("/?#", 8);
   return url.substr(8, stop == std::string::npos ? std::string::npos : stop - 8);
}

std::string percentEncode(const std::string &text)
{
   static const char Hex[] = "0123456789ABCDEF";
   std::string out;
   out.reserve(text.size());
   for(const char ch : text)
   {
      // Unsigned, so that bytes from 0x80 up give a valid index into Hex.
      const unsigned char c = static_cast<unsigned char>(ch);
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '_' || c == '~';
      if(unreserved) out += char(c);
      else
      {
         out += '%';
         // High half first: a space, 0x20, becomes "%20".
         out += Hex[c >> 4];
         out += Hex[c & 15];
      }
   }
   return out;
}
