#pragma once
// The news feed: one document from the web site (or a local file), checked, cached per user and
// shown until the Play flow starts. Everything here runs on the main thread.
#include "feed/feed_document.h"
#include "feed/feed_images.h"
#include "feed/feed_render.h"
#include "Net/Download.h"
#include "shell/realm_preflight.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

inline constexpr const char *FeedBuiltInUrl = "https://www.varnhollow.com/api/launcher";

struct FeedState {
   bool                          polling = true;        // cleared for good by stopFeedPolling
   bool                          remoteSource = true;   // feedUrl is http(s); else a local path
   bool                          cacheEnabled = true;   // false when VNH_LAUNCHER_FEED is set
   bool                          imagesAllowed = true;  // false when the cache path is not ASCII
   std::int32_t                  realmCode = -1;        // from the pre-flight: 1 playable, 0 not, -1 unknown
   bool                          statusUnreachable = false; // the last pre-flight got no reply: unknown until one comes
   RealmInfo                     realm;
   std::string                   feedUrl;               // with its language parameter, or a local path
   FeedImageJob                  currentImage;
   std::string                   appliedBannerPath;
   std::string                   appliedSplashPath;     // empty: the shipped art
   FeedDocument                  document;              // the last accepted document
   std::deque<FeedImageJob>      imageQueue;            // oldest first
   std::set<std::string>         failedImages;          // cache paths never retried in this process
   bool                          started = false;
   bool                          firstFetchDone = false;
   bool                          rendered = false;
   bool                          showingCached = false; // what is shown did not come from the last attempt
   bool                          fetchInFlight = false;
   bool                          imageInFlight = false;
   std::unique_ptr<TG::Download> feedDownload;
   double                        fetchStartTime = 0;    // steadySeconds
   double                        nextPollTime = 0;
   double                        imageStartTime = 0;
   std::unique_ptr<TG::Download> imageDownload;
};

extern FeedState   feedState;
extern std::string feedDefaultUrl;                      // FeedBuiltInUrl unless replaced before startFeed

void startFeed      ();                                 // once; later calls do nothing
void feedPoll       ();                                 // per frame
double feedRestSeconds();                               // how long the feed needs no frame: negative while a fetch is under way, infinite without a poll to come
void stopFeedPolling();                                 // no fetch starts after it
bool shutdownFeed   ();                                 // false when a retired download's thread is still running
void retireDownload (std::unique_ptr<TG::Download> &slot); // stopped and destroyed on a thread of its own
void feedLog        (const std::string &text);          // "[feed] " + text

std::string feedDir     ();
std::string feedCacheDir();
std::string feedJsonPath();
void        ensureFeedDirs();                           // every level down to the cache folder; failures ignored

bool        readFileCapped(const std::string &path, std::size_t cap, std::string &out); // may read up to cap + 64 KiB
bool        isRegularFile (const std::string &path);    // follows links; a folder or a FIFO is not one

using FeedClock = double (*)();
double steadySeconds();                                 // monotonic seconds
void   setFeedClock(FeedClock clock);                   // null: the monotonic clock again
