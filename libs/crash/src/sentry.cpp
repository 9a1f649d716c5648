// The library's entry points: options, lifecycle, consent, scope and captured events.
#include "runtime.h"

#include "crashpad/client/crash_report_database.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace crash;

struct sentry_options_s {
   Config config;
};

namespace {

constexpr uint64_t MinHangTimeoutMs = 1000;

std::mutex apiLock;                              // init, close, consent and scope changes
// Never destroyed: a process that ends without sentry_close must not join threads at exit.
std::shared_ptr<Runtime> &current = *new std::shared_ptr<Runtime>;

std::shared_ptr<Runtime> running()
{
   const std::lock_guard<std::mutex> hold(apiLock);
   return current;
}

int readConsent(const std::string &file)
{
   std::string text;
   if(!readWholeFile(file, text)) return ConsentUnknown;
   if(text.starts_with("1")) return ConsentGiven;
   if(text.starts_with("0")) return ConsentRevoked;
   return ConsentUnknown;
}

// Keeps Crashpad's uploads-enabled bit in step with the consent, where its settings exist.
void syncUploadsEnabled(const Runtime &runtime, bool enabled)
{
   const std::string settings = (fs::path(runtime.config.database) / "settings.dat").string();
   std::error_code e;
   if(fs::exists(settings, e)) crashpad::Settings(settings).SetUploadsEnabled(enabled);
}

void setConsent(int consent)
{
   const std::lock_guard<std::mutex> hold(apiLock);
   if(!current) return;
   Runtime &runtime = *current;
   std::error_code e;
   if(consent == ConsentUnknown) fs::remove(runtime.consentFile(), e);
   else if(!writeTmpAndRename(runtime.consentFile(), consent == ConsentGiven ? "1\n" : "0\n")) runtime.log(SENTRY_LEVEL_WARNING, "cannot write the user consent");
   runtime.consent = consent;
   syncUploadsEnabled(runtime, consent == ConsentGiven);
   runtime.sender.request(true);
}

void republishScope(Runtime &runtime) { publishScope(runtime.scopeJson()); }

// A crash-free start forgets the stale temporaries a crash could have left half-written.
void removeTemporaries(const std::string &folder)
{
   std::error_code e;
   for(fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
      if(it->path().extension() == ".tmp") fs::remove(it->path(), e);
}

bool openDatabase(Runtime &runtime)
{
   std::error_code e;
   fs::create_directories(runtime.pendingFolder(), e);
   if(e) return false;
   removeTemporaries(runtime.pendingFolder());
   runtime.consent = readConsent(runtime.consentFile());
   runtime.crashedLastRun = fs::exists(runtime.crashMarker(), e) ? 1 : 0;
   fs::remove(runtime.crashMarker(), e);
   return true;
}

void addScope(Runtime &runtime, Node &event)
{
   const std::lock_guard<std::mutex> hold(runtime.scopeLock);
   if(!event.member("level")) event.set("level", newString("error"));
   if(!runtime.config.release.empty() && !event.member("release")) event.set("release", newString(runtime.config.release));
   if(!runtime.config.environment.empty() && !event.member("environment")) event.set("environment", newString(runtime.config.environment));
   if(!runtime.tags.empty() && !event.member("tags"))
   {
      auto tags = newObject();
      for(const auto &t : runtime.tags) tags->set(t.first, newString(t.second));
      event.set("tags", std::move(tags));
   }
   if(runtime.user && !event.member("user"))
   {
      std::string json;
      appendJson(json, runtime.user.get());
      event.set("user", newRaw(json));
   }
}

int hexDigit(char c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   return -1;
}

bool isEventId(const Node *id)
{
   return id && id->kind == Node::String && id->text.size() == 32
       && std::all_of(id->text.begin(), id->text.end(), [](char c) { return hexDigit(c) >= 0; });
}

sentry_uuid_t uuidOf(const std::string &hex)
{
   sentry_uuid_t id{};
   for(size_t i = 0; i < sizeof id.bytes; i++) id.bytes[i] = char(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
   return id;
}

} // namespace

extern "C" {

sentry_options_t *sentry_options_new(void) { return new sentry_options_s; }

void sentry_options_set_dsn(sentry_options_t *opts, const char *dsn) { opts->config.dsn = dsn ? dsn : ""; }
void sentry_options_set_release(sentry_options_t *opts, const char *release) { opts->config.release = release ? release : ""; }
void sentry_options_set_environment(sentry_options_t *opts, const char *environment) { opts->config.environment = environment ? environment : ""; }
void sentry_options_set_database_path(sentry_options_t *opts, const char *path) { if(path) opts->config.database = path; }
void sentry_options_add_attachment(sentry_options_t *opts, const char *path) { if(path) opts->config.attachments.push_back(path); }
void sentry_options_set_require_user_consent(sentry_options_t *opts, int value) { opts->config.requireConsent = value != 0; }
void sentry_options_set_shutdown_timeout(sentry_options_t *opts, uint64_t timeout_ms) { opts->config.shutdownTimeoutMs = timeout_ms; }
void sentry_options_set_max_breadcrumbs(sentry_options_t *opts, size_t max) { opts->config.maxBreadcrumbs = max; }
void sentry_options_set_debug(sentry_options_t *opts, int debug) { opts->config.debug = debug != 0; }
void sentry_options_set_logger(sentry_options_t *opts, sentry_logger_function_t func, void *userdata)
{
   opts->config.logger = func;
   opts->config.loggerData = userdata;
}
void sentry_options_set_cache_keep(sentry_options_t *opts, int value) { opts->config.cacheKeep = value != 0; }
void sentry_options_set_send_retry(sentry_options_t *opts, int value) { opts->config.sendRetry = value != 0; }
void sentry_options_set_hang_detection(sentry_options_t *opts, int enabled) { opts->config.hangDetection = enabled != 0; }
void sentry_options_set_hang_timeout(sentry_options_t *opts, uint64_t timeout_ms) { opts->config.hangTimeoutMs = std::max(timeout_ms, MinHangTimeoutMs); }

int sentry_init(sentry_options_t *opts)
{
   if(!opts) return 1;
   const std::unique_ptr<sentry_options_s> owned(opts);
   sentry_close();
   auto runtime = std::make_shared<Runtime>();
   runtime->config = owned->config;
   runtime->dsn = parseDsn(runtime->config.dsn);
   if(!runtime->dsn.text.empty() && !runtime->dsn.sendable) runtime->log(SENTRY_LEVEL_WARNING, "DSN is not https with a key: reports stay local");
   if(!openDatabase(*runtime))
   {
      runtime->log(SENTRY_LEVEL_ERROR, "cannot create the database in %s", runtime->config.database.c_str());
      return 1;
   }
   const std::lock_guard<std::mutex> hold(apiLock);
   if(!installCrashHandler(*runtime)) return 1;
   republishScope(*runtime);
   if(runtime->config.hangDetection) runtime->watchdog.start(*runtime);
   runtime->sender.start(runtime);
   runtime->sender.request();
   current = runtime;
   runtime->log(SENTRY_LEVEL_INFO, "started with the database %s", runtime->config.database.c_str());
   return 0;
}

int sentry_close(void)
{
   std::shared_ptr<Runtime> runtime;
   {
      const std::lock_guard<std::mutex> hold(apiLock);
      runtime.swap(current);
      if(!runtime) return 0;
      removeCrashHandler();
   }
   runtime->watchdog.stop();
   return runtime->sender.stop(runtime->config.shutdownTimeoutMs) ? 0 : 1;
}

int sentry_flush(uint64_t timeout_ms)
{
   const std::shared_ptr<Runtime> runtime = running();
   return !runtime || runtime->sender.flush(timeout_ms) ? 0 : 1;
}

int sentry_get_crashed_last_run(void)
{
   const std::shared_ptr<Runtime> runtime = running();
   return runtime ? runtime->crashedLastRun : -1;
}

void sentry_hang_heartbeat(void)
{
   if(const std::shared_ptr<Runtime> runtime = running()) runtime->watchdog.heartbeat();
}

void sentry_hang_suspend(void)
{
   if(const std::shared_ptr<Runtime> runtime = running()) runtime->watchdog.suspend();
}

void sentry_user_consent_reset(void) { setConsent(ConsentUnknown); }
void sentry_user_consent_give(void) { setConsent(ConsentGiven); }
void sentry_user_consent_revoke(void) { setConsent(ConsentRevoked); }

void sentry_set_tag(const char *key, const char *value)
{
   const std::lock_guard<std::mutex> hold(apiLock);
   if(!current || !key) return;
   {
      const std::lock_guard<std::mutex> scope(current->scopeLock);
      auto &tags = current->tags;
      const auto found = std::find_if(tags.begin(), tags.end(), [key](const auto &t) { return t.first == key; });
      if(found != tags.end()) found->second = value ? value : "";
      else tags.emplace_back(key, value ? value : "");
   }
   republishScope(*current);
}

void sentry_set_user(sentry_value_t user)
{
   std::unique_ptr<Node> owned = take(user);
   const std::lock_guard<std::mutex> hold(apiLock);
   if(!current) return;
   {
      const std::lock_guard<std::mutex> scope(current->scopeLock);
      current->user = std::move(owned);
   }
   republishScope(*current);
}

sentry_uuid_t sentry_capture_event(sentry_value_t event)
{
   std::unique_ptr<Node> owned = take(event);
   const std::shared_ptr<Runtime> runtime = running();
   if(!runtime || !owned || owned->kind != Node::Object) return sentry_uuid_t{};
   if(!isEventId(owned->member("event_id"))) owned->set("event_id", newString(newEventId()));
   const std::string eventId = owned->member("event_id")->text;
   addScope(*runtime, *owned);
   std::string json;
   appendJson(json, owned.get());
   if(!runtime->writeReport(eventId, json)) return sentry_uuid_t{};
   runtime->sender.request();
   return uuidOf(eventId);
}

} // extern "C"
