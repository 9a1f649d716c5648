#include "launcher/shell/fakes.h"

#include "shell/client_launch.h"
#include "shell/crash_reporting.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/launcher_keys.h"
#include "shell/phase_machine.h"

#include "feed/feed.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "patcher/patch_mode.h"
#include "ui/launcher_ui.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace Fake {

Knobs knobs;
std::vector<std::string> calls;

namespace {
void Record(const std::string &call) { calls.push_back(call); }
} // namespace

void reset()
{
   knobs = {};
   calls.clear();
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
}

bool called(const std::string &start) { return !last(start).empty(); }

std::string last(const std::string &start)
{
   for(auto it = calls.rbegin(); it != calls.rend(); ++it) if(it->rfind(start, 0) == 0) return *it;
   return "";
}

} // namespace Fake

using Fake::knobs;
using Fake::Record;

// ---- user interface ----------------------------------------------------------------------------
void prepareWindow() { Record("prepareWindow"); }
bool initUi() { Record("initUi"); return knobs.uiStarts; }
void initWindowChrome() { Record("initWindowChrome"); }
void applyUiDemo(const std::string &value) { Record("applyUiDemo " + value); }
void uiFrame() {}
void pollWindow() {}
void updateUi() {}
void drawUi() { Record("drawUi"); }
void shutdownUi() { Record("shutdownUi"); }
bool closeOpenMenu() { const bool open = knobs.menuOpen; knobs.menuOpen = false; return open; }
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
void setLanguageMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void renderDownloadsPanel(const DownloadsPanelModel &) {}
void hideDownloadsPanel() {}
void SetLineBreakCallback(LineBreakFunc) {}

// ---- messages: "key" or "key(name=value, ...)" -------------------------------------------------
I18nMessage::I18nMessage(const char *k) : key(k ? k : "") {}
I18nMessage &I18nMessage::argText(const char *name, const std::string &text)
{
   I18nArg arg;
   arg.name = name;
   arg.text = text;
   args.push_back(arg);
   return *this;
}
I18nMessage &I18nMessage::argNumber(const char *name, std::int64_t value)
{
   I18nArg arg;
   arg.kind = ArgNumber;
   arg.name = name;
   arg.number = value;
   args.push_back(arg);
   return *this;
}
I18nMessage &I18nMessage::argKey(const char *name, const char *k)
{
   I18nArg arg;
   arg.kind = ArgKey;
   arg.name = name;
   arg.text = k ? k : "";
   args.push_back(arg);
   return *this;
}
std::string translateMessage(const I18nMessage &message)
{
   std::string out = message.key;
   for(std::size_t i = 0; i < message.args.size(); i++)
   {
      const I18nArg &a = message.args[i];
      out += (i ? ", " : "(") + a.name + "=" + (a.kind == ArgNumber ? std::to_string(a.number) : a.kind == ArgKey ? "key:" + a.text : a.text);
   }
   return message.args.empty() ? out : out + ")";
}
std::string translateKey(const char *key) { return translateMessage(I18nMessage(key)); }

void initI18n(const std::string &language) { Record("initI18n " + language); }
std::string currentLanguage() { return "en"; }

// ---- starters and polls ------------------------------------------------------------------------
void startPatch(bool repair) { Record(repair ? "startPatch repair" : "startPatch"); LauncherPhase = 5; }
void startPreCheck() { Record("startPreCheck"); }
void preCheckPoll() {}
bool isInstallComplete(const std::string &) { return knobs.installComplete; }

void startLaunchOffline() { Record("startLaunchOffline " + launchModeArg); launchKind = Offline; LauncherPhase = 7; }
std::string findClientExe() { return knobs.clientFound ? "./client" : ""; }

bool startPreflight() { Record("startPreflight"); LauncherPhase = 6; return true; }
void realmGate(const PreflightResult &) { Record("realmGate"); }

void startRestart(const std::string &language) { Record("startRestart " + language); launchKind = language.empty() ? Restart : LanguageRestart; LauncherPhase = 7; }
std::string readTweaksLanguage() { return "de"; }

void startFeed() { Record("startFeed"); }
void feedPoll() {}
void stopFeedPolling() { Record("stopFeedPolling"); }
void stopFeed() { Record("stopFeed"); }

void openDownloadsPanel() { Record("openDownloadsPanel"); }

bool isPatchCommand() { return knobs.patchCommand; }
void runPatchCli() { Record("runPatchCli"); }

bool escPushed() { return knobs.esc; }

void initCrashReporter(const CrashReporterOptions &options) { Record("initCrashReporter " + options.release); }
void stopCrashReporter()
{
   if(knobs.crashCloseHangs) for(;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
void crashFrameHook() {}
void suspendHangDetection() { Record("suspendHangDetection"); }
