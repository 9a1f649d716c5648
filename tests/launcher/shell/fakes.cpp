/*
 * Replaces the user interface, the patcher, the feed, the pre-flight, the restart and the crash
 * reporter with functions that do no real work, so the launcher's shell logic can run alone. Many
 * of them add a line of text to one list, which tests search with last() and called(), and several
 * take their answers from the knobs. The starters also set LauncherPhase, and some launchKind, as
 * if a job had begun, but no job runs, so a test has to supply the result itself. All of this is
 * global state without a lock: call Fake::reset() before each test and record from one thread at a
 * time.
 */
#include "launcher/shell/fakes.h"
#include "launcher/showing_catalog.h"

#include "shell/client_launch.h"
#include "shell/crash_reporting.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/launcher_keys.h"
#include "shell/phase_machine.h"

#include "feed/feed.h"
#include "i18n/catalogs.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "patcher/patch_mode.h"
#include "ui/launcher_ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
// Declared ahead because reset() calls it and its body stands further down; both blocks belong to
// the same unnamed namespace.
void InstallShowingCatalog();
} // namespace

namespace Fake {

// A test sets these after reset(), which puts them back to their defaults.
Knobs knobs;
std::vector<std::string> calls;
std::string languageMenu;

namespace {
void Record(const std::string &call) { calls.push_back(call); }
} // namespace

// Gives the fakes' own state and the launcher's globals fixed starting values. A new global that
// the shell changes belongs here too, or its value carries over from one test into the next and
// results depend on their order.
void reset()
{
   knobs = {};
   calls.clear();
   languageMenu.clear();
   LauncherPhase = 0;
   quitRequest = patchModeRequest = false;
   offlineAfterUpdate = false;
   autoplayDone = autotutorialDone = false;
   restartState = RestartNone;
   launchKind = Client;
   launchModeArg = "--tutorial";
   clientVersion = LauncherRelease;
   patchBusy = patchResult = false;
   sharedPatchStatus = PatchStatus();
   repairRun = false;
   preCheckFinished = preCheckPending = downloadChoicePending = false;
   downloadsStatus = PatchStatus();
   downloadsApplyPending = false;
   openDownloadsAfterCheck = false;
   preCheckCancel = false;
   // Done on each reset, so that a catalog installed by an earlier test does not stay.
   InstallShowingCatalog();
}

bool called(const std::string &start) { return !last(start).empty(); }

// Searches from the newest call backwards and compares only the beginning: last("startPatch") also
// finds "startPatch repair". An empty result means there was no such call.
std::string last(const std::string &start)
{
   for(auto it = calls.rbegin(); it != calls.rend(); ++it) if(it->rfind(start, 0) == 0) return *it;
   return "";
}

} // namespace Fake

using Fake::knobs;
using Fake::Record;

// ---- user interface ----------------------------------------------------------------------------
void launcherWindowPreInit() { Record("launcherWindowPreInit"); }
// Shares its knob with initUi(), so turning uiStarts off makes both steps fail; the recorded calls
// show which of them was reached.
bool prepareUi(int, int) { Record("prepareUi"); return knobs.uiStarts; }
bool initUi() { Record("initUi"); return knobs.uiStarts; }
void launcherWindowInit() { Record("launcherWindowInit"); }
void startUiDemo(const std::string &value) { Record("startUiDemo " + value); }
void uiFrame() {}
void launcherWindowFrame() {}
void updateUi() {}
// The interface claims to have changed on every call, and the next function that it is never at
// rest, so neither gives the caller a reason to leave out a frame.
bool uiChanged() { return true; }
bool uiAtRest() { return false; }
void drawUi() { Record("drawUi"); }
void shutdownUi() { Record("shutdownUi"); }
// Behaves like a menu that Escape closes: the first call returns true and clears the knob, the
// next returns false until a test opens the menu again.
bool escapeAction() { const bool open = knobs.menuOpen; knobs.menuOpen = false; return open; }
void setPlayButton(int state, const std::string &label, const std::string &sub) { Record("play " + std::to_string(state) + " " + label + " | " + sub); }
void setDefaultPlaySub(const std::string &text) { Record("defaultSub " + text); }
void showPlaySub(const std::string &text) { Record("showSub " + text); }
void setProgress(float fraction, const char *status)
{
   char text[32];
   std::snprintf(text, sizeof text, "%.3f", fraction);
   Record(std::string("progress ") + text + " " + (status ? status : "<none>"));
}
void setStatusText(const std::string &text, bool error) { Record("status " + text + (error ? " (error)" : "")); }
void setStatusPip(int state, const std::string &label) { Record("pip " + std::to_string(state) + " " + label); }
void setAccountName(const std::string &name, bool signedIn) { Record("account " + name + (signedIn ? " (in)" : "")); }
void setRememberChecked(bool) {}
void setMotd(const std::string &level, const std::string &text) { Record("motd " + level + " " + text); }
void setMenuRowEnabled(const std::string &action, bool enabled) { Record("menu-row " + action + (enabled ? " on" : " off")); }
void setNewsPlaceholder(const std::string &) {}
void showNews(const FeedNews &) {}
void setSplashImage(const std::string &) {}
void setModeButtonsBeckon(bool) {}
// Kept in languageMenu and not in the list of calls. The codes en and de with en current give
// "en=English,de=Deutsch | en".
void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &languages, const std::string &current)
{
   std::string menu;
   for(const auto &[code, name] : languages)
   {
      if(!menu.empty()) menu += ',';
      menu += code;
      menu += '=';
      menu += name;
   }
   Fake::languageMenu = menu + " | " + current;
}
void showDownloadsPanel(const DownloadsPanelModel &) {}
void hideDownloadsOverlay() {}

// ---- texts: a catalog whose every text shows its key and its arguments ------------------------
namespace {

void InstallShowingCatalog()
{
   // The first list pairs a key with the names of its arguments, and the second holds the keys
   // without any. A text newly used by the shell has to be entered here, with the argument names
   // its caller passes.
   const LanguageCatalog catalog = LauncherTest::showingCatalog({
      {"launcher.sub.version", "version"}, {"launcher.sub.up_to_date", "version"},
      {"launcher.sub.progress", "done, total"}, {"launcher.sub.progress_speed", "done, total, speed"},
      {"launcher.play.updating_pct", "percent"}, {"launcher.play.repairing_pct", "percent"},
      {"launcher.status.downloading", "done, count"}, {"launcher.status.repairing", "done, count"},
      {"launcher.status.checking_files", "percent"}, {"launcher.status.verifying_all", "percent"},
      {"launcher.bytes.b", "n"}, {"launcher.bytes.kb", "n"}, {"launcher.bytes.mb", "n"}, {"launcher.bytes.gb", "n"}, {"launcher.bytes.tb", "n"},
      {"launcher.error.update_failed_reason", "reason"}, {"launcher.patch.disk_full", "need, free"},
   }, {
      "launcher.play.play", "launcher.pip.unknown", "launcher.account.not_signed_in", "launcher.play.retry", "launcher.play.download",
      "launcher.sub.choose_download", "launcher.play.updating_launcher", "launcher.status.updating_launcher",
      "launcher.error.launcher_outdated", "launcher.status.download_done", "launcher.play.signing_in", "launcher.patch.rollback",
      "launcher.error.update_failed", "launcher.error.client_start", "launcher.status.language_next_start",
      "launcher.error.relaunch_failed", "launcher.patch.network", "launcher.patch.choose_download", "launcher.patch.write_failed",
      "launcher.status.signing_you_in", "launcher.status.checking_updates",
   });
   LanguageInfo english;
   english.code = english.name = "en";
   installCatalogs(english, {catalog});
}

} // namespace

// ---- starters and polls ------------------------------------------------------------------------
void startPatch(bool repair) { Record(repair ? "startPatch repair" : "startPatch"); LauncherPhase = 5; }
void startPreCheck() { Record("startPreCheck"); }
void preCheckPoll() {}
bool isInstallComplete(const std::string &) { return knobs.installComplete; }
// showErrorState() runs only when the installation is incomplete, and what it returns is then the
// answer.
bool requireCompleteInstall() { return knobs.installComplete || showErrorState(translateKey("launcher.patch.incomplete")); }

// The mode argument goes into the record, so a test can tell which mode was launched.
void startLaunchOffline() { Record("startLaunchOffline " + launchModeArg); launchKind = Offline; LauncherPhase = 7; }
std::string findClientExe() { return knobs.clientFound ? "./client" : ""; }

bool startPreflight() { Record("startPreflight"); LauncherPhase = 6; return true; }
void realmGate(const PreflightResult &) { Record("realmGate"); }
// The rest of the pre-flight's unit, which the feed's document reader reaches through the menus.
RealmInfo lastRealm;
RealmInfo readRealmInfo(const JsonValue &) { return RealmInfo(); }
void showRealmUnavailable() { Record("showRealmUnavailable"); }

// An empty language is a plain restart, any other a language restart. Both use phase 7, as does
// the offline launch, so only launchKind tells the three apart.
void startRestart(const std::string &language) { Record("startRestart " + language); launchKind = language.empty() ? Restart : LanguageRestart; LauncherPhase = 7; }
std::string readTweaksLanguage() { return "de"; }
// The rest of the restart's unit, so that the fake stands for all of it.
LaunchResult restartJob(const std::vector<std::string> &, const std::string &, const std::atomic<bool> &) { return {}; }
// Returns like any other call and starts nothing, so the caller's next lines run.
void execQuoted(const std::string &, const std::vector<std::string> &) {}
std::string tweaksIniPath() { return "./Bin/Data/tweaks.ini"; }
// Reports success without touching a file; readTweaksLanguage() goes on answering "de" whatever
// was written.
bool writeTweaksLanguage(const std::string &language) { Record("writeTweaksLanguage " + language); return true; }

void startFeed() { Record("startFeed"); }
void feedPoll() {}
double feedRestSeconds() { return -1; }
void stopFeedPolling() { Record("stopFeedPolling"); }
bool shutdownFeed() { Record("shutdownFeed"); return true; }

void openDownloadsPanel() { Record("openDownloadsPanel"); }
void downloadsPanelModel() { Record("downloadsPanelModel"); }
void onDownloadsAction(const std::string &action) { Record("onDownloadsAction " + action); }

bool isPatchCommand() { return knobs.patchCommand; }
void runPatchCli() { Record("runPatchCli"); }

bool escPushed() { return knobs.esc; }

// Only the release is recorded; the other options leave no trace.
void initCrashReporter(const CrashReporterOptions &options) { Record("initCrashReporter " + options.release); }
void stopCrashReporter()
{
   // With the knob set this never returns, as a reporter stuck while closing would not. Such a
   // test needs a caller that stops waiting for it by itself, and the call leaves no record either
   // way.
   if(knobs.crashCloseHangs) for(;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
void crashFrameHook() {}
bool crashHangWatched() { return false; }
bool crashTestPending() { return false; }
void suspendHangDetection() { Record("suspendHangDetection"); }
