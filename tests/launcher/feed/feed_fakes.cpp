/*
 * Stands in for the launcher's user interface and implements the fixture of the feed tests. The
 * functions through which the feed shows something append a line of text to one shared list, which
 * tests search with count and last or compare whole. SetUp clears that list, the clock and the
 * feed's global state before each test, and TearDown stops the feed before resetting it. Time
 * stands still unless a test changes FeedFake::now.
 */
#include "launcher/feed/feed_fakes.h"

#include "i18n/languages_info.h"
#include "i18n/messages.h"
#include "i18n/messages_installed.h"
#include "ui/launcher_ui.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace FeedFake {

std::vector<std::string> calls;
double now = 1000;
FeedNews news;

// Matches the whole entry, so count("showNews") leaves out calls recorded as "showNews
// banner=...".
int count(const std::string &call)
{
   int n = 0;
   for(const std::string &c : calls) n += c == call;
   return n;
}

std::string last(const std::string &start)
{
   for(auto it = calls.rbegin(); it != calls.rend(); ++it) if(it->rfind(start, 0) == 0) return *it;
   return "";
}

// The installed catalog holds a code and no messages, so texts come out as their keys in brackets,
// such as [launcher.pip.cached], and tests do not depend on any wording.
void useLanguage(const std::string &code, const bool pseudo)
{
   LanguageInfo info;
   info.code = info.name = code;
   info.pseudo = pseudo;
   LanguageCatalog catalog;
   catalog.code = code;
   installCatalogs(info, {catalog});
}

} // namespace FeedFake

void setNewsPlaceholder(const std::string &text) { FeedFake::calls.push_back("setNewsPlaceholder " + text); }
// The list gets only a short entry, with the banner path when there is one. The full content goes
// to FeedFake::news, where the next call overwrites it.
void showNews(const FeedNews &news)
{
   FeedFake::news = news;
   FeedFake::calls.push_back(news.bannerImagePath.empty() ? "showNews" : "showNews banner=" + news.bannerImagePath);
}
// Empty level and text are recorded as "setMotd |", which is how a cleared notice looks in the
// list.
void setMotd(const std::string &level, const std::string &text) { FeedFake::calls.push_back("setMotd " + level + "|" + text); }
void setStatusPip(const int state, const std::string &label) { FeedFake::calls.push_back("setStatusPip " + std::to_string(state) + " " + label); }
void setModeButtonsBeckon(const bool unavailable) { FeedFake::calls.push_back(std::string("setModeButtonsBeckon ") + (unavailable ? "1" : "0")); }
void setSplashImage(const std::string &path) { FeedFake::calls.push_back("setSplashImage " + path); }
// The rest of the user interface shows nothing.
void launcherWindowPreInit() {}
bool prepareUi(int, int) { return false; }
bool initUi() { return false; }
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
void setPlayButton(int, const std::string &, const std::string &) {}
void setDefaultPlaySub(const std::string &) {}
void showPlaySub(const std::string &) {}
void setProgress(float, const char *) {}
void setStatusText(const std::string &, bool) {}
void setAccountName(const std::string &, bool) {}
void setRememberChecked(bool) {}
void setMenuRowEnabled(const std::string &, bool) {}
void showLanguagesMenu(const std::vector<std::pair<std::string, std::string>> &, const std::string &) {}
void showDownloadsPanel(const DownloadsPanelModel &) {}
void hideDownloadsOverlay() {}

void FeedTest::SetUp()
{
   TG::SetLogName(TG::Str());
   ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
   ::unsetenv("VNH_LAUNCHER_FEED");
   FeedFake::calls.clear();
   FeedFake::news = FeedNews();
   FeedFake::now = 1000;
   // The lambda reads the variable at each call, so a test moves the feed's time just by adding to
   // FeedFake::now.
   setFeedClock([] { return FeedFake::now; });
   FeedFake::useLanguage("en", false);
   feedState = FeedState();
   // Nothing is expected to listen on this port, so a test that sets up no server gets a failed
   // fetch and stays on this machine.
   feedDefaultUrl = "https://localhost:1/api/launcher";
}

void FeedTest::TearDown()
{
   // Must come before the reset: feedState owns the running downloads, and shutdownFeed needs them
   // there to end them.
   shutdownFeed();
   feedState = FeedState();
   setFeedClock(nullptr);
   ::unsetenv("VNH_LAUNCHER_FEED");
}

bool FeedTest::pollUntilIdle()
{
   // The limit uses the real clock, because FeedFake::now does not move here and would never end
   // the loop. It also means the feed's own timeout cannot pass while waiting.
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
   {
      feedPoll();
      if(!feedState.fetchInFlight) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return false;
}

// A file that cannot be opened reads as an empty string.
std::string FeedTest::readFile(const std::string &path)const
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// Replaces what the file held. The folder must exist, which is why tests call ensureFeedDirs
// first.
void FeedTest::writeFile(const std::string &path, const std::string &bytes)const
{
   std::ofstream(path, std::ios::binary) << bytes;
}
