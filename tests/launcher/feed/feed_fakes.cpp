#include "launcher/feed/feed_fakes.h"

#include "feed/feed_render.h"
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

int count(const std::string &call)
{
   int n = 0;
   for(const std::string &c : calls) n += c == call;
   return n;
}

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

void renderFeed(const bool cached) { FeedFake::calls.push_back(cached ? "renderFeed cached" : "renderFeed fresh"); }
void showNewsPlaceholder(const bool ok) { FeedFake::calls.push_back(ok ? "placeholder ok" : "placeholder failed"); }
void applyFeedImages() { FeedFake::calls.push_back("applyFeedImages"); }
void pruneImageCache() { FeedFake::calls.push_back("pruneImageCache"); }
void pollImageFetch() {}
FeedImageRef readImageRef(const JsonValue &, const char *, std::vector<std::string> &) { return {}; }
void setNewsPlaceholder(const std::string &text) { FeedFake::calls.push_back("setNewsPlaceholder " + text); }

void FeedTest::SetUp()
{
   TG::SetLogName(TG::Str());
   ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
   ::unsetenv("VNH_LAUNCHER_FEED");
   FeedFake::calls.clear();
   FeedFake::now = 1000;
   setFeedClock([] { return FeedFake::now; });
   FeedFake::useLanguage("en", false);
   feedState = FeedState();
   feedDefaultUrl = "https://localhost:1/api/launcher";
}

void FeedTest::TearDown()
{
   shutdownFeed();
   feedState = FeedState();
   setFeedClock(nullptr);
   ::unsetenv("VNH_LAUNCHER_FEED");
}

bool FeedTest::pollUntilIdle()
{
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
   {
      feedPoll();
      if(!feedState.fetchInFlight) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return false;
}

std::string FeedTest::readFile(const std::string &path)const
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

void FeedTest::writeFile(const std::string &path, const std::string &bytes)const
{
   std::ofstream(path, std::ios::binary) << bytes;
}
