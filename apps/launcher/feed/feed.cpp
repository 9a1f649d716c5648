/*
 * Runs the life of the news feed around the shared feedState: startFeed chooses the source, shows
 * the cached copy and begins the first fetch, feedPoll moves the fetches along each frame, and
 * shutdownFeed ends them. feedRestSeconds tells the caller how long it may go without a frame.
 * Downloads that are no longer wanted are destroyed on detached threads, and the count of those
 * threads is the state here that needs a mutex.
 */
#include "feed/feed.h"

#include "feed/feed_fetch.h"
#include "feed/feed_render.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "shell/http_requests.h"
#include "shell/platform_helpers.h"
#include "ui/launcher_ui.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Given to each of the two downloads in turn, so shutdownFeed aims to finish within 500 ms.
constexpr int StopWaitMs = 250;

// Counts the detached threads that are still destroying a download; mutex guards running, and
// ended is signalled whenever it drops.
struct RetiredThreads {
   std::mutex              mutex;
   std::condition_variable ended;
   int                     running = 0;
};

// Never destroyed: a retired thread may still be running while the process exits.
RetiredThreads &retired()
{
   static RetiredThreads *const threads = new RetiredThreads;
   return *threads;
}

bool hasNonAscii(const std::string &text)
{
   for(const char c : text) if(static_cast<unsigned char>(c) >= 0x80) return true;
   return false;
}

void appendLanguage(std::string &url)
{
   // A URL that already has a query gets "&lang=de", one without gets "?lang=de". English and
   // pseudo languages add nothing.
   const std::string code = currentLanguage();
   if(code.empty() || code == "en" || installedLanguage().pseudo) return;
   url += url.find('?') == std::string::npos ? "?" : "&";
   url += "lang=" + percentEncode(code);
}

void readCachedFeed()
{
   const std::string path = feedJsonPath();
   std::string text;
   if(!readFileCapped(path, FeedMaxBytes, text))
   {
      feedLog("no cached feed at " + path);
      return;
   }
   // A cached document that is refused is deleted, so the next start does not read it again.
   if(!ingestFeed(text, "cache", true, true)) removeFileUtf8(path);
}

// Stops the download in the slot and gives it until the deadline to end before it is retired.
void stopAndRetire(std::unique_ptr<TG::Download> &slot, const std::chrono::steady_clock::time_point deadline)
{
   if(!slot) return;
   slot->stop();
   // The time left can be negative once the deadline has passed, and is then cut to a wait of 0.
   const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
   slot->wait(int(left > 0 ? left : 0));
   retireDownload(slot);
}

} // namespace

void startFeed()
{
   FeedState &s = feedState;
   if(s.started) return;
   s.started = true;
   const std::string devHost = getEnvUtf8("VNH_LAUNCHER_ALLOW_HOST");
   if(!devHost.empty())
      feedLog("!!! VNH_LAUNCHER_ALLOW_HOST=" + devHost + " - links and images from this host are ALLOWED over http(s). Dev only; never ship a build with this set.");
   const std::string given = getEnvUtf8("VNH_LAUNCHER_FEED");
   s.feedUrl = given.empty() ? feedDefaultUrl : given;
   // rfind with position 0 tests only the start of the string. Only a remote source gets the
   // language parameter, since it would spoil a local path.
   s.remoteSource = s.feedUrl.rfind("http://", 0) == 0 || s.feedUrl.rfind("https://", 0) == 0;
   if(s.remoteSource) appendLanguage(s.feedUrl);
   s.cacheEnabled = given.empty();
   feedLog("source: " + s.feedUrl + (s.remoteSource ? "" : " (local file)") + (given.empty() ? "" : " [VNH_LAUNCHER_FEED]"));
   setNewsPlaceholder(translateKey("launcher.news.fetching"));
   const std::string cacheDir = feedCacheDir();
   if(hasNonAscii(cacheDir))
   {
      s.imagesAllowed = false;
      feedLog("cache path " + cacheDir + " has non-ASCII bytes - the engine cannot load images from it; remote banner/splash disabled (shipped art stays)");
   }
   // The cached copy is read before the fetch starts, so there can be news to show while the
   // network is slow.
   if(s.cacheEnabled) readCachedFeed();
   else feedLog("cache disabled: VNH_LAUNCHER_FEED overrides the origin, so feed.json is neither read nor written");
   s.nextPollTime = 0;
   startFeedFetch();
}

void feedPoll()
{
   if(!feedState.started) return;
   pollFeedFetch();
   pollImageFetch();
}

double feedRestSeconds()
{
   const FeedState &s = feedState;
   if(!s.started) return std::numeric_limits<double>::infinity();
   // Queued images count as work under way, even after polling has stopped.
   if(s.fetchInFlight || s.imageInFlight || !s.imageQueue.empty()) return -1;   // polled each frame until it ends
   if(!s.polling) return std::numeric_limits<double>::infinity();
   // With the next poll at 130 and the clock at 100 the answer is 30; an overdue poll gives 0, not
   // a negative value, which would mean a fetch is running.
   return std::max(0.0, s.nextPollTime - steadySeconds());
}

void stopFeedPolling()
{
   // A fetch already under way is not aborted here.
   if(feedState.polling) feedLog("polling stopped (Play flow started)");
   feedState.polling = false;
}

bool shutdownFeed()
{
   FeedState &s = feedState;
   if(!s.started) return true;
   const auto start = std::chrono::steady_clock::now();
   stopAndRetire(s.feedDownload, start + std::chrono::milliseconds(StopWaitMs));
   stopAndRetire(s.imageDownload, std::chrono::steady_clock::now() + std::chrono::milliseconds(StopWaitMs));
   s.imageInFlight = false;
   s.fetchInFlight = false;
   s.imageQueue.clear();
   RetiredThreads &threads = retired();
   // The wait releases the mutex while it sleeps, which the retiring threads need in order to
   // lower the count.
   std::unique_lock lock(threads.mutex);
   // A download that ended in time is destroyed at once; one that did not had its wait already.
   return threads.ended.wait_until(lock, start + std::chrono::milliseconds(2 * StopWaitMs), [&] { return threads.running == 0; });
}

void retireDownload(std::unique_ptr<TG::Download> &slot)
{
   if(!slot) return;
   // The slot is empty from here on, so the caller can put a new download in it while the old one
   // is being destroyed.
   TG::Download *const download = slot.release();
   download->stop();
   RetiredThreads &threads = retired();
   {
      const std::lock_guard lock(threads.mutex);
      // Counted before the thread exists; counting inside it would let shutdownFeed see 0 while a
      // download was still waiting to be destroyed.
      threads.running++;
   }
   std::thread([download, &threads] {
      delete download;
      const std::lock_guard lock(threads.mutex);
      threads.running--;
      threads.ended.notify_all();
   }).detach();
}
