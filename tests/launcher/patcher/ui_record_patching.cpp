/*
 * Implements the launcher's user interface functions without drawing. Several of the setters
 * append one line of text to a shared list, and the others do nothing or give a fixed answer. A
 * test calls reset, runs the patcher code and then looks up lines by how they begin.
 */
#include "ui_record_patching.h"

#include "ui/launcher_ui.h"

#include <cstdio>

namespace PatchingUi {

// Plain globals without a lock, so recording and reading must not overlap between threads.
std::vector<std::string> calls;
DownloadsPanelModel      panel;
int                      renders = 0;

void reset()
{
   calls.clear();
   panel   = DownloadsPanelModel();
   renders = 0;
}

// An empty answer can only mean no match, because every recorded text has at least its leading
// word.
bool called(const std::string &start) { return !last(start).empty(); }

std::string last(const std::string &start)
{
   // Walks from the newest call back. rfind with position 0 can match only at the very start, so
   // "status " does not find a line that has it further in.
   for(auto it = calls.rbegin(); it != calls.rend(); ++it) if(it->rfind(start, 0) == 0) return *it;
   return "";
}

} // namespace PatchingUi

using PatchingUi::calls;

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
void setDefaultPlaySub(const std::string &text) { calls.push_back("defaultSub " + text); }
void showPlaySub(const std::string &text) { calls.push_back("showSub " + text); }
void setProgress(float fraction, const char *status)
{
   char text[32];
   std::snprintf(text, sizeof text, "%.3f", fraction);
   calls.push_back(std::string("progress ") + text + " " + (status ? status : "<none>"));
}
void setStatusText(const std::string &text, bool error) { calls.push_back("status " + text + (error ? " (error)" : "")); }
void setStatusPip(int, const std::string &) {}
void setAccountName(const std::string &, bool) {}
void setRememberChecked(bool) {}
void setMotd(const std::string &level, const std::string &text) { calls.push_back("motd " + level + " " + text); }
void setMenuRowEnabled(const std::string &, bool) {}
void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void showDownloadsPanel(const DownloadsPanelModel &model)
{
   calls.push_back("showDownloadsPanel");
   // Copied, because the reference need not outlive the call.
   PatchingUi::panel = model;
   ++PatchingUi::renders;
}
void hideDownloadsOverlay() { calls.push_back("hideDownloadsOverlay"); }
void setNewsPlaceholder(const std::string &) {}
void showNews(const FeedNews &) {}
void setSplashImage(const std::string &) {}
void setModeButtonsBeckon(bool) {}
