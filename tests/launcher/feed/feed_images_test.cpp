/*
 * Runs picture download, caching, display and pruning end to end against a scripted TLS server on
 * this machine. A test turns HTTP replies into a JSON script for the server, passes picture
 * references to accept, which puts them into feedState and applies and prunes, and then lets
 * fetchAll poll until nothing is pending. Outcomes are read from the log, the calls recorded by
 * FeedFake and the cache folder. feedState and the recorded calls are global, so a test with
 * several rounds clears what it wants to count afresh.
 */
#include "launcher/feed/feed_fakes.h"

#include "Engine/Net/NetPeers.h"
#include "feed/feed_images.h"
#include "Net/Tls.h"
#include "patcher/object_download.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using NetPeers::ScriptServer;
using NetPeers::TestAuthority;

std::string fixture(const std::string &name)
{
   std::ifstream in(std::string(FEED_FIXTURES) + "/" + name, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

std::string shippedSplash()
{
   std::ifstream in(SHIPPED_SPLASH, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

std::string hashOf(const std::string &bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// A script piece: every byte a Latin-1 code point, escaped where JSON needs it.
std::string piece(const std::string &bytes)
{
   static const char Hex[] = "0123456789abcdef";
   std::string out = "\"";
   for(const char c : bytes)
   {
      const unsigned b = static_cast<unsigned char>(c);
      if(b >= 0x20 && b < 0x7F && c != '"' && c != '\\') out += c;
      else out += std::string("\\u00") + Hex[b >> 4] + Hex[b & 15];
   }
   return out + "\"";
}

std::string ok(const std::string &body)
{
   // The length is taken from the body, so the client can tell where the reply ends.
   return R"({"reply": [)" + piece("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n") + ", " + piece(body) + "]}";
}

std::string reply(const std::string &bytes, const std::string &then = "close")
{
   // With "hold" in place of "close", the tests below expect the client to give up by itself,
   // through the byte cap or the timeout.
   return R"({"reply": [)" + piece(bytes) + R"(], "then": ")" + then + "\"}";
}

std::string script(const std::vector<std::string> &connections)
{
   std::string text = R"({"connections": [)";
   for(std::size_t i = 0; i < connections.size(); i++) text += (i ? ", " : "") + connections[i];
   return text + "]}";
}

// One certificate authority serves the whole suite, while each test has its own server and starts
// it through serve.
struct FeedImages : FeedTest {
   static void SetUpTestSuite()
   {
      authority = new TestAuthority;
      // TLS is shut down both here and in the teardown, next to the change of the variable, so
      // that TLS state from one setting is not carried into tests that run under the other.
      TG::ShutTls();
      ::setenv("TG_TLS_TEST_CA", authority->ca.c_str(), 1);
   }
   static void TearDownTestSuite()
   {
      TG::ShutTls();
      ::unsetenv("TG_TLS_TEST_CA");
      delete authority;
   }
   static TestAuthority *authority;
   std::unique_ptr<ScriptServer> server;

   std::string serve(const std::vector<std::string> &connections)
   {
      // The new server is built before the old one is destroyed, so a second call within a test
      // gets another port and with it other URLs. References without a hash then get other cache
      // names as well.
      server = std::make_unique<ScriptServer>(script(connections), "127.0.0.1", authority->cert, authority->key);
      EXPECT_GT(server->port, 0);
      return "https://localhost:" + std::to_string(server->port) + "/img/";
   }
   // What ingestFeed does with an accepted document once it is rendered.
   void accept(const FeedImageRef &banner, const FeedImageRef &splash)
   {
      feedState.document = FeedDocument();
      feedState.document.loaded = true;
      feedState.document.bannerImage = banner;
      feedState.document.splash = splash;
      // With the applied paths cleared, a picture that is already cached is shown again, which the
      // second accept in the first test counts on. The queue and a running download are left
      // alone, so a new document can arrive in the middle of a transfer.
      feedState.appliedBannerPath.clear();
      feedState.appliedSplashPath.clear();
      applyFeedImages();
      pruneImageCache();
   }
   // Polls once per real 5 ms until nothing is queued or downloading; false after 10 s.
   bool fetchAll()
   {
      // The limit uses the real clock because the network does. The feed's own time,
      // FeedFake::now, moves only when a test moves it, so waiting here does not bring a download
      // nearer to its timeout.
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
      {
         pollImageFetch();
         if(!feedState.imageInFlight && feedState.imageQueue.empty()) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
   }
   std::vector<std::string> cacheFiles()const
   {
      std::vector<std::string> names;
      std::error_code error;
      // With the error code overload, a missing folder gives an empty list and no exception.
      for(const auto &entry : std::filesystem::directory_iterator(feedCacheDir(), error)) names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
   }
};
TestAuthority *FeedImages::authority = nullptr;

TEST_F(FeedImages, newPicturesDownloadBannerFirstAndComeFromTheCacheNextTime)
{
   const std::string png = fixture("still.png"), jpg = fixture("baseline.jpg");
   const std::string base = serve({ok(png), ok(jpg)});
   const FeedImageRef banner{base + "banner.png", hashOf(png), "png"}, splash{base + "art.jpg", "", "jpg"};
   // A reference with a hash is cached under that hash; one without is cached under the SHA-256 of
   // its URL. The extension is appended in both cases.
   const std::string bannerPath = feedCacheDir() + "/" + hashOf(png) + ".png";
   const std::string splashPath = feedCacheDir() + "/" + hashOf(splash.url) + ".jpg";
   EXPECT_EQ(imageCachePath(banner), bannerPath);
   EXPECT_EQ(imageCachePath(splash), splashPath);
   accept(banner, splash);
   ASSERT_EQ(feedState.imageQueue.size(), 2u);
   ASSERT_TRUE(fetchAll());
   // rfind with position 0 only tests whether the request starts with this text. Request 0 being
   // the banner proves the order.
   EXPECT_EQ(server->request(0).rfind("GET /img/banner.png HTTP/1.1\r\n", 0), 0u);
   EXPECT_EQ(server->request(1).rfind("GET /img/art.jpg HTTP/1.1\r\n", 0), 0u);
   const std::string all = log.all();
   EXPECT_TRUE(log.mentions("[feed] fetching banner image " + banner.url + " -> " + bannerPath + "\n")) << all;
   EXPECT_TRUE(log.mentions("[feed] fetching splash " + splash.url + " -> " + splashPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] cached " + std::to_string(png.size()) + " bytes sha256=" + hashOf(png) + " -> " + bannerPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] cached " + std::to_string(jpg.size()) + " bytes sha256=" + hashOf(jpg) + " -> " + splashPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] banner image applied: " + bannerPath + "\n"));
   EXPECT_TRUE(log.mentions("[feed] splash applied: " + splashPath + "\n"));
   // Pictures are fetched one at a time: the banner is already on show before the splash download
   // begins.
   EXPECT_LT(all.find("banner image applied"), all.find("fetching splash"));
   EXPECT_EQ(FeedFake::count("showNews banner=" + bannerPath), 1);
   EXPECT_EQ(FeedFake::news.bannerImagePath, bannerPath);
   EXPECT_EQ(FeedFake::count("setSplashImage " + splashPath), 1);
   EXPECT_EQ(readFile(bannerPath), png);
   EXPECT_EQ(cacheFiles().size(), 2u);

   FeedFake::calls.clear();
   // Both files are in the cache now, so accept alone shows them without a poll, and the count of
   // fetch lines stays at the two from the first round.
   accept(banner, splash);
   EXPECT_TRUE(feedState.imageQueue.empty());
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"showNews banner=" + bannerPath, "setSplashImage " + splashPath}));
   EXPECT_EQ(log.count("[feed] fetching "), 2);
}

TEST_F(FeedImages, aFailedPictureIsLoggedOnceLeavesNoFileAndIsNotQueuedAgain)
{
   const std::string png = fixture("still.png");
   // The hash message shows 12 digits of each hash, so the false one starts with a recognisable 12
   // and is filled up to 64. The two oversize cases differ in how the cap is noticed: 2097153 is
   // announced in the header, one byte too many, while the other reply gives no length and has to
   // be counted as it arrives. The stalled reply promises 40 bytes and sends 20.
   const struct { std::string connection; std::string reason; std::string sha256; bool stall = false; } cases[] = {
      {ok(png), "sha256 mismatch (got " + hashOf(png).substr(0, 12) + "..., feed said 0123456789ab...)", "0123456789ab" + std::string(52, 'c')},
      {reply("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"), "HTTP 404 (no reply = 0)", ""},
      {reply("HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\n\r\n" + png, "hold"), "over 2097152 bytes (aborted mid-download)", ""},
      {reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + png + std::string(ImageMaxBytes, 'x'), "hold"), "over 2097152 bytes (aborted mid-download)", ""},
      {ok(fixture("animated.webp")), "animated WebP", ""},
      {reply("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + png.substr(0, 20), "hold"), "timed out", "", true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.reason);
      // The feed is shut down before its state is replaced, so no transfer from the previous case
      // is still running on the old state.
      shutdownFeed();
      feedState = FeedState();
      const std::string base = serve({c.connection});
      // The animated file needs its true extension; as a png it would be refused for its leading
      // bytes, before the animation matters.
      const FeedImageRef banner{base + "b.png", c.sha256, c.reason == "animated WebP" ? "webp" : "png"};
      accept(banner, {});
      pollImageFetch();
      if(c.stall)
      {
         // The real pause lets the first 20 bytes arrive, and the transfer must still be open
         // after it. Only the jump of the fake clock by 20.5 seconds then makes it time out.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         pollImageFetch();
         EXPECT_TRUE(feedState.imageInFlight);
         FeedFake::now += 20.5;
      }
      ASSERT_TRUE(fetchAll());
      EXPECT_EQ(log.count("[feed] image " + banner.url + " failed: " + c.reason + "\n"), 1) << log.all();
      EXPECT_FALSE(std::filesystem::exists(imageCachePath(banner)));
      EXPECT_FALSE(std::filesystem::exists(imageCachePath(banner) + ".part"));
      // Failures are remembered by cache path, which is what keeps the next accept from queueing
      // the picture again.
      EXPECT_TRUE(feedState.failedImages.count(imageCachePath(banner)));
      accept(banner, {});
      EXPECT_TRUE(feedState.imageQueue.empty());
   }
   EXPECT_EQ(FeedFake::count("showNews"), 0);
}

TEST_F(FeedImages, aCorruptedCachedFileIsDeletedAndFetchedAgain)
{
   const std::string png = fixture("still.png");
   const std::string base = serve({ok(png)});
   const FeedImageRef banner{base + "b.png", "", "png"};
   ensureFeedDirs();
   // The planted file is a sound picture, but a JPEG under a png name, so the check has to look at
   // the bytes and not at the name.
   writeFile(imageCachePath(banner), fixture("baseline.jpg"));
   accept(banner, {});
   EXPECT_TRUE(log.mentions("[feed] cached " + imageCachePath(banner) + " rejected (bytes are not a png) - deleted\n")) << log.all();
   EXPECT_FALSE(std::filesystem::exists(imageCachePath(banner)));
   ASSERT_TRUE(fetchAll());
   EXPECT_EQ(readFile(imageCachePath(banner)), png);
   EXPECT_EQ(FeedFake::count("showNews banner=" + imageCachePath(banner)), 1);
}

// A home folder as a new account has it: no ".local" yet, and no XDG_DATA_HOME.
TEST_F(FeedImages, theCacheFolderIsMadeBeforeTheFirstPictureInAnEmptyHome)
{
   const char *const savedHome = std::getenv("HOME");
   // The text is copied because setenv can invalidate what getenv returned. After that, savedHome
   // only tells whether the variable was set at all.
   const std::string saved = savedHome ? savedHome : "";
   ::unsetenv("XDG_DATA_HOME");
   ::setenv("HOME", home.path.c_str(), 1);
   const std::string png = fixture("still.png");
   const FeedImageRef banner{serve({ok(png)}) + "banner.png", hashOf(png), "png"};
   const std::string expected = home.path.string() + "/.local/share/vnh/launcher/cache/" + hashOf(png) + ".png";
   EXPECT_EQ(imageCachePath(banner), expected);
   accept(banner, {});
   const bool fetched = fetchAll();
   // HOME is restored before the assertion, since a failed ASSERT leaves the function and later
   // tests would inherit the changed home.
   if(savedHome) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
   ASSERT_TRUE(fetched);
   EXPECT_FALSE(log.mentions("could not write the cache file")) << log.all();
   EXPECT_EQ(readFile(expected), png);
   EXPECT_TRUE(log.mentions("[feed] banner image applied: " + expected + "\n")) << log.all();
}

TEST_F(FeedImages, theShippedSplashIsKnownByItsHashAndNeverShownOverTheShippedArt)
{
   const std::string art = shippedSplash();
   // Ties the built-in hash to the real art file; if the two differed, the cases below would prove
   // nothing.
   ASSERT_EQ(hashOf(art), shippedSplashSha256());
   const std::string base = serve({ok(art)});
   accept({}, {base + "default.png", shippedSplashSha256(), "png"});
   EXPECT_TRUE(log.mentions("[feed] splash is the shipped default (feed sha256) - no download\n"));
   EXPECT_TRUE(feedState.imageQueue.empty());
   // An empty path means that the shipped art stays.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setSplashImage "}));

   FeedFake::calls.clear();
   // Without a hash in the feed the picture can be recognised only by its content, so it is
   // downloaded once. The file stays in the cache under its URL hash, and the next accept needs no
   // second fetch.
   const FeedImageRef unnamed{base + "default.png", "", "png"};
   accept({}, unnamed);
   ASSERT_TRUE(fetchAll());
   EXPECT_EQ(imageCachePath(unnamed), feedCacheDir() + "/" + hashOf(unnamed.url) + ".png");
   EXPECT_EQ(readFile(imageCachePath(unnamed)), art);
   EXPECT_TRUE(log.mentions("[feed] splash " + unnamed.url + " is the shipped default (content hash) - keeping #art\n")) << log.all();
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setSplashImage "}));
   accept({}, unnamed);
   EXPECT_EQ(log.count("[feed] fetching splash "), 1);
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setSplashImage ", "setSplashImage "}));
}

TEST_F(FeedImages, pruningKeepsOnlyWhatTheDocumentAndTheQueueName)
{
   const std::string png = fixture("still.png"), jpg = fixture("baseline.jpg");
   const std::string base = serve({ok(png), ok(jpg)});
   const FeedImageRef first{base + "first.png", "", "png"}, second{base + "second.jpg", "", "jpg"};
   accept(first, {});
   pollImageFetch();
   ASSERT_TRUE(feedState.imageInFlight);
   accept(second, {});                       // a newer document while the first is still downloading
   ASSERT_TRUE(fetchAll());
   // The running download is not cancelled by the newer document. It finishes and is stored, but
   // its banner is never passed to showNews.
   EXPECT_TRUE(log.mentions("[feed] image " + first.url + " is no longer what the feed names - cached, not shown\n")) << log.all();
   EXPECT_TRUE(std::filesystem::exists(imageCachePath(first)));
   EXPECT_EQ(FeedFake::count("showNews banner=" + imageCachePath(second)), 1);
   EXPECT_EQ(FeedFake::count("showNews banner=" + imageCachePath(first)), 0);

   writeFile(feedCacheDir() + "/stray.txt", "x");
   writeFile(imageCachePath(second) + ".part", "half");
   accept(second, {});
   // The three are the first picture, stray.txt and the half-written .part file. A .part file goes
   // even when the picture it belongs to is still named.
   EXPECT_TRUE(log.mentions("[feed] pruned 3 unreferenced file(s) from " + feedCacheDir() + "\n"));
   EXPECT_EQ(cacheFiles(), std::vector<std::string>{hashOf(second.url) + ".jpg"});

   feedState.imagesAllowed = false;
   FeedFake::calls.clear();
   accept({}, {});
   EXPECT_TRUE(cacheFiles().empty());
   EXPECT_TRUE(FeedFake::calls.empty());
   feedState.document.bannerImage = second;
   // With pictures off, cached files are not even examined: these bytes would otherwise give a
   // "rejected" line, and the splash would be queued.
   writeFile(imageCachePath(second), "not even a picture");
   accept(second, {base + "s.jpg", "", "jpg"});
   EXPECT_TRUE(feedState.imageQueue.empty());
   EXPECT_TRUE(FeedFake::calls.empty());
   EXPECT_FALSE(log.mentions("rejected"));
}

} // namespace
