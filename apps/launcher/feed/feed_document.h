#pragma once
// The feed document: what the web site says, checked and capped. Every text is plain UTF-8 with
// control bytes turned into spaces; nothing here is escaped or turned into markup.
#include "feed/feed_images.h"
#include "shell/json.h"
#include "shell/realm_preflight.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr int FeedMaxPosts     = 30;
inline constexpr int FeedPostsLooked  = 90;     // entries examined at most

struct FeedPost {
   std::string kind;                      // "news", "notice" or "patch"
   std::string date;                      // free text
   std::string title;                     // never empty
   std::string summary;
   std::string link;                      // trusted or empty
};

struct FeedNews {
   std::string           bannerTitle;
   std::string           bannerSummary;
   std::string           bannerImagePath;     // local cache path once shown; never set by the reader
   std::string           bannerLink;
   std::vector<FeedPost> posts;               // at most FeedMaxPosts, in document order
   std::string           newsLink;
   std::int32_t          postCount = 0;
};

struct FeedDocument {
   bool                               loaded = false;
   std::string                        generated;
   FeedNews                           news;
   std::string                        noticeLevel;     // "info", "maintenance", "offline"; empty: no notice
   std::string                        noticeMessage;
   bool                               hasStartsAt = false;
   bool                               hasEndsAt = false;
   bool                               noticeDatesBad = false;
   std::int64_t                       startsAt = 0;    // seconds since 1970-01-01 UTC
   std::int64_t                       endsAt = 0;
   bool                               hasStatus = false;
   bool                               playable = false;
   bool                               degraded = false;
   RealmInfo                          realm;
   std::string                        checkedAtText;
   std::int64_t                       checkedAt = 0;   // 0 when unreadable
   FeedImageRef                       bannerImage;
   FeedImageRef                       splash;
   std::map<std::string, std::string> links;           // "news", "account", "status", "forum"
};

// False with error set and out untouched for a root that is not an object or a version other than 1.
bool        parseFeed           (const JsonValue &root, FeedDocument &out, std::string &error, std::vector<std::string> &warnings);
std::string feedLink            (const char *key);    // of the current document; "" when absent
std::string readFeedText        (const JsonValue &value, std::size_t cap, const std::string &label, std::vector<std::string> &warnings);
std::string sanitizeControlChars(const std::string &text);                   // bytes below 0x20 and 0x7F become spaces
std::string truncateCodePoints  (const std::string &text, std::size_t cap, bool *cut = nullptr); // U+2026 added past the cap
std::optional<std::int64_t> parseIso8601(const std::string &text);          // seconds since 1970-01-01 UTC
