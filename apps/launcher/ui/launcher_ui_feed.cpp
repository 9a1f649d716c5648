// What the news feed shows, for a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"

void setNewsPlaceholder(const std::string &) {}
void setMotd(const std::string &, const std::string &) {}
void showNews(const FeedNews &) {}
// The news panel's part of the clicks: no tabs to switch and no links to open yet.
void selectNewsTab(const std::string &) {}
const std::vector<std::string> &newsRowLinks()
{
   static const std::vector<std::string> none;
   return none;
}
const std::string &newsBannerLink()
{
   static const std::string none;
   return none;
}
const std::string &newsPageLink()
{
   static const std::string none;
   return none;
}
