#include "runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace crash {

namespace fs = std::filesystem;

namespace {

constexpr const char *ReportSuffix = ".envelope";

std::string attachmentItem(const std::string &path)
{
   std::string bytes;
   if(!readWholeFile(path, bytes)) return "";
   std::string item = "{\"type\":\"attachment\",\"length\":" + std::to_string(bytes.size()) + ",\"filename\":";
   appendJsonString(item, fs::path(path).filename().string());
   item += "}\n";
   item += bytes;
   return item + "\n";
}

} // namespace

int64_t steadyMs()
{
   return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Dsn parseDsn(const std::string &text)
{
   Dsn dsn;
   dsn.text = text;
   const std::string scheme = "https://";
   if(text.compare(0, scheme.size(), scheme) != 0) return dsn;
   const size_t at = text.find('@', scheme.size());
   const size_t slash = text.find('/', scheme.size());
   if(at == std::string::npos || slash == std::string::npos || at > slash) return dsn;
   const std::string userInfo = text.substr(scheme.size(), at - scheme.size()); // "<key>[:<secret>]"
   const std::string key = userInfo.substr(0, userInfo.find(':'));
   const std::string host = text.substr(at + 1, slash - at - 1);
   std::string path = text.substr(slash);                          // "/[prefix/]project"
   while(path.size() > 1 && path.back() == '/') path.pop_back();
   const size_t last = path.rfind('/');
   const std::string prefix = path.substr(0, last), project = path.substr(last + 1);
   if(key.empty() || host.empty() || project.empty()) return dsn;
   dsn.key = key;
   dsn.envelopeUrl = scheme + host + prefix + "/api/" + project + "/envelope/";
   dsn.sendable = true;
   return dsn;
}

bool writeTmpAndRename(const std::string &path, const std::string &bytes)
{
   const std::string tmp = path + ".tmp";
   FILE *const f = std::fopen(tmp.c_str(), "wb");
   if(!f) return false;
   const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
   const bool closed = std::fclose(f) == 0;
   std::error_code e;
   if(written && closed) fs::rename(tmp, path, e);
   if(written && closed && !e) return true;
   fs::remove(tmp, e);
   return false;
}

bool readWholeFile(const std::string &path, std::string &out)
{
   std::ifstream in(path, std::ios::binary);
   if(!in) return false;
   out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   return !in.bad();
}

std::vector<std::string> pendingReports(const std::string &folder)
{
   std::vector<std::string> reports;
   std::error_code e;
   for(fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
   {
      const std::string name = it->path().filename().string();
      if(name.size() > std::string(ReportSuffix).size() && name.ends_with(ReportSuffix)) reports.push_back(it->path().string());
   }
   std::sort(reports.begin(), reports.end());
   return reports;
}

std::string reportName(const std::string &eventId)
{
   const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   char stamp[32];
   std::snprintf(stamp, sizeof stamp, "%016lld-", static_cast<long long>(ms));
   return stamp + eventId + ReportSuffix;
}

std::string envelopeHeader(const std::string &eventId, const std::string &dsn)
{
   std::string header = "{\"event_id\":";
   appendJsonString(header, eventId);
   if(!dsn.empty())
   {
      header += ",\"dsn\":";
      appendJsonString(header, dsn);
   }
   return header + "}\n";
}

std::string Runtime::pendingFolder() const { return (fs::path(config.database) / "pending").string(); }
std::string Runtime::consentFile() const { return (fs::path(config.database) / "user-consent").string(); }
std::string Runtime::crashMarker() const { return (fs::path(config.database) / "last_crash").string(); }

bool Runtime::uploadAllowed() const
{
   const int c = consent.load();
   return dsn.sendable && (config.requireConsent ? c == ConsentGiven : c != ConsentRevoked);
}

void Runtime::log(sentry_level_t level, const char *format, ...) const
{
   if(!config.debug) return;
   va_list args;
   va_start(args, format);
   if(config.logger) config.logger(level, format, args, config.loggerData);
   else
   {
      std::fprintf(stderr, "[sentry] ");
      std::vfprintf(stderr, format, args);
      std::fprintf(stderr, "\n");
   }
   va_end(args);
}

std::string Runtime::scopeJson()
{
   const std::lock_guard<std::mutex> hold(scopeLock);
   std::string out;
   const auto member = [&out](const char *key, const std::string &value) {
      appendJsonString(out, key);
      out += ':';
      appendJsonString(out, value);
      out += ',';
   };
   if(!config.release.empty()) member("release", config.release);
   if(!config.environment.empty()) member("environment", config.environment);
   if(!tags.empty())
   {
      out += "\"tags\":{";
      for(size_t i = 0; i < tags.size(); i++)
      {
         if(i) out += ',';
         appendJsonString(out, tags[i].first);
         out += ':';
         appendJsonString(out, tags[i].second);
      }
      out += "},";
   }
   if(user)
   {
      out += "\"user\":";
      appendJson(out, user.get());
      out += ',';
   }
   return out;
}

bool Runtime::writeReport(const std::string &eventId, std::string eventJson)
{
   std::string envelope = envelopeHeader(eventId, dsn.text);
   envelope += "{\"type\":\"event\",\"length\":" + std::to_string(eventJson.size()) + "}\n";
   envelope += eventJson;
   envelope += '\n';
   for(const std::string &path : config.attachments) envelope += attachmentItem(path);
   const std::string path = (fs::path(pendingFolder()) / reportName(eventId)).string();
   const bool written = writeTmpAndRename(path, envelope);
   log(written ? SENTRY_LEVEL_INFO : SENTRY_LEVEL_WARNING, written ? "report %s written" : "report %s could not be written", eventId.c_str());
   return written;
}

} // namespace crash
