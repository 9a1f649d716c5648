/*
 * Takes the place of the launcher's interface in the sign-in tests, with functions that append one
 * line of text to calls or do nothing. Launcher code calls the setters as usual, and a test then
 * searches the lines by their beginning through last and called. The list has no lock, so setters
 * and readers must not run at the same time on different threads.
 */
#include "launcher/signin/ui_record.h"

#include "shell/launcher.h"
#include "shell/language_restart.h"
#include "shell/realm_preflight.h"
#include "shell/sign_in.h"
#include "shell/token_exchange.h"
#include "ui/launcher_ui.h"

namespace UiRecord {

std::vector<std::string> calls;

// Resets shared launcher globals as well as the list, since they would carry over into the next
// test. The listener is closed because a test may have started a browser sign-in.
void reset()
{
   calls.clear();
   LauncherPhase = 0;
   restartState  = RestartNone;
   rememberSignIn = true;
   rememberedRefreshToken.clear();
   sessionGameToken.clear();
   sessionGatewayAddress.clear();
   sessionGatewayId.clear();
   lastRealm = RealmInfo();
   signInListener.close();
}

bool called(const std::string &start) { return !last(start).empty(); }

// Searches from the newest call back and returns the whole line. rfind with position 0 matches at
// the beginning only, so "status " does not find the word further inside a line.
std::string last(const std::string &start)
{
   for(auto it = calls.rbegin(); it != calls.rend(); ++it) if(it->rfind(start, 0) == 0) return *it;
   return "";
}

} // namespace UiRecord

using UiRecord::calls;

void launcherWindowPreInit() {}
bool prepareUi(int, int) { return true; }
bool initUi() { return true; }
void launcherWindowInit() {}
void startUiDemo(const std::string &) {}
void uiFrame() {}
void launcherWindowFrame() {}
void updateUi() {}
bool uiChanged() { return true; }
bool uiAtRest() { return false; }
void drawUi() {}
void shutdownUi() {}
bool escapeAction() { return false; }
void setPlayButton(int state, const std::string &label, const std::string &sub) { calls.push_back("play " + std::to_string(state) + " " + label + " | " + sub); }
void setDefaultPlaySub(const std::string &) {}
void showPlaySub(const std::string &) {}
void setProgress(float, const char *) {}
// The suffix is part of the text: setStatusText("x", true) is stored as "status x (error)", so
// tests can tell errors by it.
void setStatusText(const std::string &text, bool error) { calls.push_back("status " + text + (error ? " (error)" : "")); }
void setStatusPip(int state, const std::string &label) { calls.push_back("pip " + std::to_string(state) + " " + label); }
void setAccountName(const std::string &name, bool signedIn) { calls.push_back("account " + name + (signedIn ? " (in)" : "")); }
void setRememberChecked(bool checked) { calls.push_back(checked ? "remember on" : "remember off"); }
void setMotd(const std::string &level, const std::string &text) { calls.push_back("motd " + level + " " + text); }
void setMenuRowEnabled(const std::string &, bool) {}
void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void showDownloadsPanel(const DownloadsPanelModel &) {}
void hideDownloadsOverlay() {}
// The feed's screen setters, so that the recording fake stands for the whole interface.
void setNewsPlaceholder(const std::string &) {}
void showNews(const FeedNews &) {}
void setSplashImage(const std::string &) {}
void setModeButtonsBeckon(bool) {}
