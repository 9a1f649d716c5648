/*
 * Asks the login service's status address whether the realm can be played before signing in.
 * startPreflight hands runPreflight to a background job, which waits for the reply and parses it
 * into a PreflightResult; realmGate turns that result into a sign-in or the unavailable screen. A
 * missing or unreadable reply is logged and does not block the sign-in. lastRealm carries the
 * realm details from the gate to the screen.
 */
#include "shell/realm_preflight.h"

#include "feed/feed.h"
#include "i18n/messages.h"
#include "shell/http_requests.h"
#include "shell/json.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/sign_in.h"
#include "shell/token_exchange.h"
#include "ui/launcher_ui.h"

#include <chrono>

namespace {

constexpr std::chrono::nanoseconds ReplyDeadline{9000000000};
constexpr int                      WaitSliceMs   = 100;
constexpr std::size_t              MessageLimit  = 200; // characters

// Judges by the lead byte alone and does not check the bytes after it; a stray continuation byte
// counts as one.
std::size_t sequenceLength(const unsigned char lead)
{
   if(lead >= 0xF0) return 4;
   if(lead >= 0xE0) return 3;
   if(lead >= 0xC0) return 2;
   return 1;
}

// Drops control characters, line feeds included, so "a\nb" becomes "ab". The limit counts kept
// characters, not bytes: 200 three-byte characters give 600 bytes. A sequence cut off by the end
// of the text is left out.
std::string cleanMessage(const std::string &text)
{
   std::string out;
   std::size_t kept = 0;
   for(std::size_t at = 0; at < text.size() && kept < MessageLimit;)
   {
      const unsigned char lead = static_cast<unsigned char>(text[at]);
      const std::size_t length = sequenceLength(lead);
      if(at + length > text.size()) break;
      if(length > 1 || (lead >= 0x20 && lead != 0x7F))
      {
         out.append(text, at, length);
         kept++;
      }
      at += length;
   }
   return out;
}

std::string modeOf(const std::string &mode)
{
   if(mode == "open" || mode == "staff" || mode == "closed") return mode;
   // A mode this launcher does not know becomes "unknown", which isStaffOrClosed treats like
   // "open"; a missing one stays empty.
   return mode.empty() ? "" : "unknown";
}

void readReply(const std::string &body, PreflightResult &result)
{
   JsonValue document;
   std::string error;
   if(!parseJson(body, document, &error))
   {
      launcherLog("[launcher] /status pre-flight: unparsable reply (" + error + ") - proceeding");
      return;
   }
   result.realm      = readRealmInfo(document);
   // Set for any reply that parses, even one without a usable playable field, so the gate can
   // still take over the realm details.
   result.realmKnown = true;
   const JsonValue &playable = document.member("playable");
   if(playable.type == JsonType::Bool) result.playable = playable.boolean ? 1 : 0;
   else launcherLog(std::string("[launcher] /status pre-flight: no playable field - proceeding"));
}

} // namespace

// realmGate replaces this only when a reply was parsed; otherwise the earlier details stay.
RealmInfo lastRealm;

bool startPreflight()
{
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.signing_in"), "");
   const bool started = preflightJob.start(runPreflight, PreflightResult{}, "the realm pre-flight"); // no thread: as no reply
   // Phase 6 is entered even when no thread could be started.
   LauncherPhase = 6;
   return started;
}

PreflightResult runPreflight(const std::atomic<bool> &cancel) { return runPreflightAt(loginServiceBase() + "/status", cancel); }

PreflightResult runPreflightAt(const std::string &statusUrl, const std::atomic<bool> &cancel)
{
   PreflightResult result;
   TG::Download download;
   download.create(TG::Str(TG::Str8(statusUrl.c_str())), {nullptr, 0}, {nullptr, 0}, 0, -1, false, false, nullptr);
   const auto start = std::chrono::steady_clock::now();
   bool finished;
   // Waits in slices of 100 ms so that a cancel or the 9 s deadline is noticed soon. The wait
   // comes first in the condition, so a download that ends in the last slice still counts.
   while(!(finished = download.wait(WaitSliceMs)) && !cancel.load() && std::chrono::steady_clock::now() - start < ReplyDeadline) {}
   if(!finished)
   {
      download.stop();
      download.wait(); // the worker's fields are read only once it has ended
   }
   logTlsOnce(download, statusUrl);
   // finished is not updated after a stop, so a download that completes while being stopped still
   // counts as no reply. A failed download passes here only so that its HTTP status reaches the
   // log; the body is read for a completed one with status 200.
   const bool replied = finished && (download.state == TG::DWNL_DONE || download.state == TG::DWNL_ERROR);
   const int status = replied ? int(download.status) : 0;
   if(replied && download.state == TG::DWNL_DONE && status == 200 && download.body && download.size > 0)
   {
      readReply(std::string(reinterpret_cast<const char *>(download.body), std::size_t(download.size)), result);
      return result;
   }
   launcherLog("[launcher] /status pre-flight: no usable reply (state=" + std::to_string(int(download.state)) +
               " http=" + std::to_string(status) + ") - proceeding");
   return result;
}

RealmInfo readRealmInfo(const JsonValue &document)
{
   RealmInfo info;
   const JsonValue &realm = document.member("realm");
   if(realm.type != JsonType::Object) return info;
   const JsonValue &mode = realm.member("mode");
   // Each field is taken only if it has the expected type; otherwise its default stays and the
   // others are still read.
   if(mode.type == JsonType::String) info.mode = modeOf(mode.text);
   const JsonValue &message = realm.member("message");
   if(message.type == JsonType::String) info.message = cleanMessage(message.text);
   const JsonValue &opens = realm.member("opens_at");
   if(opens.type == JsonType::Number)
   {
      const std::int64_t ms = opens.asInt64(0);
      // Milliseconds become whole seconds, rounded down: 1999 gives 1. Zero and negative times
      // leave the default.
      if(ms > 0) info.opensAt = ms / 1000;
   }
   return info;
}

bool isStaffOrClosed(const std::string &mode) { return mode == "staff" || mode == "closed"; }

void realmGate(const PreflightResult &result)
{
   // lastRealm must be updated before the checks below, which read its mode, as does
   // showRealmUnavailable.
   if(result.realmKnown) lastRealm = result.realm;
   else realmStatusUnreachable();   // no reply: the gate proceeds, and the pip claims nothing it has not heard
   if(result.playable == 0)
   {
      // With playable false, "staff" and "closed" go on to the sign-in, while "open", "unknown"
      // and an empty mode stop at the unavailable screen.
      if(!isStaffOrClosed(lastRealm.mode))
      {
         showRealmUnavailable();
         return;
      }
      launcherLog("[launcher] /status: realm closed to players (mode=" + lastRealm.mode + ") - signing in anyway, the login decides who is staff");
   }
   if(result.playable == 1) setRealmStatus(1, RealmInfo());
   // Without a remembered token there is nothing to sign in with quietly, so the browser takes
   // over.
   if(rememberedRefreshToken.empty())
   {
      beginBrowserSignIn();
      return;
   }
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.signing_in"), "");
   setStatusText(translateKey("launcher.status.signing_you_in"), false);
   startSignIn(true);
}

// Takes its texts from lastRealm, which the caller must have filled. Phase 3 is one that
// launcherIdle accepts, so an update or repair may start from this screen.
void showRealmUnavailable()
{
   const bool closed = isStaffOrClosed(lastRealm.mode);
   if(closed) setMotd("maintenance", realmStatusText(lastRealm));
   else       setMotd("offline", translateKey("launcher.status.offline"));
   setStatusText(translateKey("launcher.status.try_anyway"), false);
   setRealmStatus(0, lastRealm);
   setPlayButton(PLAY_OFFLINE, translateKey(closed ? "launcher.play.realm_closed" : "launcher.play.servers_offline"), "");
   LauncherPhase = 3;
   if(closed) launcherLog("[launcher] /status: realm closed to players (mode=" + lastRealm.mode + ")");
   else       launcherLog(std::string("[launcher] /status: servers offline"));
}
