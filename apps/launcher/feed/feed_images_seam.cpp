/*
 * Does nothing: image calls return immediately and readImageRef yields a default-constructed
 * reference.
 */
#include "feed/feed_images.h"

FeedImageRef readImageRef(const JsonValue &, const char *, std::vector<std::string> &) { return {}; }
void applyFeedImages() {}
void pruneImageCache() {}
void pollImageFetch() {}
