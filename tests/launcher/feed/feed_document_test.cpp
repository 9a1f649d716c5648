/*
 * Checks how parseFeed turns a JSON tree into a FeedDocument, and tries the text and date helpers
 * on their own. The document tests mainly go through parse, which reads the text with parseJson,
 * hands the tree to parseFeed and returns document, error and warnings together. A bad version
 * rejects the whole document, while smaller faults leave it accepted with warnings. Warning lists
 * are compared in order and word for word, so rewording a message or moving a check in the parser
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "feed/feed_document.h"
#include "shell/json.h"

#include <optional>
#include <string>
#include <vector>

namespace {

struct Parsed {
   bool                     ok = false;
   FeedDocument             doc;
   std::string              error;
   std::vector<std::string> warnings;
};

// Uses EXPECT because ASSERT_TRUE can only return from a void function. Text that is not JSON is
// reported with its source, and parseFeed still runs on whatever root holds.
Parsed parse(const std::string &json)
{
   Parsed p;
   JsonValue root;
   std::string jsonError;
   EXPECT_TRUE(parseJson(json, root, &jsonError)) << jsonError << "\n" << json;
   p.ok = parseFeed(root, p.doc, p.error, p.warnings);
   return p;
}

std::string repeat(const std::string &unit, int n)
{
   std::string out;
   for(int i = 0; i < n; i++) out += unit;
   return out;
}

// A status member that brings no warning. Without it every accepted document also gets
// "status.playable missing", which would have to stand in each expected list.
const std::string Status = R"("status":{"playable":true})";

TEST(ParseFeed, frameErrorsRejectAndLeaveTheOutputAlone)
{
   // The version is cut toward zero and clamped to 64 bits before it is printed: -0.5 gives 0, and
   // 1e30 gives 9223372036854775807. A string such as "1" counts as missing, the same as no v at
   // all.
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1]", "document is not an object"},
      {R"({"v":2})", "unsupported feed version v=2"},
      {R"({"v":"1"})", "unsupported feed version v=<missing>"},
      {R"({"x":1})", "unsupported feed version v=<missing>"},
      {R"({"v":-0.5,"v":0})", "unsupported feed version v=0"},
      {R"({"v":1e30})", "unsupported feed version v=9223372036854775807"},
      {R"({"v":-1e30})", "unsupported feed version v=-9223372036854775808"},
   };
   for(const auto &[json, error] : cases)
   {
      JsonValue root;
      ASSERT_TRUE(parseJson(json, root, nullptr));
      FeedDocument out;
      // A mark set beforehand: if parseFeed cleared or half filled the output before refusing, it
      // would be gone.
      out.generated = "kept";
      std::string got;
      std::vector<std::string> warnings;
      EXPECT_FALSE(parseFeed(root, out, got, warnings)) << json;
      EXPECT_EQ(got, error) << json;
      EXPECT_EQ(out.generated, "kept");
   }
   // 1.7 is cut to 1, so it passes as the supported version.
   const Parsed fraction = parse(R"({"v":1.7,)" + Status + "}");
   EXPECT_TRUE(fraction.ok);
   EXPECT_TRUE(fraction.warnings.empty());
}

TEST(ParseFeed, versionAloneIsAnEmptyDocumentWithOneWarning)
{
   const Parsed p = parse(R"({"v":1})");
   ASSERT_TRUE(p.ok);
   EXPECT_TRUE(p.doc.loaded);
   EXPECT_EQ(p.doc.news.postCount, 0);
   EXPECT_TRUE(p.doc.noticeLevel.empty());
   EXPECT_FALSE(p.doc.hasStatus);
   EXPECT_EQ(p.warnings, std::vector<std::string>{"status.playable missing - pip stays unknown"});
}

TEST(ParseFeed, textsAreCleanedAndCappedInCodePoints)
{
   const std::string title = repeat("\xC3\xA9", 130); // 130 code points, 260 bytes
   const Parsed p = parse(R"({"v":1,"banner":{"title":")" + title + R"(","summary":"a\tb\u0000c"},"generated":")" + repeat("g", 45) + "\"," + Status + "}");
   ASSERT_TRUE(p.ok);
   EXPECT_EQ(p.doc.news.bannerTitle, repeat("\xC3\xA9", 120) + "\xE2\x80\xA6");
   EXPECT_EQ(p.doc.news.bannerSummary, std::string("a b c"));
   // The cap of 40 on generated works like the one on the title, but cutting it adds no warning.
   EXPECT_EQ(p.doc.generated, repeat("g", 40) + "\xE2\x80\xA6");
   EXPECT_EQ(p.warnings, std::vector<std::string>{"banner.title over 120 chars (260 bytes) - capped"});
}

TEST(ParseFeed, markupArrivesAsPlainTextWithControlsAsSpaces)
{
   const Parsed p = parse(R"({"v":1,"posts":[{"kind":"news","title":"<b>&amp;</b>\tx"}],)" + Status + "}");
   ASSERT_TRUE(p.ok);
   ASSERT_EQ(p.doc.news.posts.size(), 1u);
   EXPECT_EQ(p.doc.news.posts[0].title, "<b>&amp;</b> x");
}

// Two limits work together: at most 90 entries are looked at, and at most 30 of those are kept. A
// dropped entry uses up the first limit but not the second.
TEST(ParseFeed, postsAreExaminedUpToNinetyAndKeptUpToThirty)
{
   std::string all, untitled;
   for(int i = 0; i < 100; i++)
   {
      const std::string sep = i ? "," : "";
      all += sep + R"({"kind":"news","title":"t)" + std::to_string(i) + R"("})";
      // Entries 0 to 59 lack a title, so the 30 kept ones must be 60 to 89, exactly the end of the
      // examined range.
      untitled += sep + (i < 60 ? std::string(R"({"kind":"patch"})") : R"({"kind":"patch","title":"t)" + std::to_string(i) + R"("})");
   }
   const Parsed full = parse(R"({"v":1,"posts":[)" + all + "]," + Status + "}");
   ASSERT_TRUE(full.ok);
   EXPECT_EQ(full.warnings, (std::vector<std::string>{"posts has 100 entries - keeping the first 30",
                                                      "posts: only the first 90 entries are examined"}));
   ASSERT_EQ(full.doc.news.postCount, 30);
   EXPECT_EQ(full.doc.news.posts.back().title, "t29");

   const Parsed late = parse(R"({"v":1,"posts":[)" + untitled + "]," + Status + "}");
   ASSERT_TRUE(late.ok);
   // Two warnings about the list as a whole come first, then one for each of the 60 untitled
   // posts, so posts[0] is at index 2 and posts[59] at index 61.
   ASSERT_EQ(late.warnings.size(), 62u);
   EXPECT_EQ(late.warnings[2], "posts[0] has no title - dropped");
   EXPECT_EQ(late.warnings[61], "posts[59] has no title - dropped");
   ASSERT_EQ(late.doc.news.postCount, 30);
   EXPECT_EQ(late.doc.news.posts.front().title, "t60");
   EXPECT_EQ(late.doc.news.posts.back().title, "t89");
}

TEST(ParseFeed, membersOfTheWrongShapeGiveTheirWarnings)
{
   const Parsed p = parse(R"({"v":1,"posts":[7,{"kind":"News","title":"a"},{"kind":"Rumour","title":"b"}],)"
                          R"("notice":{"level":"critical","message":"m","startsAt":"2025-03-01T10:00:00+01:00","endsAt":5},)"
                          R"("status":{"playable":true,"rows":[{"ok":"no"},{"ok":false}],"checkedAt":"soon"},)"
                          R"("banner":3,"splash":[],"links":{"news":"ftp://x"}})");
   ASSERT_TRUE(p.ok);
   // This is the order in which the parser takes the members, not their order in the text: links
   // stands last in the JSON but is reported first.
   EXPECT_EQ(p.warnings, (std::vector<std::string>{
      "links.news: refused URL (scheme/host not allowed): ftp://x",
      "banner is neither object nor null - ignored",
      "posts[0] is not an object - dropped",
      "posts[2].kind 'rumour' unknown - dropped",
      "notice.level 'critical' unknown - showing as info",
      "notice.endsAt is not an ISO-8601 date: '<non-string>' - trusting the server (shown)",
      "status.checkedAt is not an ISO-8601 date: 'soon'",
      "splash is neither object nor null - ignored"}));
   ASSERT_EQ(p.doc.news.postCount, 1);
   // The kind is lower-cased before it is compared, so "News" is kept, and "Rumour" appears as
   // 'rumour' in its warning.
   EXPECT_EQ(p.doc.news.posts[0].kind, "news");
   EXPECT_EQ(p.doc.noticeLevel, "info");
   EXPECT_TRUE(p.doc.hasStartsAt);
   EXPECT_EQ(p.doc.startsAt, 1740819600); // 2025-03-01 09:00:00 UTC
   EXPECT_FALSE(p.doc.hasEndsAt);
   // An unreadable end date does not hide the notice. It leaves hasEndsAt false and raises this
   // flag, while the good start date is still stored.
   EXPECT_TRUE(p.doc.noticeDatesBad);
   EXPECT_TRUE(p.doc.playable);
   EXPECT_TRUE(p.doc.degraded);
   EXPECT_EQ(p.doc.checkedAt, 0);
   EXPECT_TRUE(p.doc.links.empty());
}

TEST(ParseFeed, aNoticeWithoutMessageIsHiddenAndTrustedLinksAreKept)
{
   // The number under forum is left out without a warning, so one link remains and the only
   // warning is about the notice.
   const Parsed p = parse(R"({"v":1,"notice":{"level":"Maintenance"},"links":{"news":"https://www.varnhollow.com/news","forum":7},)"
                          R"("status":{"playable":false,"rows":[{"ok":true}]}})");
   ASSERT_TRUE(p.ok);
   EXPECT_EQ(p.warnings, std::vector<std::string>{"notice has no message - hidden"});
   EXPECT_TRUE(p.doc.noticeLevel.empty());
   EXPECT_FALSE(p.doc.degraded);
   EXPECT_FALSE(p.doc.playable);
   EXPECT_EQ(p.doc.news.newsLink, "https://www.varnhollow.com/news");
   EXPECT_EQ(p.doc.links.size(), 1u);
}

TEST(TruncateCodePoints, countsLeadBytesAndAddsTheEllipsisPastTheCap)
{
   // Starts as true so that the first call has to clear it, not merely leave it alone.
   bool cut = true;
   EXPECT_EQ(truncateCodePoints("abc", 3, &cut), "abc");
   EXPECT_FALSE(cut);
   // The euro sign is three bytes but one code point, so "ab" and the sign fill the cap of 3 and
   // "d" is cut. The literal is split because \xAC followed by d would be read as one longer hex
   // escape.
   EXPECT_EQ(truncateCodePoints("ab\xE2\x82\xAC" "d", 3, &cut), "ab\xE2\x82\xAC\xE2\x80\xA6");
   EXPECT_TRUE(cut);
   EXPECT_EQ(truncateCodePoints("abc", 0), "\xE2\x80\xA6");
   // 0x01, 0x7F and the line feed each become a space, while 0x80 stays, since bytes from there up
   // belong to UTF-8 sequences.
   EXPECT_EQ(sanitizeControlChars(std::string("a\x01\x7F\x80\n", 5)), std::string("a  \x80 "));
}

TEST(ParseIso8601, acceptedFormsAndRefusals)
{
   // A time without a zone is read as UTC, and an offset is subtracted: 10:00 at -0130 is 11:30
   // UTC, or 1740828600. The epoch itself gives 0, which differs from the empty result of a
   // refusal. The day is only loosely checked, so February 31 becomes March 3, but month 13, hour
   // 25 and minute 60 are refused.
   const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"2025-03-01T10:00:00+01:00", 1740819600},
      {"2025-03-01", 1740787200},
      {"2025-03-01T10:00", 1740823200},
      {"2025-03-01t10:00:00.125Z", 1740823200},
      {"2025-03-01 10:00:00-0130", 1740828600},
      {"2025-03-01T10:00+01", 1740819600},
      {"1970-01-01T00:00:00Z", 0},
      {"2025-02-31", 1740960000},          // carried into March
      {"2025-03-01T25:00:00Z", std::nullopt},
      {"1969-12-31", std::nullopt},
      {"2025-3-1", std::nullopt},
      {"2025-03-01T10", std::nullopt},
      {"2025-03-01T10:00:00.Z", std::nullopt},
      {"2025-03-01T10:00:00+01:0", std::nullopt},
      {"2025-03-01T10:00:00Zx", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-03-01T10:60", std::nullopt},
   };
   for(const auto &[text, seconds] : cases) EXPECT_EQ(parseIso8601(text), seconds) << text;
}

} // namespace
