/*
 * Runs the launcher's feed code against a local web site and checks what is fetched, written to
 * the cache and shown. The fixture takes the site's address, its test CA and an allowed host from
 * an environment file. Both tests start the feed twice in one process: the first start fills the
 * cache, then shutdownFeed and a fresh FeedState stand in for a relaunch that has to draw from it.
 * Results are read from the log, the calls recorded by FeedFake and the files on disk.
 */
#include "launcher/feed/feed_fakes.h"
#include "PeersEnv.h"

#include "Net/Tls.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The local test peers' web site; run by the peers' checks with VNH_PEERS_ENV naming the run's
// environment file, skipped without it.

struct FeedPeers : FeedTest {
   std::map<std::string, std::string> env = ReadPeersEnv();
   void SetUp() override
   {
      // GTEST_SKIP leaves SetUp before the base set-up has run. TearDown still runs after a skip,
      // so it repeats this test on env to avoid tearing down what was never set up.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      FeedTest::SetUp();
      TG::ShutTls();
      ::setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
      ::setenv("VNH_LAUNCHER_ALLOW_HOST", env["VNH_LAUNCHER_ALLOW_HOST"].c_str(), 1);
      // The site's address as the built-in one: VNH_LAUNCHER_FEED would turn the cache off.
      feedDefaultUrl = env["VNH_LAUNCHER_FEED"];
   }
   void TearDown() override
   {
      if(env.empty()) return;
      FeedTest::TearDown();
      TG::ShutTls();
      ::unsetenv("TG_TLS_TEST_CA");
   }
};

TEST_F(FeedPeers, theSiteFeedIsFetchedCachedAndShownFromTheCacheNextTime)
{
   const std::string url = feedDefaultUrl;
   startFeed();
   ASSERT_TRUE(pollUntilIdle());
   // The file in the site's own directory is the expected value, so the logged byte counts and the
   // cached copy are compared with what the site really holds.
   const std::string served = readFile(env["VNH_PEERS_SITE_DIR"] + "/feed/en.json");
   ASSERT_FALSE(served.empty());
   EXPECT_TRUE(log.mentions("[feed] fetching " + url + "\n")) << log.all();
   EXPECT_TRUE(log.mentions("[feed] GET " + url + " -> 200, " + std::to_string(served.size()) + " bytes\n"));
   EXPECT_TRUE(log.mentions("[feed] live feed: parse ok (" + std::to_string(served.size()) + " bytes, 0 warnings)"));
   EXPECT_TRUE(log.mentions("[feed] cached -> " + feedJsonPath() + "\n"));
   EXPECT_EQ(readFile(feedJsonPath()), served);
   EXPECT_FALSE(std::filesystem::exists(feedJsonPath() + ".part"));
   EXPECT_GT(feedState.document.news.postCount, 0);
   EXPECT_FALSE(feedState.document.news.newsLink.empty());

   shutdownFeed();
   // The state and the recorded calls are reset but the log is not, so the counts below cover both
   // starts.
   feedState = FeedState();
   FeedFake::calls.clear();
   startFeed();
   EXPECT_EQ(log.count("[feed] rendered CACHED feed "), 1);
   EXPECT_TRUE(feedState.fetchInFlight);
   ASSERT_TRUE(pollUntilIdle());
   // One live render from each start; the cached render's line reads "rendered CACHED feed" and
   // does not match this text.
   EXPECT_EQ(log.count("[feed] rendered feed "), 2);
}

// Polls feed and pictures once per real 5 ms until nothing is in flight; false after 10 s.
bool settle()
{
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
   {
      feedPoll();
      // The queue is tested as well because a picture can still be waiting there while none is in
      // flight.
      if(!feedState.fetchInFlight && !feedState.imageInFlight && feedState.imageQueue.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return false;
}

TEST_F(FeedPeers, theSitesBannerAndSplashAreFetchedBannerFirstThenShownFromTheCache)
{
   startFeed();
   ASSERT_TRUE(settle());
   const FeedImageRef banner = feedState.document.bannerImage, splash = feedState.document.splash;
   ASSERT_FALSE(banner.url.empty());
   ASSERT_FALSE(splash.url.empty());
   const std::string bannerPath = imageCachePath(banner), splashPath = imageCachePath(splash);
   const std::string all = log.all();
   EXPECT_TRUE(log.mentions("[feed] fetching banner image " + banner.url + " -> " + bannerPath + "\n")) << all;
   EXPECT_TRUE(log.mentions(" bytes sha256=" + banner.sha256 + " -> " + bannerPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] banner image applied: " + bannerPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] splash applied: " + splashPath + "\n"));
   EXPECT_LT(all.find("fetching banner image"), all.find("fetching splash"));
   EXPECT_EQ(FeedFake::count("showNews banner=" + bannerPath), 1);
   EXPECT_EQ(FeedFake::count("setSplashImage " + splashPath), 1);
   EXPECT_EQ(readFile(bannerPath), readFile(env["VNH_PEERS_SITE_DIR"] + "/img/banner.png"));

   shutdownFeed();
   feedState = FeedState();
   FeedFake::calls.clear();
   startFeed();
   // Checked before any poll: both pictures were found in the cache, so startFeed queued nothing
   // and had already shown them.
   EXPECT_TRUE(feedState.imageQueue.empty());
   EXPECT_EQ(FeedFake::count("showNews banner=" + bannerPath), 1);
   EXPECT_EQ(FeedFake::count("setSplashImage " + splashPath), 1);
   ASSERT_TRUE(settle());
   // The log spans both starts, so a count of one means the second start did not download the
   // banner again.
   EXPECT_EQ(log.count("[feed] fetching banner image "), 1);
}

} // namespace
