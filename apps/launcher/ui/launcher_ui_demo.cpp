// The demonstration mode: fixed, reproducible looks of the window without a network, for
// screenshots and automated runs, and the click automation that clicks, hovers and swaps the
// splash on chosen frames whether or not the demonstration is on.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_panels.h"

#include "feed/feed_document.h"
#include "i18n/messages.h"
#include "patcher/launcher_patching.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"
#include "shell/realm_preflight.h"

#include "Platform/Platform.h"

#include <RmlUi/Core.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double DemoTotalBytes = 4187593113.6;   // 3.9 GiB
// These counts stay fixed whatever fraction is shown: at 0.42 the byte figure follows the value,
// but the status line still names 1234 of 5678 files.
constexpr int    DemoFilesDone  = 1234;
constexpr int    DemoFilesTotal = 5678;

// Click k, counted from zero, falls due at firstFrame + k * step: with the defaults, frames 20,
// 28, 36 and so on. The frame number counts demoClickStep calls that found a document, not engine
// frames.
struct ClickAutomation {
   int                      frame      = -1;      // -1: the variables have not been read
   std::vector<std::string> clicks;
   int                      firstFrame = 20;
   int                      step       = 8;
};

ClickAutomation &automation()
{
   static ClickAutomation state;
   return state;
}

// The leading real of a value: blanks, a sign, digits with a fraction and an exponent; 0 when
// there is none. Only decimal forms count ("inf", "nan" and hexadecimal give 0).
double leadingReal(const char *value)
{
   if(!value) return 0;
   const char *c = value;
   while(*c == ' ' || *c == '\t') ++c;
   std::string number;
   if(*c == '+' || *c == '-') number += *c++;
   const auto digits = [&] { while(*c >= '0' && *c <= '9') number += *c++; };
   digits();
   // A point needs no digits on either side here: "5." and ".5" both pass, and a lone "." is
   // turned away by the digit test below.
   if(*c == '.') { number += *c++; digits(); }
   if((*c == 'e' || *c == 'E') && number.find_first_of("0123456789") != std::string::npos)
   {
      std::string exponent(1, *c++);
      if(*c == '+' || *c == '-') exponent += *c++;
      // The exponent is held apart until a digit proves it real, so "2e" and "2e+" read as 2.
      if(*c >= '0' && *c <= '9') { number += exponent; digits(); }
   }
   if(number.find_first_of("0123456789") == std::string::npos) return 0;
   const double real = std::strtod(number.c_str(), nullptr);
   // A value too large for a double, such as 1e999, comes back infinite and counts as 0.
   return std::isfinite(real) ? real : 0;
}

// Trailing text is ignored, so "12px" gives 12; null or text without a leading number gives 0.
// Values beyond int's range stop at its nearest limit instead of wrapping.
int leadingInt(const char *value)
{
   if(!value) return 0;
   const long number = std::strtol(value, nullptr, 10);
   return static_cast<int>(std::clamp<long>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Cuts the origin down to what stands between "://" and the next slash; a port stays part of the
// result. The scheme has to go first, or the search for a slash would stop inside "://".
std::string patchHost()
{
   std::string host = patchOrigin();
   if(const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
   if(const std::size_t path = host.find('/'); path != std::string::npos) host.erase(path);
   return host;
}

std::int64_t wallSeconds()
{
   return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The percentage comes from the value as written: 0.42 reads 42 %, where the float's 0.4199999
// would truncate to 41.
void showDownloadingLook(const double value)
{
   const float fraction = static_cast<float>(value);
   const std::string total = formatBytes(DemoTotalBytes);
   const std::string done = formatBytes(fraction * DemoTotalBytes);
   // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29 and would
   // floor to 28. The clamp keeps a huge input within what the integer conversion below can hold.
   const double percent = std::clamp(std::floor(value * 100.0 + 1e-7), -1e9, 1e9);
   const std::string label = translateMessage(I18nMessage("launcher.play.updating_pct").argNumber("percent", static_cast<std::int64_t>(percent)));
   setPlayButton(PLAY_BUSY, label, done + " / " + total + " \u00b7 12.4 MB/s");
   const std::string status = translateMessage(
      I18nMessage("launcher.status.downloading").argNumber("done", DemoFilesDone).argNumber("count", DemoFilesTotal));
   setProgress(fraction, status.c_str());
}

} // namespace

// Splits at commas, drops every space and skips empty entries: "gear, ,btn-play" gives gear and
// btn-play. Null gives an empty list.
std::vector<std::string> demoIdList(const char *value)
{
   std::vector<std::string> ids;
   if(!value) return ids;
   std::string id;
   for(const char *c = value;; ++c)
   {
      // The terminator counts as a separator too, so the last id is stored before the loop ends.
      if(*c == ',' || *c == '\0')
      {
         if(!id.empty()) ids.push_back(id);
         id.clear();
         if(*c == '\0') break;
      }
      else if(*c != ' ') id += *c;
   }
   return ids;
}

FeedNews demoNews()
{
   FeedNews news;
   news.bannerTitle = "The Ember Coast opens with patch 0.9.3";
   news.bannerSummary = "New zones, a harbour town and the first naval skirmishes.";
   news.bannerLink = "https://www.varnhollow.com/news/ember-coast";
   news.newsLink = "https://www.varnhollow.com/news";
   // The slug comes before the summary here, while FeedPost is filled with the summary first and
   // the full link last; keep both orders in step when adding a field.
   const struct { const char *kind, *date, *title, *slug, *summary; } posts[] = {
      {"patch", "2026-09-04", "Patch 0.9.3: the Ember Coast", "patch-0-9-3", "Harbour town, naval skirmishes and 212 fixes."},
      {"news", "2026-09-02", "Founders' weekend: double renown", "founders-weekend", "Renown gains are doubled until Monday."},
      {"notice", "2026-09-01", "Login queue on patch day", "login-queue", "Expect short queues while the realms restart."},
      {"news", "2026-08-30", "Developer diary: tides and ships", "diary-tides", "How the coast's tides shape every battle."},
      {"patch", "2026-08-27", "Hotfix 0.9.2b", "hotfix-0-9-2b", "Crafting queue and map markers fixed."},
      {"news", "2026-08-20", "Guild halls are coming", "guild-halls", "A first look at building your guild's home."},
      {"notice", "2026-08-15", "Scheduled maintenance", "maintenance-0815", "The realms are down from 06:00 to 08:00 UTC."},
      {"news", "2026-08-12", "Community screenshot contest", "screenshot-contest", ""},
      {"news", "2026-08-05", "Welcome to the closed beta", "closed-beta", ""},
   };
   for(const auto &p : posts)
      news.posts.push_back(FeedPost{p.kind, p.date, p.title, p.summary, std::string("https://www.varnhollow.com/news/") + p.slug});
   news.postCount = static_cast<std::int32_t>(news.posts.size());
   return news;
}

void loadDemoFeed()
{
   showNews(demoNews());
   setMotd("info", "Patch day: the realms restart at 06:00 UTC for about 20 minutes.");
   setStatusPip(PIP_OPEN, translateKey("launcher.pip.open"));
}

// The value matters only for the downloading look, which is also what an unset or unknown state
// name gets. The other states ignore it.
void applyDemoState(const std::string &value)
{
   const double fraction = leadingReal(value.c_str());
   const char *const chosen = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_STATE");
   const std::string state = chosen ? chosen : "";
   if(state == "ready")
   {
      setPlayButton(PLAY_READY, translateKey("launcher.play.play"), "");
      setStatusText(translateKey("launcher.status.welcome_back"), false);
   }
   else if(state == "update")
   {
      setPlayButton(PLAY_UPDATE, "Update 412 MB", "v0.9.2 \u2192 v0.9.3 \u00b7 412 MB");
      setStatusText("An update is ready.", false);
   }
   else if(state == "error")
   {
      setProgress(-1, nullptr);
      showErrorState("Update failed: could not reach " + patchHost() + ".");
   }
   else if(state == "offline")
   {
      // The realm record is replaced before the call, which takes no argument of its own; the
      // closed state below does the same.
      lastRealm = RealmInfo{};
      showRealmUnavailable();
      setMotd("offline", "The game servers are offline for maintenance until 16:00 UTC.");
   }
   else if(state == "closed")
   {
      // The time is set two hours (7200 seconds) ahead of the moment of the run.
      lastRealm = RealmInfo{"staff", "", wallSeconds() + 7200};
      showRealmUnavailable();
   }
   else showDownloadingLook(fraction);
}

// The chosen state goes last so that it wins over the general look: offline, for instance,
// replaces the message of the day that loadDemoFeed has just set.
void startUiDemo(const std::string &value)
{
   // Only the variable's presence is tested; when it is set, the built-in news, message and status
   // pip are left out.
   if(!TG::Platform::GetEnv("VNH_LAUNCHER_FEED")) loadDemoFeed();
   setDefaultPlaySub(upToDateText());
   setAccountName("Aldric of Varnhollow", true);
   rememberSignIn.store(true);
   setRememberChecked(true);
   if(const char *menu = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_MENU")) openMenuByName(menu);
   applyDemoState(value);
}

// Runs from demoClickStep on the first click frame. The splash is handled before the hover checks,
// so it changes even when no hover list is given.
void demoHoverAndSplash()
{
   const char *const splash = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_SPLASH");
   if(splash && *splash) setSplashImage(splash);
   const char *const hover = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_HOVER");
   Rml::ElementDocument *const document = launcherUiState().document;
   if(!hover || !document) return;
   for(const std::string &id : demoIdList(hover))
   {
      Rml::Element *const target = document->GetElementById(id);
      if(!target)
      {
         launcherLog("[launcher-ui] demo hover: no element #" + id);
         continue;
      }
      // Sets the style state directly without moving the pointer, so several elements can look
      // hovered at once.
      target->SetPseudoClass("hover", true);
      launcherLog("[launcher-ui] demo hover: #" + id);
   }
}

// Called by uiFrame each frame, after input and before stepSplash. The first call reads the
// variables; later changes to them go unnoticed until resetDemoClicks.
void demoClickStep()
{
   ClickAutomation &a = automation();
   if(a.frame < 0)
   {
      a.frame = 0;
      a.clicks = demoIdList(TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_CLICK"));
      if(const char *first = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_CLICK_FRAME")) a.firstFrame = leadingInt(first);
      // At least 1, because the step divides the frame count below.
      if(const char *step = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO_CLICK_STEP")) a.step = std::max(leadingInt(step), 1);
   }
   Rml::ElementDocument *const document = launcherUiState().document;
   // Leaving before the counter moves means that frames without a document do not use up the wait.
   if(!document) return;
   const int n = a.frame++;
   // Stands before the test for an empty click list, so hover and splash work without any clicks.
   if(n == a.firstFrame) demoHoverAndSplash();
   if(a.clicks.empty() || n < a.firstFrame) return;
   const int k = n - a.firstFrame;
   if(k % a.step != 0) return;
   // With first frame 20 and step 8, frame 36 gives k = 16 and index 2, the third id. Frame 37 has
   // already left at the remainder test.
   const std::size_t index = static_cast<std::size_t>(k / a.step);
   if(index >= a.clicks.size()) return;
   const std::string &id = a.clicks[index];
   // The name "root" stands for the document itself; clicking it closes the open menus through
   // documentClick.
   Rml::Element *const target = id == "root" ? document : document->GetElementById(id);
   // A missing id still uses up its turn, so the later clicks keep their frames.
   if(!target)
   {
      launcherLog("[launcher-ui] demo click: no element #" + id);
      return;
   }
   launcherLog("[launcher-ui] demo click: #" + id + " (frame " + std::to_string(n) + ")");
   Rml::Dictionary parameters;
   parameters["button"] = 0;
   // Goes through the element's listeners like a user's click, so UiListener picks the action;
   // button 0 is the left one.
   target->DispatchEvent(Rml::EventId::Click, parameters);
}

// Puts the frame back to -1, so the next demoClickStep reads the variables again and the sequence
// starts over.
void resetDemoClicks() { automation() = ClickAutomation{}; }
