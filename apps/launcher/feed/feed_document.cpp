/*
 * Turns a parsed JSON feed into a FeedDocument. parseFeed refuses the whole document only when the
 * root is not an object or the version is not 1; other faults cost just the field or entry
 * concerned, mostly with a warning. The section readers fill a local document that replaces the
 * caller's at the end. Text passes through control-character cleaning and a length cap, and dates
 * become seconds since 1970 in UTC. feedLink later looks up the links of the document held in
 * feedState.
 */
#include "feed/feed_document.h"

#include "feed/feed.h"
#include "feed/url_trust.h"
#include "shell/platform_helpers.h"

#include <limits>

namespace {

// Counted in code points, not bytes; the ellipsis added by a cut comes on top.
constexpr std::size_t TitleCap = 120, SummaryCap = 300, DateCap = 32, NoticeCap = 160, StampCap = 40, EchoCap = 20;

// The text of a string value cleaned and cut without a warning; "" for other kinds.
std::string quietText(const JsonValue &value, const std::size_t cap)
{
   return value.type == JsonType::String ? truncateCodePoints(sanitizeControlChars(value.text), cap) : "";
}

bool isOneOf(const std::string &text, std::initializer_list<const char *> names)
{
   for(const char *name : names) if(text == name) return true;
   return false;
}

// True only for an object. Null is passed over silently, while any other kind leaves a warning, so
// callers can simply return on false.
bool objectOrAbsent(const JsonValue &value, const char *name, std::vector<std::string> &warnings)
{
   if(value.type == JsonType::Object) return true;
   if(value.type != JsonType::Null) warnings.push_back(std::string(name) + " is neither object nor null - ignored");
   return false;
}

void readLinks(const JsonValue &links, FeedDocument &doc, std::vector<std::string> &warnings)
{
   if(links.type != JsonType::Object) return;
   for(const char *key : {"news", "account", "status", "forum"})
   {
      const std::string url = readFeedUrl(links.member(key), std::string("links.") + key, warnings);
      // An empty result is not stored, so feedLink answers "" for that key.
      if(!url.empty()) doc.links[key] = url;
   }
   const auto news = doc.links.find("news");
   doc.news.newsLink = news == doc.links.end() ? "" : news->second;
}

void readBanner(const JsonValue &banner, FeedDocument &doc, std::vector<std::string> &warnings)
{
   if(!objectOrAbsent(banner, "banner", warnings)) return;
   doc.news.bannerTitle   = readFeedText(banner.member("title"), TitleCap, "banner.title", warnings);
   doc.news.bannerSummary = readFeedText(banner.member("summary"), SummaryCap, "banner.summary", warnings);
   doc.news.bannerLink    = readFeedUrl(banner.member("link"), "banner.link", warnings);
   doc.bannerImage        = readImageRef(banner, "banner", warnings);
}

void readPost(const JsonValue &entry, const std::size_t index, FeedNews &news, std::vector<std::string> &warnings)
{
   const std::string prefix = "posts[" + std::to_string(index) + "]";
   if(entry.type != JsonType::Object)
   {
      warnings.push_back(prefix + " is not an object - dropped");
      return;
   }
   FeedPost post;
   // Lowercased before the check, so "News" is accepted. An unknown kind returns before the other
   // fields are read and so gives a single warning.
   post.kind = toLowerAscii(entry.member("kind").asString(""));
   if(!isOneOf(post.kind, {"news", "notice", "patch"}))
   {
      warnings.push_back(prefix + ".kind '" + truncateCodePoints(sanitizeControlChars(post.kind), EchoCap) + "' unknown - dropped");
      return;
   }
   post.title   = readFeedText(entry.member("title"), TitleCap, prefix + ".title", warnings);
   post.summary = readFeedText(entry.member("summary"), SummaryCap, prefix + ".summary", warnings);
   post.date    = readFeedText(entry.member("date"), DateCap, prefix + ".date", warnings);
   post.link    = readFeedUrl(entry.member("link"), prefix + ".link", warnings);
   // The title is the one text a post must have; an empty summary, date or link is kept as it is.
   if(post.title.empty()) warnings.push_back(prefix + " has no title - dropped");
   else news.posts.push_back(std::move(post));
}

void readPosts(const JsonValue &posts, FeedNews &news, std::vector<std::string> &warnings)
{
   if(posts.type == JsonType::Null) return;
   if(posts.type != JsonType::Array)
   {
      warnings.push_back("posts is not an array - ignored");
      return;
   }
   const std::size_t n = posts.size();
   if(n > FeedMaxPosts) warnings.push_back("posts has " + std::to_string(n) + " entries - keeping the first " + std::to_string(FeedMaxPosts));
   if(n > FeedPostsLooked) warnings.push_back("posts: only the first " + std::to_string(FeedPostsLooked) + " entries are examined");
   // A dropped entry does not use up a place, so later ones can fill in until FeedMaxPosts are
   // kept. FeedPostsLooked bounds the work, and the warnings, when a long list is mostly bad.
   for(std::size_t i = 0; i < n && i < FeedPostsLooked && news.posts.size() < FeedMaxPosts; i++) readPost(posts.at(i), i, news, warnings);
}

void readNoticeDate(const JsonValue &notice, const char *name, bool &has, std::int64_t &at, FeedDocument &doc,
                    std::vector<std::string> &warnings)
{
   const JsonValue &value = notice.member(name);
   // Null means that the notice has no limit on this side, which is not a bad date: has stays as
   // it was and nothing is reported.
   if(value.type == JsonType::Null) return;
   if(value.type == JsonType::String)
   {
      if(const auto seconds = parseIso8601(value.text))
      {
         has = true;
         at = *seconds;
         return;
      }
   }
   // Only the flag is set; has and at are left alone, so a bad date is not mistaken for a real
   // limit.
   doc.noticeDatesBad = true;
   const std::string shown = value.type == JsonType::String ? value.text : "<non-string>";
   warnings.push_back(std::string("notice.") + name + " is not an ISO-8601 date: '" + truncateCodePoints(sanitizeControlChars(shown), StampCap)
                      + "' - trusting the server (shown)");
}

void readNotice(const JsonValue &notice, FeedDocument &doc, std::vector<std::string> &warnings)
{
   if(!objectOrAbsent(notice, "notice", warnings)) return;
   std::string level = toLowerAscii(notice.member("level").asString(""));
   if(!isOneOf(level, {"info", "maintenance", "offline"}))
   {
      warnings.push_back("notice.level '" + truncateCodePoints(sanitizeControlChars(level), EchoCap) + "' unknown - showing as info");
      level = "info";
   }
   doc.noticeMessage = readFeedText(notice.member("message"), NoticeCap, "notice.message", warnings);
   // Without a message noticeLevel keeps its default, which is what hides the notice. An unknown
   // level, by contrast, still shows, as info.
   if(doc.noticeMessage.empty()) warnings.push_back("notice has no message - hidden");
   else doc.noticeLevel = level;
   readNoticeDate(notice, "startsAt", doc.hasStartsAt, doc.startsAt, doc, warnings);
   readNoticeDate(notice, "endsAt", doc.hasEndsAt, doc.endsAt, doc, warnings);
}

bool anyRowDown(const JsonValue &rows)
{
   if(rows.type != JsonType::Array) return false;
   for(const JsonValue &row : rows.elements)
   {
      const JsonValue &ok = row.member("ok");
      // Only an explicit false counts as down; a row whose ok is missing or not a boolean is
      // ignored.
      if(ok.type == JsonType::Bool && !ok.boolean) return true;
   }
   return false;
}

void readStatus(const JsonValue &status, FeedDocument &doc, std::vector<std::string> &warnings)
{
   // playable must be a real boolean. Otherwise hasStatus is not set, and none of the other status
   // fields are read.
   if(status.type != JsonType::Object || status.member("playable").type != JsonType::Bool)
   {
      warnings.push_back("status.playable missing - pip stays unknown");
      return;
   }
   doc.hasStatus     = true;
   doc.playable      = status.member("playable").boolean;
   doc.degraded      = anyRowDown(status.member("rows"));
   doc.realm         = readRealmInfo(status);
   doc.checkedAtText = quietText(status.member("checkedAt"), StampCap);
   if(doc.checkedAtText.empty()) return;
   // A bad time costs only checkedAt; the text and the rest of the status stay.
   if(const auto seconds = parseIso8601(doc.checkedAtText)) doc.checkedAt = *seconds;
   else warnings.push_back("status.checkedAt is not an ISO-8601 date: '" + doc.checkedAtText + "'");
}

bool digitsAt(const std::string &text, const std::size_t at, const std::size_t count, int &value)
{
   // Checked before any character is read, so callers may pass a position past the end. On a bad
   // character value holds the digits so far, so it counts only when the result is true.
   if(at + count > text.size()) return false;
   value = 0;
   for(std::size_t i = at; i < at + count; i++)
   {
      if(text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
   }
   return true;
}

// Days of the proleptic Gregorian date since 1970-01-01; a day past the month's end carries on.
std::int64_t daysFromCivil(std::int64_t y, const int m, const int d)
{
   // Years are counted from March, which puts the leap day last: January and February belong to
   // the year before. The division below expects a year that is not negative, which parseIso8601
   // ensures.
   y -= m <= 2;
   const std::int64_t era = y / 400;
   const std::int64_t yoe = y - era * 400;
   const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
   const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
   // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
   // 146097 + 135080 is 719468, and the result is 0.
   return era * 146097 + doe - 719468;
}

// The zone from at to the end: "", "Z", or +hh, +hh:, +hh:mm, +hhmm; offset in seconds east of UTC.
bool readZone(const std::string &text, std::size_t at, std::int64_t &offset)
{
   offset = 0;
   // No zone at all is taken as UTC.
   if(at == text.size()) return true;
   if((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return true;
   if(text[at] != '+' && text[at] != '-') return false;
   const int sign = text[at] == '-' ? -1 : 1;
   int hours = 0, minutes = 0;
   if(!digitsAt(text, at + 1, 2, hours) || hours > 23) return false;
   at += 3;
   if(at < text.size() && text[at] == ':') at++;
   if(at < text.size())
   {
      if(!digitsAt(text, at, 2, minutes) || minutes > 59 || at + 2 != text.size()) return false;
   }
   // "-0530" gives hours 5 and minutes 30, so the offset is -19800.
   offset = sign * (hours * 3600 + minutes * 60);
   return true;
}

// The number cut toward zero, saturated at the 64-bit ends, so a huge version is reported as read.
std::int64_t truncatedVersion(const double v)
{
   // NaN is the one value unequal to itself. It has to be caught first, because it would pass both
   // range tests and casting it to an integer is undefined.
   if(!(v == v)) return 0;
   if(v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
   if(v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
   return std::int64_t(v);
}

} // namespace

std::string sanitizeControlChars(const std::string &text)
{
   std::string out = text;
   // Line breaks and tabs become spaces, one for one, so the length does not change. The unsigned
   // cast keeps UTF-8 bytes, which may be negative as char, from being replaced.
   for(char &c : out) if(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
   return out;
}

std::string truncateCodePoints(const std::string &text, const std::size_t cap, bool *const cut)
{
   if(cut) *cut = false;
   std::size_t points = 0;
   for(std::size_t j = 0; j < text.size(); j++)
   {
      const unsigned char c = static_cast<unsigned char>(text[j]);
      // Bytes 0x80 to 0xBF continue a UTF-8 character and are not counted. The cut thus falls
      // before the first byte of a character and splits none: "héllo" with a cap of 3 becomes
      // "hél…", while a text of exactly 3 is returned whole.
      if(c >= 0x80 && c <= 0xBF) continue;
      if(++points > cap)
      {
         if(cut) *cut = true;
         return text.substr(0, j) + "\xE2\x80\xA6";
      }
   }
   return text;
}

std::string readFeedText(const JsonValue &value, const std::size_t cap, const std::string &label, std::vector<std::string> &warnings)
{
   if(value.type != JsonType::String) return "";
   bool cut = false;
   std::string text = truncateCodePoints(sanitizeControlChars(value.text), cap, &cut);
   // The byte count is that of the original text, so it can be well above the number of
   // characters.
   if(cut) warnings.push_back(label + " over " + std::to_string(cap) + " chars (" + std::to_string(value.text.size()) + " bytes) - capped");
   return text;
}

std::optional<std::int64_t> parseIso8601(const std::string &text)
{
   int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
   // The length test comes first because it makes the two fixed indexes valid.
   if(text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
   if(!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day)) return std::nullopt;
   if(year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
   std::size_t at = 10;
   // The time is optional, and a date alone means midnight. Once a separator is there, hours and
   // minutes are required, while seconds and a fraction are not.
   if(at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' '))
   {
      if(!digitsAt(text, 11, 2, hour) || text.size() < 16 || text[13] != ':' || !digitsAt(text, 14, 2, minute)) return std::nullopt;
      at = 16;
      if(at < text.size() && text[at] == ':')
      {
         if(!digitsAt(text, 17, 2, second)) return std::nullopt;
         at = 19;
      }
      if(at < text.size() && text[at] == '.')
      {
         // At least one digit must follow the point. The digits are then discarded, since the
         // result is in whole seconds.
         const std::size_t first = ++at;
         while(at < text.size() && text[at] >= '0' && text[at] <= '9') at++;
         if(at == first) return std::nullopt;
      }
      // Second 60 is allowed for leap seconds and simply runs on into the next minute.
      if(hour > 23 || minute > 59 || second > 60) return std::nullopt;
   }
   std::int64_t offset = 0;
   if(!readZone(text, at, offset)) return std::nullopt;
   // 2024-03-01T12:30:00+02:00 is day 19783, or 1709251200; adding 45000 for the time and taking
   // off 7200 for the zone gives 1709289000.
   return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

bool parseFeed(const JsonValue &root, FeedDocument &out, std::string &error, std::vector<std::string> &warnings)
{
   if(root.type != JsonType::Object)
   {
      error = "document is not an object";
      return false;
   }
   const JsonValue &version = root.member("v");
   const bool numeric = version.type == JsonType::Number;
   // A fraction is cut before the comparison, so 1.9 is accepted as version 1 and 0.5 is refused
   // as 0.
   const std::int64_t number = numeric ? truncatedVersion(version.number) : 0;
   if(!numeric || number != 1)
   {
      error = "unsupported feed version v=" + (numeric ? std::to_string(number) : std::string("<missing>"));
      return false;
   }
   // Built apart from out, so a refused document leaves the caller's last good one untouched.
   FeedDocument doc;
   doc.loaded    = true;
   doc.generated = quietText(root.member("generated"), StampCap);
   readLinks(root.member("links"), doc, warnings);
   readBanner(root.member("banner"), doc, warnings);
   readPosts(root.member("posts"), doc.news, warnings);
   doc.news.postCount = std::int32_t(doc.news.posts.size());
   readNotice(root.member("notice"), doc, warnings);
   readStatus(root.member("status"), doc, warnings);
   if(objectOrAbsent(root.member("splash"), "splash", warnings)) doc.splash = readImageRef(root.member("splash"), "splash", warnings);
   out = std::move(doc);
   return true;
}

std::string feedLink(const char *const key)
{
   const auto &links = feedState.document.links;
   // A null key is looked up as "", which readLinks does not store, so it gives "" like an unknown
   // key.
   const auto found = links.find(key ? key : "");
   return found == links.end() ? "" : found->second;
}
