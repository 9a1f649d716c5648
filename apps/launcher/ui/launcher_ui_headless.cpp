// The user interface of a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void launcherWindowPreInit() {}
bool initUi() { return false; }
void launcherWindowInit() {}
void uiFrame() {}
void launcherWindowFrame() {}
void updateUi() {}
void drawUi() {}
void shutdownUi() {}
bool escapeAction() { return false; }
void setPlayButton(int, const std::string &, const std::string &) {}
void setDefaultPlaySub(const std::string &) {}
void showPlaySub(const std::string &) {}
void setProgress(float, const char *) {}
void setStatusText(const std::string &, bool) {}
void setAccountName(const std::string &, bool) {}
void setRememberChecked(bool) {}
void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void hideDownloadsOverlay() {}
void SetLineBreakCallback(LineBreakFunc) {}
