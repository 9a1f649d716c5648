// The user interface of a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void prepareWindow() {}
void initWindowChrome() {}
void applyUiDemo(const std::string &) {}
void pollWindow() {}
bool closeOpenMenu() { return false; }
void setPlayButton(int, const std::string &, const std::string &) {}
void showPlaySub(const std::string &) {}
void setProgress(float, const char *) {}
void setStatusText(const std::string &, bool) {}
void setAccountName(const std::string &, bool) {}
void setRememberChecked(bool) {}
void setLanguageMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void renderDownloadsPanel(const DownloadsPanelModel &) {}
void hideDownloadsPanel() {}
