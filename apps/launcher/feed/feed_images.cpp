/*
 * Shows the pictures the feed document names, from the cache where possible and otherwise by
 * downloading them one at a time. applyFeedImages tries the cache and queues what is missing;
 * pollImageFetch then starts the next job or checks the running one, one step per frame. A
 * finished body is validated, hashed and stored before it is shown, and success, failure and
 * timeout alike end in onImageFetchFinished. The queue, the current job and the set of failed
 * paths live in feedState, and the cache path is what identifies a picture throughout.
 */
#include "feed/feed_images.h"

#include "feed/feed.h"
#include "feed/feed_files.h"
#include "Misc/Text.h"
#include "patcher/manifest_fetch.h"
#include "patcher/object_download.h"
#include "patcher/patch_state.h"
#include "shell/platform_helpers.h"
#include "ui/launcher_ui.h"

#include <set>

namespace {

const std::string OverCap = "over " + std::to_string(ImageMaxBytes) + " bytes";

// Feeds are polled repeatedly, so a new document often names a picture that is still on its way;
// this keeps it from being queued twice.
bool isQueuedOrInFlight(const FeedState &s, const std::string &path)
{
   if(s.imageInFlight && s.currentImage.path == path) return true;
   for(const FeedImageJob &job : s.imageQueue) if(job.path == path) return true;
   return false;
}

void showShippedSplash(FeedState &s)
{
   // Forgetting the path lets applyFeedImage set the same downloaded splash again if a later
   // document returns to it.
   s.appliedSplashPath.clear();
   setSplashImage("");
}

// A cached file is used only when it still passes the checks; one that fails is deleted so it is fetched again.
bool applyCached(const FeedImageJob &job)
{
   if(!isRegularFile(job.path)) return false;
   std::string bytes, reason;
   if(!readFileCapped(job.path, ImageMaxBytes, bytes)) reason = "unreadable";
   else if(validateImageBytes(job.extension, bytes, reason))
   {
      applyFeedImage(job);
      return true;
   }
   feedLog("cached " + job.path + " rejected (" + reason + ") - deleted");
   removeFileUtf8(job.path);
   return false;
}

void applyRole(FeedState &s, const FeedImageRef &ref, const bool isSplash)
{
   // The shipped picture is recognised by its hash alone, whatever URL the feed gives for it.
   if(isSplash && !ref.url.empty() && ref.sha256 == shippedSplashSha256())
   {
      feedLog("splash is the shipped default (feed sha256) - no download");
      showShippedSplash(s);
      return;
   }
   if(ref.url.empty())
   {
      if(isSplash) showShippedSplash(s);
      return;
   }
   // The braces fill FeedImageJob in its declared order, so reordering that struct would break
   // this line.
   const FeedImageJob job{ref.url, ref.sha256, ref.extension, isSplash, imageCachePath(ref)};
   if(applyCached(job)) return;
   // Tested after the cache, so a path that failed earlier is still shown if a valid file for it
   // exists by now.
   if(s.failedImages.count(job.path) || isQueuedOrInFlight(s, job.path)) return;
   s.imageQueue.push_back(job);
}

void startNextImage(FeedState &s)
{
   // Copied before the pop, because the job must stay known to isQueuedOrInFlight and
   // pruneImageCache while it is no longer in the queue.
   s.currentImage = s.imageQueue.front();
   s.imageQueue.pop_front();
   s.imageInFlight = true;
   s.imageStartTime = steadySeconds();
   feedLog("fetching " + std::string(s.currentImage.isSplash ? "splash " : "banner image ") + s.currentImage.url + " -> " + s.currentImage.path);
   s.imageDownload = std::make_unique<TG::Download>();
   s.imageDownload->create(TG::FromUTF8(s.currentImage.url.c_str()), {nullptr, 0}, {nullptr, 0}, 0, -1, false, false, nullptr);
}

// Checks, hashes and stores a complete body; a picture with a hash is stored only once it matched.
void finishBody(FeedState &s, const std::string &body)
{
   const FeedImageJob job = s.currentImage;
   std::string reason;
   if(body.size() > ImageMaxBytes) return onImageFetchFinished(false, OverCap);
   if(!validateImageBytes(job.extension, body, reason)) return onImageFetchFinished(false, reason);
   const std::string got = sha256Hex(body.data(), body.size());
   // Without this test, a job that has no hash of its own would skip the comparison below and be
   // stored unhashed.
   if(got.empty()) return onImageFetchFinished(false, "could not hash the body");
   if(!job.sha256.empty() && got != job.sha256)
      return onImageFetchFinished(false, "sha256 mismatch (got " + got.substr(0, 12) + "..., feed said " + job.sha256.substr(0, 12) + "...)");
   ensureFeedDirs();
   if(!writeFileAtomic(job.path, body)) return onImageFetchFinished(false, "could not write the cache file");
   feedLog("cached " + std::to_string(body.size()) + " bytes sha256=" + got + " -> " + job.path);
   onImageFetchFinished(true, "");
   // The document may have been replaced during the download. If the feed changed its banner from
   // one picture to another meanwhile, the first is cached but not shown; comparing cache paths
   // covers both URL and hash.
   const FeedImageRef &named = job.isSplash ? s.document.splash : s.document.bannerImage;
   if(!named.url.empty() && imageCachePath(named) == job.path) applyFeedImage(job);
   else feedLog("image " + job.url + " is no longer what the feed names - cached, not shown");
}

void checkRunningImage(const FeedState &s, const TG::Download &d)
{
   // Read while the worker runs: a torn value at worst delays the check by a frame.
   const long long cap = static_cast<long long>(ImageMaxBytes);
   if(d.done > cap || d.total_size > cap) onImageFetchFinished(false, OverCap + " (aborted mid-download)");
   else if(steadySeconds() - s.imageStartTime > ImageTimeLimit) onImageFetchFinished(false, "timed out");
}

} // namespace

const char *shippedSplashSha256() { return VNH_SHIPPED_SPLASH_SHA256; }

std::string imageCachePath(const FeedImageRef &ref)
{
   // Two URLs with the same hash and extension share one file, and a new hash gives a new path.
   // Hashing the URL when no hash is given yields a name free of slashes and other characters a
   // file name cannot hold.
   const std::string name = ref.sha256.empty() ? sha256Hex(ref.url.data(), ref.url.size()) : ref.sha256;
   return feedCacheDir() + "/" + name + "." + ref.extension;
}

void applyFeedImages()
{
   FeedState &s = feedState;
   if(!s.imagesAllowed) return;
   // The banner goes first, so when both are missing it is also downloaded first.
   applyRole(s, s.document.bannerImage, false);
   applyRole(s, s.document.splash, true);
}

void pollImageFetch()
{
   FeedState &s = feedState;
   if(!s.imageInFlight)
   {
      if(!s.imageQueue.empty()) startNextImage(s);
      return;
   }
   const TG::Download &d = *s.imageDownload;
   // The result fields are read only once the worker has ended.
   if(!s.imageDownload->wait(0)) return checkRunningImage(s, d);
   const int code = int(d.status);
   if(d.state != TG::DWNL_DONE) return onImageFetchFinished(false, "HTTP " + std::to_string(code) + " (no reply = 0)");
   if(code != 200 || !d.body || d.size <= 0) return onImageFetchFinished(false, "HTTP " + std::to_string(code) + " / empty body");
   // finishBody gets its own copy of the bytes, since it retires the download before it is done.
   finishBody(s, std::string(reinterpret_cast<const char *>(d.body), std::size_t(d.size)));
}

void onImageFetchFinished(const bool ok, const std::string &reason)
{
   FeedState &s = feedState;
   if(!ok)
   {
      feedLog("image " + s.currentImage.url + " failed: " + reason);
      // Keeps applyRole from queuing this path again with the next poll. A feed that corrects the
      // hash gives another path and so gets a new try.
      s.failedImages.insert(s.currentImage.path);
   }
   retireDownload(s.imageDownload);
   s.imageInFlight = false;
}

void applyFeedImage(const FeedImageJob &job)
{
   FeedState &s = feedState;
   if(job.isSplash)
   {
      if(job.path == s.appliedSplashPath) return;
      // Set before the content check, so a splash that turns out to be the shipped one is not
      // hashed again on a repeated call.
      s.appliedSplashPath = job.path;
      // A splash with a hash was already compared in applyRole; one without can be recognised only
      // by hashing its file.
      if(job.sha256.empty() && sha256FileHex(job.path) == shippedSplashSha256())
      {
         feedLog("splash " + job.url + " is the shipped default (content hash) - keeping #art");
         setSplashImage("");
         return;
      }
      setSplashImage(job.path);
      feedLog("splash applied: " + job.path);
      return;
   }
   if(job.path == s.appliedBannerPath) return;
   s.appliedBannerPath = job.path;
   s.document.news.bannerImagePath = job.path;
   showNews(s.document.news);
   feedLog("banner image applied: " + job.path);
}

void pruneImageCache()
{
   const FeedState &s = feedState;
   // Files wanted by the current document, the running download or the queue stay; every other
   // plain file in the folder goes, whatever wrote it.
   std::set<std::string> kept;
   if(!s.document.bannerImage.url.empty()) kept.insert(imageCachePath(s.document.bannerImage));
   if(!s.document.splash.url.empty()) kept.insert(imageCachePath(s.document.splash));
   if(s.imageInFlight) kept.insert(s.currentImage.path);
   for(const FeedImageJob &job : s.imageQueue) kept.insert(job.path);
   const std::string dir = feedCacheDir();
   std::vector<std::string> names;
   // The result can be ignored: a failed listing leaves names empty and nothing is removed.
   listFiles(dir, names);
   int pruned = 0;
   for(const std::string &name : names)
   {
      // Must be joined exactly as imageCachePath does it, because kept is searched by the whole
      // string.
      const std::string path = dir + "/" + name;
      if(kept.count(path)) continue;
      removeFileUtf8(path);
      pruned++;
   }
   if(pruned) feedLog("pruned " + std::to_string(pruned) + " unreferenced file(s) from " + dir);
}
