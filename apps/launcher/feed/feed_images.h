#pragma once
// The feed's banner and splash pictures: references in the document, byte checks, downloads and
// the cache.
#include "shell/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t   ImageMaxBytes  = 2097152;
inline constexpr std::int64_t  ImageMaxSide   = 4096;     // pixels
inline constexpr std::int64_t  ImageMaxMpx    = 8;        // megapixels of 1,048,576
inline constexpr double        ImageTimeLimit = 20;       // seconds a download may run

struct FeedImageRef {
   std::string url;                       // trusted
   std::string sha256;                    // 64 lower-case hex digits, or empty
   std::string extension;                 // "webp", "png", "jpg" or "jpeg"
};

struct FeedImageJob {
   std::string url;
   std::string sha256;
   std::string extension;
   bool        isSplash = false;          // else the banner
   std::string path;                      // cache path of the file
};

struct ImageSize {
   std::int64_t width = 0;
   std::int64_t height = 0;
   bool         animated = false;         // WebP only
};

FeedImageRef readImageRef         (const JsonValue &object, const char *name, std::vector<std::string> &warnings);
std::string  imageExtensionOf     (const std::string &url);   // "" when not webp/png/jpg/jpeg
bool         validateImageBytes   (const std::string &extension, const std::string &bytes, std::string &reason);
bool         magicMatchesExtension(const std::string &extension, const std::string &bytes);
bool         readImageSize        (const std::string &extension, const std::string &bytes, ImageSize &size); // header fields only

std::string  imageCachePath       (const FeedImageRef &ref);  // named by the hash the document gives, else by the URL's
const char  *shippedSplashSha256  ();                         // of the splash picture the build ships
void         applyFeedImages      ();                         // after every accepted and rendered document
void         pruneImageCache      ();                         // after applyFeedImages
void         pollImageFetch       ();                         // once per frame
void         onImageFetchFinished (bool ok, const std::string &reason); // the common end of a download
void         applyFeedImage       (const FeedImageJob &job);  // its file is cached and valid
