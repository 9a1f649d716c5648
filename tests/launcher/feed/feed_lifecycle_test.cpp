/*
 * Takes the feed from start to stop on the fakes that FeedTest provides. startFeed settles the
 * source, looks at the cached feed.json and begins the first fetch; ingestFeed parses and renders
 * a document; feedPoll repeats the fetch once enough fake time has passed; shutdownFeed and
 * stopFeedPolling end the work. The tests judge each step by log lines, recorded interface calls,
 * feedState and the file on disk. As feedState is global, a test with several starts needs restart
 * between them.
 */
#include "launcher/feed/feed_fakes.h"

#include "feed/feed_fetch.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// It holds exactly one post, so a postCount of 1 later proves that this document is still in
// place.
const std::string ValidFeed = R"({"v":1,"status":{"playable":true},"posts":[{"kind":"news","title":"Gate"}]})";

struct Feed : FeedTest {
   void restart()
   {
      // Shutting down comes first, so that nothing started under the old state is still running
      // when that state is overwritten.
      shutdownFeed();
      feedState = FeedState();
      FeedFake::calls.clear();
   }
};

TEST_F(Feed, sourceLineCarriesTheLanguageOnlyWhereItApplies)
{
   // The language is joined with "&" when the URL already has a query and with "?" otherwise.
   // English and the pseudo language add nothing.
   const struct { std::string base, language; bool pseudo; std::string source; } cases[] = {
      {"https://localhost:1/api/launcher", "fr", false, "https://localhost:1/api/launcher?lang=fr"},
      {"https://localhost:1/api/launcher?x=1", "fr", false, "https://localhost:1/api/launcher?x=1&lang=fr"},
      {"http://localhost:1/api/launcher", "pt-BR", false, "http://localhost:1/api/launcher?lang=pt-BR"},
      {"https://localhost:1/api/launcher", "en", false, "https://localhost:1/api/launcher"},
      {"https://localhost:1/api/launcher", "qps-ploc", true, "https://localhost:1/api/launcher"},
   };
   for(const auto &c : cases)
   {
      restart();
      FeedFake::useLanguage(c.language, c.pseudo);
      feedDefaultUrl = c.base;
      startFeed();
      EXPECT_EQ(feedState.feedUrl, c.source);
      EXPECT_TRUE(log.mentions("[feed] source: " + c.source + "\n")) << log.all();
      EXPECT_TRUE(log.mentions("[feed] fetching " + c.source + "\n")) << log.all();
   }
   // restart cleared the calls before each case, so this is the first call of the last start.
   EXPECT_EQ(FeedFake::calls.front(), "setNewsPlaceholder [launcher.news.fetching]");
}

TEST_F(Feed, aLocalFileLeavesTheCacheAloneAndIsReadAgainEveryMinute)
{
   ensureFeedDirs();
   // The text is not valid JSON on purpose: reading it would leave a cache line in the log, and
   // writing would replace it. Both are ruled out below.
   writeFile(feedJsonPath(), "old");
   const std::string local = home / "local.json";
   writeFile(local, ValidFeed);
   ::setenv("VNH_LAUNCHER_FEED", local.c_str(), 1);
   startFeed();
   EXPECT_TRUE(log.mentions("[feed] source: " + local + " (local file) [VNH_LAUNCHER_FEED]\n")) << log.all();
   EXPECT_TRUE(log.mentions("[feed] cache disabled: VNH_LAUNCHER_FEED overrides the origin, so feed.json is neither read nor written"));
   EXPECT_TRUE(log.mentions("[feed] not cached (VNH_LAUNCHER_FEED override)"));
   EXPECT_TRUE(log.mentions("[feed] " + local + ": parse ok ("));
   EXPECT_FALSE(log.mentions("cache: "));
   EXPECT_EQ(readFile(feedJsonPath()), "old");
   // This is the whole sequence for a good document. The fetching placeholder comes first because
   // it is set before the file is read.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setNewsPlaceholder [launcher.news.fetching]", "showNews", "setMotd |",
                                                        "setModeButtonsBeckon 0", "setStatusPip 1 [launcher.pip.open]",
                                                        "setSplashImage ", "setNewsPlaceholder [launcher.news.nothing]"}));
   EXPECT_EQ(log.count("[feed] rendered feed "), 1);

   std::filesystem::remove(local);
   FeedFake::calls.clear();
   // One second short of the minute, so this poll must not touch the missing file.
   FeedFake::now += 59;
   feedPoll();
   EXPECT_FALSE(log.mentions("cannot read"));
   for(int attempt = 1; attempt <= 2; attempt++)
   {
      FeedFake::now += 60;
      feedPoll();
      // The log keeps growing, so a total equal to the attempt number means exactly one read for
      // each further minute.
      EXPECT_EQ(log.count("[feed] cannot read " + local + " - keeping what is cached"), attempt);
   }
   // A failed read does not blank the news. The document in memory is rendered again, now marked
   // as cached, once per attempt.
   EXPECT_EQ(log.count("[feed] rendered CACHED feed "), 2);
   EXPECT_EQ(FeedFake::count("setStatusPip 1 [launcher.pip.cached]"), 2);
   EXPECT_EQ(FeedFake::count("setNewsPlaceholder [launcher.news.nothing]"), 2);
   EXPECT_TRUE(feedState.document.loaded);
   EXPECT_TRUE(feedState.showingCached);
}

TEST_F(Feed, aNonAsciiProfileTurnsRemotePicturesOffButKeepsTheFeed)
{
   const std::string profile = home / "J\xC3\xB6rg";
   std::filesystem::create_directory(profile);
   ::setenv("XDG_DATA_HOME", profile.c_str(), 1);
   startFeed();
   EXPECT_FALSE(feedState.imagesAllowed);
   EXPECT_TRUE(log.mentions("[feed] cache path " + feedCacheDir() + " has non-ASCII bytes - the engine cannot load images from it; "
                            "remote banner/splash disabled (shipped art stays)\n")) << log.all();
   // Only pictures depend on the plain ASCII path. The document itself is still accepted and, with
   // false as the third argument, written to feed.json.
   EXPECT_TRUE(ingestFeed(ValidFeed, "live feed", false, true));
   EXPECT_EQ(readFile(feedJsonPath()), ValidFeed);
}

TEST_F(Feed, aCorruptCacheIsDeletedAndTheFirstFetchStillStarts)
{
   ensureFeedDirs();
   writeFile(feedJsonPath(), "{not json");
   startFeed();
   EXPECT_TRUE(log.mentions("[feed] cache: JSON parse failed: ")) << log.all();
   EXPECT_TRUE(log.mentions(" - rejected"));
   // The bad file is removed, so the next start does not meet it again, and its rejection does not
   // hold back the network fetch.
   EXPECT_FALSE(std::filesystem::exists(feedJsonPath()));
   EXPECT_TRUE(log.mentions("[feed] fetching https://localhost:1/api/launcher"));
   EXPECT_TRUE(feedState.fetchInFlight);
   EXPECT_FALSE(feedState.document.loaded);
}

TEST_F(Feed, missingCacheIsLoggedAndRejectedTextsChangeNothing)
{
   startFeed();
   EXPECT_TRUE(log.mentions("[feed] no cached feed at " + feedJsonPath()));
   // With true as the third argument nothing is written to disk, so the check for feed.json at the
   // end would expose a rejected text that got saved.
   ASSERT_TRUE(ingestFeed(ValidFeed, "cache", true, true));
   // The texts fail at successive stages: size (4194304 + 1 bytes), shape, then version.
   const std::vector<std::pair<std::string, std::string>> rejected = {
      {std::string(FeedMaxBytes + 1, ' '), "t: document too large (4194305 > 4194304 bytes) - rejected"},
      {"[1]", "t: document is not an object - rejected"},
      {R"({"v":3})", "t: unsupported feed version v=3 - rejected"},
   };
   FeedFake::calls.clear();
   for(const auto &[text, line] : rejected)
   {
      EXPECT_FALSE(ingestFeed(text, "t", false, true));
      EXPECT_TRUE(log.mentions("[feed] " + line + "\n")) << line;
   }
   EXPECT_TRUE(FeedFake::calls.empty());
   EXPECT_EQ(feedState.document.news.postCount, 1);
   EXPECT_FALSE(std::filesystem::exists(feedJsonPath()));
}

TEST_F(Feed, manyWarningsAreLoggedTwentyAtMost)
{
   std::string posts;
   // Each 0 is a post that is not an object and gives one warning. Posts 0 to 19 are logged one by
   // one, and the other 25 - 20 = 5 are only counted. The document is still accepted, and its
   // "parse ok" line reports all 25.
   for(int i = 0; i < 25; i++) posts += std::string(i ? "," : "") + "0";
   const std::string text = R"({"v":1,"status":{"playable":true},"posts":[)" + posts + "]}";
   startFeed();
   ASSERT_TRUE(ingestFeed(text, "t", true, true));
   EXPECT_EQ(log.count("[feed] t: warning: "), 20);
   EXPECT_TRUE(log.mentions("[feed] t: warning: posts[19] is not an object - dropped"));
   EXPECT_FALSE(log.mentions("posts[20]"));
   EXPECT_TRUE(log.mentions("[feed] t: 5 more warning(s) suppressed\n"));
   EXPECT_TRUE(log.mentions("[feed] t: parse ok (" + std::to_string(text.size()) + " bytes, 25 warnings)\n"));
   const std::string all = log.all();
   EXPECT_LT(all.find("suppressed"), all.find("parse ok"));
}

TEST_F(Feed, stopPollingLogsOnceAndNothingRunsBeforeTheStart)
{
   // startFeed has not run, so both calls must return without a trace in the log.
   feedPoll();
   EXPECT_TRUE(shutdownFeed());
   EXPECT_FALSE(log.mentions("[feed]"));
   stopFeedPolling();
   // The second call finds polling already off and must not log again.
   stopFeedPolling();
   EXPECT_EQ(log.count("[feed] polling stopped (Play flow started)"), 1);
   EXPECT_FALSE(feedState.polling);
}

} // namespace
