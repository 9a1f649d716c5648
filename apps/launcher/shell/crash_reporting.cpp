/*
 * Runs the sentry library for one launcher process. The start writes the consent state where the
 * library reads it, sets the options, starts the library, takes the engine's error hook and starts
 * a thread that polls the consent file. From then on the frame hook sends heartbeats for hang
 * detection, and a fatal engine message becomes one flushed event. Active gates this work and is
 * set last at the start and cleared first at the stop. ConsentLock orders consent changes against
 * the library's close, because the polling thread can outlive the stop.
 */
#include "shell/crash_reporting.h"

#include "shell/crash_log_tail.h"
#include "shell/launcher_log.h"
#include "shell/log_writer.h"
#include "shell/platform_helpers.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Graphics/Display/Display.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include "sentry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// The service address of release builds; empty keeps every report in the local database.
constexpr char BuiltInDsn[] = "";
constexpr int DefaultHangTimeoutMs = 15000, DefaultTestFrame = 120, HangTestExtraMs = 5000;
constexpr std::size_t ExitValueBytes = 200;
// A consent change made outside this process is noticed after about two seconds.
constexpr auto WatchInterval = std::chrono::seconds(2);

// State shared with the polling thread: mutex guards stop, while done is atomic so that
// StopWatcher can poll it without the lock.
struct ConsentWatcher {
   std::thread             thread;
   std::mutex              mutex;
   std::condition_variable wake;
   bool                    stop = false;
   std::atomic<bool>       done{false};
};

std::atomic<bool> Active{false};
// The state last handed to the library; the watcher compares the file with it and acts on a
// difference.
std::atomic<int>  Consent{NotAsked};
std::string       Component;
int               HangTimeoutMs = DefaultHangTimeoutMs;
bool              GpuTagged = false;
// The hook found at the start; it still gets each message after the report and is put back at the
// stop.
void            (*PreviousErrorHook)(TG::CChar *text) = nullptr;

std::string       PendingTest;                   // main thread only
int               TargetFrame = DefaultTestFrame;
std::atomic<int>  TestFrames{0};

ConsentWatcher   *Watcher = nullptr;             // one per process; left to run out when it does not stop
bool              WatcherStarted = false;
std::mutex        ConsentLock;                   // every consent change and the library's close
bool              ConsentClosing = false;

// Both callers hold ConsentLock, so the library's consent and the Consent variable change
// together.
void ApplyConsent(ConsentState state)
{
   if(state == Send) sentry_user_consent_give();
   else if(state == Off) sentry_user_consent_revoke();
   else sentry_user_consent_reset();
   Consent = state;
}

// The watcher's reading: a missing file is NotAsked, an unreadable or empty one says nothing yet.
bool ReadConsentNow(ConsentState &state)
{
   const std::string file = crashBaseFolder() + "/crash-reports.txt";
   std::error_code e;
   if(!std::filesystem::exists(file, e))
   {
      state = NotAsked;
      return true;
   }
   const std::string text = readSmallFile(file);
   // False leaves the consent in force as it is, so a failed read does not count as a withdrawn
   // answer.
   if(text.empty()) return false;
   state = parseConsent(text);
   return true;
}

void WatchConsent(ConsentWatcher *w)
{
   std::unique_lock hold(w->mutex);
   for(;;)
   {
      // The predicate is tested before sleeping, so a stop set while the lock was released below
      // ends the loop at once.
      if(w->wake.wait_for(hold, WatchInterval, [w] { return w->stop; })) break;
      // The file is read and ConsentLock taken without this mutex, so StopWatcher can set stop
      // without waiting for the disk or the library.
      hold.unlock();
      ConsentState state = NotAsked;
      if(ReadConsentNow(state))
      {
         const std::lock_guard consent(ConsentLock);
         // Tested under ConsentLock: once the close has begun, a late reading no longer reaches
         // the library.
         if(!ConsentClosing && Active && state != Consent.load())
         {
            ApplyConsent(state);
            launcherLog("[crash] crash reports changed elsewhere: now " + consentName(state));
         }
      }
      hold.lock();
   }
   // Set while hold is still locked; the join in StopWatcher lets that unlock finish before the
   // object is deleted.
   w->done = true;
}

void StopWatcher()
{
   if(!Watcher) return;
   {
      const std::lock_guard hold(Watcher->mutex);
      Watcher->stop = true;
   }
   Watcher->wake.notify_all();
   // Waits 100 times 10 ms, about a second, so that a thread stuck in a file read cannot hold up
   // the close for longer.
   for(int i = 0; i < 100 && !Watcher->done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
   if(Watcher->done)
   {
      Watcher->thread.join();
      // Deleted only after the join. A detached thread still uses the object, so in that case it
      // is left allocated.
      delete Watcher;
   }
   else Watcher->thread.detach();
   Watcher = nullptr;
}

void SentryLogger(sentry_level_t level, const char *message, va_list args, void *)
{
   std::fprintf(stderr, "[crash] sentry %d: ", int(level));
   std::vfprintf(stderr, message, args);
   std::fprintf(stderr, "\n");
}

std::string ChooseRelease(const CrashReporterOptions &options)
{
   if(!options.release.empty()) return options.release;
   const std::string client = getEnvUtf8("VNH_CLIENT_VERSION");
   return "vnh@" + (client.empty() ? std::string("dev") : client);
}

// An explicit name wins. Otherwise "production" needs both an installed game and no
// VNH_SENTRY_DSN; an installed game with that variable set reports as "development".
std::string ChooseEnvironment(const CrashReporterOptions &options)
{
   const std::string given = getEnvUtf8("VNH_SENTRY_ENVIRONMENT");
   if(!given.empty()) return given;
   return options.gameInstalled && getEnvUtf8("VNH_SENTRY_DSN").empty() ? "production" : "development";
}

// The library reads user-consent and Crashpad's settings at its start, so both are set first.
ConsentState PrepareConsent(const std::string &database)
{
   const ConsentState state = readConsentFile();
   std::error_code e;
   std::filesystem::create_directories(database, e);
   const std::string file = database + "/user-consent";
   // No file stands for no answer, so one left by an earlier run is removed; Send is stored as 1
   // and Off as 0.
   if(state == NotAsked) removeFileUtf8(file);
   else writeTmpAndRename(file, state == Send ? "1\n" : "0\n");
   // NotAsked pauses uploads just as Off does.
   if(state != Send && !pauseCrashpadUploads(database)) launcherLog(std::string("[crash] could not pause Crashpad uploads before start"));
   return state;
}

void ArmCrashTest()
{
   PendingTest = getEnvUtf8("VNH_CRASH_TEST");
   TargetFrame = DefaultTestFrame;
   if(PendingTest.empty() || !envIsSet("VNH_CRASH_TEST_FRAME")) return;
   const long frame = std::strtol(TG::Platform::GetEnv("VNH_CRASH_TEST_FRAME"), nullptr, 10);
   // Text without a number reads as 0, and so like 0, 1 or a negative value it means the first
   // frame; the upper bound keeps the value within an int.
   TargetFrame = frame < 2 ? 1 : int(std::min<long>(frame, 1L << 30));
}

// The address comes from a volatile so that the compiler keeps a plain store to 0.
__attribute__((no_sanitize("null"))) void WriteToAddressZero()
{
   volatile std::uintptr_t zero = 0;
   *reinterpret_cast<volatile int *>(std::uintptr_t(zero)) = 0;
}

void FireCrashTest(const std::string &test)
{
   launcherLog("[crash] VNH_CRASH_TEST=" + test + " firing now");
   logWriterFlush(1000); // the tail, and with it the report, holds the line before the crash
   if(test == "segv") WriteToAddressZero();
   else if(test == "abort") std::abort();
   else if(test == "exit") TG::FatalExit(TG::Str(CrashTestExitMessage));
   else if(test == "hang")
   {
      // The main thread sends no heartbeat while it sleeps here. With the default timeout that is
      // 15000 + 5000 = 20000 ms, five seconds past the point where a hang is due.
      std::this_thread::sleep_for(std::chrono::milliseconds(HangTimeoutMs + HangTestExtraMs));
      launcherLog(std::string("[crash] VNH_CRASH_TEST=hang: main thread resumed"));
   }
   else launcherLog("[crash] unknown VNH_CRASH_TEST '" + test + "' (segv|abort|exit|hang)");
}

void TagGpuOnce()
{
   // Runs every frame until the display device exists, then sets the tags once.
   if(GpuTagged || !TG::D.created()) return;
   GpuTagged = true;
   const TG::Str8 &name = TG::D.deviceName();
   sentry_set_tag("gpu", name.length() > 0 && name.data() ? name.data() : "unknown");
   sentry_set_tag("gpu.api", TG::D.apiName());
}

std::string Utf8Of(const char16_t *text)
{
   const TG::Str8 utf8 = TG::ToUTF8(TG::Str(text));
   // An empty result may have null data, from which a std::string must not be built.
   return utf8.data() ? std::string(utf8.data(), std::size_t(utf8.length())) : std::string();
}

} // namespace

void initCrashReporter(const CrashReporterOptions &options)
{
   // A second start while active changes nothing.
   if(Active) return;
   const char *const switchValue = TG::Platform::GetEnv("VNH_CRASH_REPORTER");
   // Exactly "0" turns the reporter off; an unset variable or another value leaves it on.
   if(switchValue && std::string(switchValue) == "0")
   {
      launcherLog(std::string("[crash] reporter disabled by VNH_CRASH_REPORTER=0"));
      return;
   }
   Component = options.component ? options.component : "client";
   const std::string folder = crashBaseFolder() + "/crashes/" + Component;
   std::error_code e;
   std::filesystem::create_directories(folder, e);
   if(e)
   {
      launcherLog("[crash] cannot create " + folder + ": " + e.message() + " -- reporter off");
      return;
   }
   // The tail comes before the options because its path is attached to them; an empty path means
   // reports go without it.
   const std::string tail = setupLogTail(folder, Component);

   sentry_options_t *const sentry = sentry_options_new();
   const std::string dsnSwitch = getEnvUtf8("VNH_SENTRY_DSN");
   const std::string dsn = dsnSwitch.empty() ? BuiltInDsn : dsnSwitch;
   if(!dsn.empty()) sentry_options_set_dsn(sentry, dsn.c_str());
   const std::string release = ChooseRelease(options), environment = ChooseEnvironment(options);
   sentry_options_set_release(sentry, release.c_str());
   sentry_options_set_environment(sentry, environment.c_str());
   const std::string database = folder + "/sentry";
   sentry_options_set_database_path(sentry, database.c_str());
   if(!tail.empty()) sentry_options_add_attachment(sentry, tail.c_str());
   // The library sends nothing until consent is given, which ApplyConsent does after the start.
   sentry_options_set_require_user_consent(sentry, 1);
   sentry_options_set_cache_keep(sentry, 1);
   sentry_options_set_send_retry(sentry, 1);
   sentry_options_set_shutdown_timeout(sentry, 2000);
   sentry_options_set_max_breadcrumbs(sentry, 100);
   HangTimeoutMs = options.hangTimeoutMs > 0 ? options.hangTimeoutMs : DefaultHangTimeoutMs;
   sentry_options_set_hang_detection(sentry, 1);
   sentry_options_set_hang_timeout(sentry, std::uint64_t(HangTimeoutMs));
   if(getEnvUtf8("VNH_CRASH_LOG") == "1")
   {
      sentry_options_set_debug(sentry, 1);
      sentry_options_set_logger(sentry, SentryLogger, nullptr);
   }

   // Must stay before sentry_init, which reads the files written here.
   const ConsentState consent = PrepareConsent(database);
   // sentry_init takes ownership of the options even when it fails, so they are not freed here.
   if(const int result = sentry_init(sentry))
   {
      launcherLog("[crash] sentry_init failed (" + std::to_string(result) + ") -- is crashpad_handler beside the exe? Reporter off");
      return;
   }
   {
      const std::lock_guard hold(ConsentLock);
      // Cleared again because an earlier stop in this process may have set it.
      ConsentClosing = false;
      ApplyConsent(consent);
   }
   sentry_set_tag("app", Component.c_str());
   sentry_set_tag("wire", "70");
   const sentry_value_t user = sentry_value_new_object();
   sentry_value_set_by_key(user, "id", sentry_value_new_string(installId(folder).c_str()));
   sentry_set_user(user);

   PreviousErrorHook = TG::App.errorHook;
   TG::App.errorHook = reportEngineExit;
   // Set once the library, the consent and the saved hook are ready, and before the watcher
   // starts, since the watcher ignores changes while it is false.
   Active = true;
   // The flag is never cleared, so a process starts this thread at most once.
   if(!WatcherStarted)
   {
      WatcherStarted = true;
      Watcher = new ConsentWatcher;
      Watcher->thread = std::thread(WatchConsent, Watcher);
   }
   ArmCrashTest();
   launcherLog("[crash] reporter active: app=" + Component + " release=" + release + " env=" + environment
               + " upload=" + (dsn.empty() ? "none (no DSN, dumps stay local)" : "sentry") + " consent=" + consentName(consent)
               + " hang=" + std::to_string(HangTimeoutMs / 1000) + "s db=" + folder);
   // The call can also answer "no crash" or "unknown"; 1 alone means a crash.
   if(sentry_get_crashed_last_run() == 1)
      launcherLog("[crash] the previous " + Component + " run crashed; its report is "
                  + (consent == Send ? "being sent" : "held until crash reports are allowed"));
}

void stopCrashReporter()
{
   // The exchange lets one caller do the close. From here on the frame hook does nothing and
   // engine messages go straight to the previous hook.
   if(Active.exchange(false))
   {
      StopWatcher();
      // Put back only while ours is still installed, so that a hook set later is not overwritten.
      if(TG::App.errorHook == reportEngineExit) TG::App.errorHook = PreviousErrorHook;
      const std::lock_guard hold(ConsentLock);
      // A watcher that was detached sees this under the same lock and makes no consent call during
      // or after the close.
      ConsentClosing = true;
      sentry_close();
   }
   // Outside the block because the tail is opened before sentry_init and may be open although the
   // reporter never became active.
   closeLogTail();
}

void crashFrameHook()
{
   if(!Active) return;
   sentry_hang_heartbeat();
   TagGpuOnce();
   // Frames are counted only while a test is pending. With a target of 120, calls 1 to 119 return
   // here and the 120th fires.
   if(PendingTest.empty() || ++TestFrames < TargetFrame) return;
   const std::string test = PendingTest;
   // Cleared before firing, because the hang test returns and must not run again on the next
   // frame.
   PendingTest.clear();
   FireCrashTest(test);
}

bool crashHangWatched() { return Active; }
bool crashTestPending() { return !PendingTest.empty(); }

void suspendHangDetection()
{
   if(Active) sentry_hang_suspend();
}

// The first line of the message, up to 200 bytes, becomes the exception's value; the whole text
// goes into the event's extra data.
void reportEngineExit(const char16_t *message)
{
   if(!Active)
   {
      if(PreviousErrorHook) PreviousErrorHook(message);
      return;
   }
   const std::string text = message ? Utf8Of(message) : "(no message)";
   std::string first = text.substr(0, text.find('\n'));
   if(first.size() > ExitValueBytes) first.resize(ExitValueBytes);

   const sentry_value_t event = sentry_value_new_event();
   sentry_value_set_by_key(event, "level", sentry_value_new_string("fatal"));
   const sentry_value_t exception = sentry_value_new_exception("EngineExit", first.c_str());
   const sentry_value_t mechanism = sentry_value_new_object();
   sentry_value_set_by_key(mechanism, "type", sentry_value_new_string("engine_exit"));
   sentry_value_set_by_key(mechanism, "handled", sentry_value_new_bool(0));
   sentry_value_set_by_key(exception, "mechanism", mechanism);
   // A null list makes the library record the current stack itself.
   sentry_value_set_stacktrace(exception, nullptr, 0);
   sentry_event_add_exception(event, exception);
   const sentry_value_t extra = sentry_value_new_object();
   sentry_value_set_by_key(extra, "exit_message", sentry_value_new_string(text.c_str()));
   sentry_value_set_by_key(event, "extra", extra);
   // Takes ownership of the event and the values placed in it, so nothing is released here.
   sentry_capture_event(event);
   // Waits up to three seconds for the event to go out before the previous hook gets control.
   sentry_flush(3000);
   if(PreviousErrorHook) PreviousErrorHook(message);
}
