// The user interface of a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void prepareWindow() {}
bool initUi() { return false; }
void initWindowChrome() {}
void uiFrame() {}
void pollWindow() {}
void updateUi() {}
void drawUi() {}
void shutdownUi() {}
bool closeOpenMenu() { return false; }
void setPlayButton(int, const std::string &, const std::string &) {}
void setDefaultPlaySub(const std::string &) {}
void showPlaySub(const std::string &) {}
void setProgress(float, const char *) {}
void setStatusText(const std::string &, bool) {}
void setAccountName(const std::string &, bool) {}
void setRememberChecked(bool) {}
void setLanguageMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void hideDownloadsPanel() {}
void SetLineBreakCallback(LineBreakFunc) {}
