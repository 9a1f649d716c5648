#pragma once
// The process-wide state of an initialised crash reporter, shared by the API calls, the hang
// watchdog and the sender; a sender that outlives sentry_close keeps it alive.
#include "sentry.h"
#include "value.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace crash {

struct Config {
   std::string dsn, release, environment, database = ".sentry-native";
   std::vector<std::string> attachments;
   bool requireConsent = false, debug = false, cacheKeep = false, sendRetry = false, hangDetection = false;
   uint64_t shutdownTimeoutMs = 2000, hangTimeoutMs = 5000;
   size_t maxBreadcrumbs = 100;                  // kept only: nothing adds breadcrumbs
   sentry_logger_function_t logger = nullptr;
   void *loggerData = nullptr;
};

struct Dsn {                                     // "https://<key>@<host>/<project>"
   bool sendable = false;                        // https with a key, a host and a project
   std::string text, key, envelopeUrl;
};
Dsn parseDsn(const std::string &text);

enum Consent : int { ConsentUnknown = -1, ConsentRevoked = 0, ConsentGiven = 1 };

struct Runtime;

class Sender {                                   // one thread that sends the database's reports in order
public:
   void start(const std::shared_ptr<Runtime> &runtime);
   void request(bool retryRefused = false);      // a pass over the database soon; reports refused this run wait for a start or consent change
   bool flush(uint64_t ms);                      // true once no pass is wanted or running
   bool stop(uint64_t ms);                       // true when the thread ended within ms; else it is left behind

   std::mutex lock;
   std::condition_variable changed;
   bool wanted = false, busy = false, stopping = false, ended = false;
   bool retry = false;                           // the next pass sends the refused reports again

private:
   std::thread thread_;
   std::set<std::string> refused_;               // reports the receiver refused in this run; sender thread only
};

class Watchdog {                                 // writes one report per hang of the watched thread
public:
   void start(Runtime &runtime);
   void stop();
   void heartbeat();
   void suspend() { suspended_ = true; }

private:
   void watch(Runtime &runtime);

   std::mutex lock_;
   std::condition_variable wake_;
   bool stopping_ = false;
   std::thread thread_;
   std::atomic<std::thread::id> watched_{};
   std::atomic<int64_t> lastBeatMs_{0};
   std::atomic<bool> beating_{false}, suspended_{false}, reported_{false};
};

struct Runtime {
   Config config;
   Dsn dsn;
   std::atomic<int> consent{ConsentUnknown};
   int crashedLastRun = 0;

   std::mutex scopeLock;                         // guards the scope below
   std::vector<std::pair<std::string, std::string>> tags;
   std::unique_ptr<Node> user;

   Sender sender;
   Watchdog watchdog;

   std::string pendingFolder() const;
   std::string consentFile() const;
   std::string crashMarker() const;
   bool uploadAllowed() const;
   void log(sentry_level_t level, const char *format, ...) const;
   std::string scopeJson();                      // the scope's members, each followed by ','
   bool writeReport(const std::string &eventId, std::string eventJson); // into the database, attachments copied now
};

// Database files.
bool writeTmpAndRename(const std::string &path, const std::string &bytes);
bool readWholeFile(const std::string &path, std::string &out);
std::vector<std::string> pendingReports(const std::string &folder); // oldest first
std::string reportName(const std::string &eventId);                 // time-ordered file name

// The in-process crash handler: it only reads what these calls prepared.
bool installCrashHandler(Runtime &runtime);
void publishScope(const std::string &scopeJson);
void removeCrashHandler();

int64_t steadyMs();
std::string envelopeHeader(const std::string &eventId, const std::string &dsn);

} // namespace crash
