// What the news feed shows, for a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void setNewsPlaceholder(const std::string &) {}
void setMotd(const std::string &, const std::string &) {}
void setStatusPip(int, const std::string &) {}
void showNews(const FeedNews &) {}
void setRealmUnavailable(bool) {}
