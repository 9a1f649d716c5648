#pragma once
// The feed's banner and splash pictures: references in the document, downloads and the cache.
#include "shell/json.h"

#include <string>
#include <vector>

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

FeedImageRef readImageRef   (const JsonValue &object, const char *name, std::vector<std::string> &warnings);
void         applyFeedImages();           // after every accepted and rendered document
void         pruneImageCache();           // after applyFeedImages
void         pollImageFetch ();           // once per frame
