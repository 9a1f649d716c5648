/*
 * Gets the feed document, either from a file in one go or from the network through a worker
 * download that pollFeedFetch checks once a frame. Both ways pass the text to ingestFeed, which
 * replaces feedState.document only after the text has parsed and rendering is wanted, so a
 * rejected text leaves the old document in place. A remote attempt ends in onFeedFetchFinished,
 * which frees the slot and sets the next poll time; readLocalFeed does that bookkeeping itself.
 */
#include "feed/feed_fetch.h"

#include "feed/feed.h"
#include "feed/feed_render.h"
#include "patcher/patch_state.h"
#include "Misc/Text.h"
#include "shell/json.h"

#include <vector>

namespace {

constexpr std::size_t ShownWarnings = 20;

void startRemoteFetch(FeedState &s)
{
   s.fetchInFlight = true;
   s.fetchStartTime = steadySeconds();
   feedLog("fetching " + s.feedUrl);
   s.feedDownload = std::make_unique<TG::Download>();
   s.feedDownload->create(TG::FromUTF8(s.feedUrl.c_str()), {nullptr, 0}, {nullptr, 0}, 0, -1, false, false, nullptr);
}

void readLocalFeed(FeedState &s)
{
   std::string text;
   // The read ends within this call, so fetchInFlight is not set and pollFeedFetch has nothing to
   // wait for.
   const bool ok = readFileCapped(s.feedUrl, FeedMaxBytes, text) && ingestFeed(text, s.feedUrl, false, true);
   if(ok) s.showingCached = false;
   else
   {
      if(!isRegularFile(s.feedUrl)) feedLog("cannot read " + s.feedUrl + " - keeping what is cached");
      s.showingCached = true;
      if(s.document.loaded) renderFeed(true);
   }
   s.firstFetchDone = true;
   showNewsPlaceholder(ok);
   s.nextPollTime = steadySeconds() + FeedPollInterval;
}

void finishDone(FeedState &s, const TG::Download &d)
{
   const int code = int(d.status);
   if(code == 200 && d.body && d.size > 0)
   {
      const std::string text(reinterpret_cast<const char *>(d.body), std::size_t(d.size));
      feedLog("GET " + s.feedUrl + " -> 200, " + std::to_string(text.size()) + " bytes");
      // ingestFeed runs before onFeedFetchFinished retires the download. With s.polling as the
      // render argument, a document that arrives after polling stopped is checked, and cached if
      // that is enabled, but not shown.
      onFeedFetchFinished(ingestFeed(text, "live feed", false, s.polling));
      return;
   }
   feedLog("GET " + s.feedUrl + " -> HTTP " + std::to_string(code) + " / empty body - keeping the cache");
   onFeedFetchFinished(false);
}

void finishError(FeedState &s, const TG::Download &d)
{
   const int code = int(d.status);
   if(code == 0) feedLog("GET " + s.feedUrl + " -> no reply (unreachable / DNS / TLS) - keeping the cache");
   else feedLog("GET " + s.feedUrl + " -> HTTP " + std::to_string(code) + " - keeping the cache");
   onFeedFetchFinished(false);
}

void checkRunning(FeedState &s, const TG::Download &d)
{
   // Read while the worker runs: a torn value at worst delays the check by a frame.
   const long long cap = static_cast<long long>(FeedMaxBytes);
   // Either the bytes received or the announced size is enough to abort, so a reply that declares
   // 5,000,000 bytes ends early. The return below keeps the time check from ending the same fetch
   // twice.
   if(d.done > cap || d.total_size > cap)
   {
      feedLog("GET " + s.feedUrl + " -> over " + std::to_string(FeedMaxBytes) + " bytes, aborted");
      onFeedFetchFinished(false);
      return;
   }
   if(steadySeconds() - s.fetchStartTime > FeedTimeLimit)
   {
      feedLog("GET " + s.feedUrl + " -> timed out after " + std::to_string(int(FeedTimeLimit)) + " s");
      onFeedFetchFinished(false);
   }
}

void cacheLiveText(const std::string &text)
{
   if(!feedState.cacheEnabled)
   {
      feedLog("not cached (VNH_LAUNCHER_FEED override)");
      return;
   }
   ensureFeedDirs();
   const std::string path = feedJsonPath();
   feedLog(writeFileAtomic(path, text) ? "cached -> " + path : "could not write " + path);
}

} // namespace

void startFeedFetch()
{
   FeedState &s = feedState;
   if(s.fetchInFlight) return;
   if(s.remoteSource) startRemoteFetch(s);
   else readLocalFeed(s);
}

void pollFeedFetch()
{
   FeedState &s = feedState;
   if(!s.fetchInFlight)
   {
      if(s.polling && steadySeconds() >= s.nextPollTime) startFeedFetch();
      return;
   }
   TG::Download &d = *s.feedDownload;
   // The result fields are read only once the worker has ended.
   if(!d.wait(0)) checkRunning(s, d);
   else if(d.state == TG::DWNL_DONE) finishDone(s, d);
   else finishError(s, d);
}

void onFeedFetchFinished(const bool accepted)
{
   FeedState &s = feedState;
   retireDownload(s.feedDownload);
   s.fetchInFlight = false;
   s.showingCached = !accepted;
   // A failed attempt draws the old document again, this time flagged as cached.
   if(!accepted && s.document.loaded && s.polling) renderFeed(true);
   if(!s.firstFetchDone)
   {
      s.firstFetchDone = true;
      showNewsPlaceholder(accepted);
   }
   // Counted from the end of the attempt: after one that finishes at second 100, pollFeedFetch
   // starts the next at 160 at the earliest.
   s.nextPollTime = steadySeconds() + FeedPollInterval;
}

bool ingestFeed(const std::string &text, const std::string &source, const bool fromCache, const bool render)
{
   FeedState &s = feedState;
   // Needed beside checkRunning, which may not see a quick download pass the cap before it ends.
   if(text.size() > FeedMaxBytes)
   {
      feedLog(source + ": document too large (" + std::to_string(text.size()) + " > " + std::to_string(FeedMaxBytes) + " bytes) - rejected");
      return false;
   }
   JsonValue root;
   std::string error;
   if(!parseJson(text, root, &error))
   {
      feedLog(source + ": JSON parse failed: " + error + " - rejected");
      return false;
   }
   FeedDocument doc;
   std::vector<std::string> warnings;
   if(!parseFeed(root, doc, error, warnings))
   {
      feedLog(source + ": " + error + " - rejected");
      return false;
   }
   // With 25 warnings, 20 are logged and one more line reports the other 5.
   for(std::size_t i = 0; i < warnings.size() && i < ShownWarnings; i++) feedLog(source + ": warning: " + warnings[i]);
   if(warnings.size() > ShownWarnings) feedLog(source + ": " + std::to_string(warnings.size() - ShownWarnings) + " more warning(s) suppressed");
   feedLog(source + ": parse ok (" + std::to_string(text.size()) + " bytes, " + std::to_string(warnings.size()) + " warnings)");
   if(!fromCache) cacheLiveText(text);
   if(!render)
   {
      feedLog(source + ": not rendered (Play flow started)");
      return true;
   }
   s.document = std::move(doc);
   // The new document comes without a banner path, so applyFeedImage must not skip a picture just
   // because the previous document had already applied the same file.
   s.appliedBannerPath.clear();
   s.appliedSplashPath.clear();
   renderFeed(fromCache);
   applyFeedImages();
   // Has to come last: it keeps the files of the new document and of the queue that
   // applyFeedImages has just filled.
   pruneImageCache();
   return true;
}
