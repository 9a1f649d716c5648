/*
 * Runs the feed's download path against TLS servers on this machine that play a scripted reply. A
 * test builds a script with okReply, quoted and script, starts a server with serve, calls
 * startFeed and then polls until the fetch has ended. It then checks the log lines, the cache
 * file, the feed state and the recorded interface calls. The server has to run before startFeed,
 * since serve sets the address the feed will ask. Timeouts and retries are reached by moving the
 * fake clock, not by waiting.
 */
#include "launcher/feed/feed_fakes.h"

#include "Engine/Net/NetPeers.h"
#include "feed/feed_fetch.h"
#include "Net/Tls.h"

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using NetPeers::ScriptServer;
using NetPeers::TestAuthority;

const std::string Doc = R"({"v":1,"status":{"playable":true},"posts":[{"kind":"news","title":"Gate"}]})";

// A script string: the bytes with quotes and backslashes escaped.
std::string quoted(const std::string &bytes)
{
   // Quotes and backslashes get a backslash and are then copied by the last branch. CR and LF are
   // written as \r and \n, because a JSON string may not hold them raw.
   std::string out = "\"";
   for(const char c : bytes)
   {
      if(c == '"' || c == '\\') out += '\\';
      if(c == '\r') out += "\\r";
      else if(c == '\n') out += "\\n";
      else out += c;
   }
   return out + "\"";
}

// Header and body are two entries of the reply list. The length is taken from the body, so a
// complete reply always matches its header.
std::string okReply(const std::string &body)
{
   return quoted("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n") + ", " + quoted(body);
}

// Describes a single connection. With "hold" it stays open after the reply, so the client cannot
// take a close as the end; an empty reply with "hold" is a server that accepts and says nothing.
std::string script(const std::string &reply, const std::string &then = "close")
{
   return R"({"connections": [{"reply": [)" + reply + R"(], "then": ")" + then + R"("}]})";
}

// A feed document of exactly the given size, padded with strings the reader takes whole.
std::string docOfSize(const std::size_t size)
{
   // Size must be at least head plus tail, 43 bytes, or the unsigned subtraction below wraps
   // around. For size 50 the room is 7: two quotes and five letters fill it, and the next round
   // finds room 0 and stops.
   const std::string head = R"({"v":1,"status":{"playable":true},"pad":[)", tail = "]}";
   std::string doc = head;
   for(bool first = true;; first = false)
   {
      const std::size_t room = size - tail.size() - doc.size(), overhead = first ? 2 : 3;
      // Too little is left for another string of two letters or more, so spaces, which JSON allows
      // here, make up the exact size.
      if(room <= overhead + 1)
      {
         doc += std::string(room, ' ');
         break;
      }
      doc += std::string(first ? "" : ",") + "\"" + std::string(std::min<std::size_t>(500000, room - overhead), 'a') + "\"";
   }
   return doc + tail;
}

// One certificate authority serves the whole suite, while each test gets its own server and a
// fresh feed from FeedTest.
struct FeedFetch : FeedTest {
   static void SetUpTestSuite()
   {
      authority = new TestAuthority;
      // TLS may already be set up by an earlier test in this program. Shutting it down makes the
      // next connection set it up again with the test authority in the environment.
      TG::ShutTls();
      ::setenv("TG_TLS_TEST_CA", authority->ca.c_str(), 1);
   }
   static void TearDownTestSuite()
   {
      // The same in reverse, so that later suites do not go on trusting the test authority.
      TG::ShutTls();
      ::unsetenv("TG_TLS_TEST_CA");
      delete authority;
   }
   static TestAuthority *authority;

   std::unique_ptr<ScriptServer> serve(const std::string &text)
   {
      auto server = std::make_unique<ScriptServer>(text, "127.0.0.1", authority->cert, authority->key);
      EXPECT_GT(server->port, 0);
      feedDefaultUrl = "https://localhost:" + std::to_string(server->port) + "/api/launcher";
      return server;
   }
   std::string url()const { return feedDefaultUrl; }
};
TestAuthority *FeedFetch::authority = nullptr;

TEST_F(FeedFetch, aLiveDocumentIsCachedByteForByteAndShownFromTheCacheNextTime)
{
   // The trailing newline carries no meaning in JSON, so it would be lost if the cache were
   // written from the parsed document instead of the received bytes.
   const std::string body = Doc + "\n";
   const auto server = serve(script(okReply(body)));
   startFeed();
   ASSERT_TRUE(pollUntilIdle());
   EXPECT_TRUE(log.mentions("[feed] fetching " + url() + "\n")) << log.all();
   EXPECT_TRUE(log.mentions("[feed] GET " + url() + " -> 200, " + std::to_string(body.size()) + " bytes\n"));
   EXPECT_TRUE(log.mentions("[feed] live feed: parse ok (" + std::to_string(body.size()) + " bytes, 0 warnings)"));
   EXPECT_TRUE(log.mentions("[feed] cached -> " + feedJsonPath() + "\n"));
   EXPECT_EQ(readFile(feedJsonPath()), body);
   EXPECT_FALSE(std::filesystem::exists(feedJsonPath() + ".part"));
   EXPECT_EQ(server->request(0).rfind("GET /api/launcher HTTP/1.1\r\n", 0), 0u);
   EXPECT_EQ(log.count("[feed] rendered feed "), 1);
   EXPECT_EQ(FeedFake::calls.back(), "setNewsPlaceholder [launcher.news.nothing]");

   EXPECT_TRUE(shutdownFeed());
   feedState = FeedState();
   FeedFake::calls.clear();
   startFeed();
   EXPECT_TRUE(feedState.fetchInFlight);
   // These calls happen inside startFeed, while the new fetch is still running: the cached
   // document is on screen before any reply.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setNewsPlaceholder [launcher.news.fetching]", "showNews", "setMotd |",
                                                        "setModeButtonsBeckon 0", "setStatusPip 1 [launcher.pip.cached]",
                                                        "setSplashImage "}));
   EXPECT_TRUE(log.mentions("[feed] cache: parse ok ("));
}

TEST_F(FeedFetch, aCacheThatCannotBeWrittenKeepsTheOldFile)
{
   ensureFeedDirs();
   writeFile(feedJsonPath(), Doc);
   std::filesystem::create_directory(feedJsonPath() + ".part"); // the temporary file cannot be made, even by root
   const std::string fresh = R"({"v":1,"generated":"now"})";
   const auto server = serve(script(okReply(fresh)));
   startFeed();
   ASSERT_TRUE(pollUntilIdle());
   EXPECT_TRUE(log.mentions("[feed] could not write " + feedJsonPath() + "\n")) << log.all();
   EXPECT_EQ(readFile(feedJsonPath()), Doc);
   EXPECT_EQ(feedState.document.generated, "now");
   EXPECT_EQ(log.count("[feed] rendered feed "), 1);
}

TEST_F(FeedFetch, outcomesOfAnAttemptAndTheNextOneAMinuteLater)
{
   TestAuthority stranger;
   const struct { std::string script; std::string line; bool accepted; bool stranger = false; bool closedPort = false; bool stall = false; } cases[] = {
      {script(okReply(docOfSize(FeedMaxBytes))), " -> 200, 4194304 bytes", true},
      {script(quoted("HTTP/1.1 200 OK\r\nContent-Length: 4194305\r\n\r\n") + ", " + quoted("{"), "hold"), " -> over 4194304 bytes, aborted", false},
      {script(quoted("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + ", " + quoted(docOfSize(FeedMaxBytes + 1)), "hold"), " -> over 4194304 bytes, aborted", false},
      {script(quoted("HTTP/1.1 204 No Content\r\n\r\n")), " -> HTTP 204 / empty body - keeping the cache", false},
      {script(quoted("HTTP/1.1 304 Not Modified\r\n\r\n")), " -> HTTP 304 - keeping the cache", false},
      {script(quoted("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy")), " -> HTTP 503 - keeping the cache", false},
      {script(okReply(Doc)), " -> no reply (unreachable / DNS / TLS) - keeping the cache", false, true},
      {"", " -> no reply (unreachable / DNS / TLS) - keeping the cache", false, false, true},
      {script("", "hold"), " -> timed out after 15 s", false, false, false, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.line);
      // The previous round ends with a new fetch under way, which has to be stopped before the
      // state is replaced.
      shutdownFeed();
      feedState = FeedState();
      FeedFake::calls.clear();
      ensureFeedDirs();
      writeFile(feedJsonPath(), Doc);
      std::unique_ptr<ScriptServer> server;
      if(c.closedPort) feedDefaultUrl = "https://localhost:1/api/launcher";
      else if(c.stranger)
      {
         server = std::make_unique<ScriptServer>(c.script, "127.0.0.1", stranger.cert, stranger.key);
         feedDefaultUrl = "https://localhost:" + std::to_string(server->port) + "/api/launcher";
      }
      else server = serve(c.script);
      startFeed();
      if(c.stall)
      {
         // Real time for the connection to be made. The fake clock then jumps 15.5 s, past the 15
         // s limit, and the next poll gives up.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         feedPoll();
         EXPECT_TRUE(feedState.fetchInFlight);
         FeedFake::now += 15.5;
      }
      ASSERT_TRUE(pollUntilIdle());
      EXPECT_TRUE(log.mentions("[feed] GET " + url() + c.line + "\n")) << log.all();
      // The cached document is shown once at the start. A failed fetch sets the pip to cached a
      // second time, while a good one replaces it with the live state.
      EXPECT_EQ(FeedFake::count("setStatusPip 1 [launcher.pip.cached]"), c.accepted ? 1 : 2);
      EXPECT_EQ(feedState.showingCached, !c.accepted);
      if(!c.accepted) { EXPECT_EQ(readFile(feedJsonPath()), Doc); }
      EXPECT_EQ(FeedFake::calls.back(), "setNewsPlaceholder [launcher.news.nothing]"); // a document was on screen either way

      // The log and the clock run on across all cases, so the count is compared with its value
      // here. The minute runs from the end of the attempt: the stalled case is already 75.4 s past
      // its start at the first check and still must not fetch.
      const int fetches = log.count("[feed] fetching " + url());
      FeedFake::now += 59.9;
      feedPoll();
      EXPECT_EQ(log.count("[feed] fetching " + url()), fetches);
      FeedFake::now += 0.1;
      feedPoll();
      EXPECT_EQ(log.count("[feed] fetching " + url()), fetches + 1);
   }
}

TEST_F(FeedFetch, aFetchEndingAfterPlayStartsIsCachedButNotShown)
{
   const std::string body = R"({"v":1,"generated":"late"})";
   const auto server = serve(script(okReply(body)));
   startFeed();
   stopFeedPolling();
   ASSERT_TRUE(pollUntilIdle());
   EXPECT_TRUE(log.mentions("[feed] live feed: not rendered (Play flow started)\n")) << log.all();
   EXPECT_EQ(readFile(feedJsonPath()), body);
   EXPECT_FALSE(feedState.document.loaded);
   EXPECT_FALSE(log.mentions("[feed] rendered"));
   // Ten minutes is well past the retry time, so the single fetch shows that polling stays
   // stopped.
   FeedFake::now += 600;
   feedPoll();
   EXPECT_EQ(log.count("[feed] fetching "), 1);
}

// The lambda runs in a child process and reports through its exit code: 2 when a download or flag
// is left over, 3 when shutdown took more than 600 ms, 0 otherwise.
TEST_F(FeedFetch, shutdownWithBothDownloadsStuckReturnsInTimeAndTheProcessEnds)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const auto stuck = [this] {
      const auto server = serve(script("", "hold"));
      startFeed();
      // No document ever arrives to name an image, so the second download is put in place by hand.
      feedState.imageDownload = std::make_unique<TG::Download>();
      feedState.imageDownload->create(TG::Str(url().c_str()));
      feedState.imageInFlight = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto start = std::chrono::steady_clock::now();
      shutdownFeed();
      const auto took = std::chrono::steady_clock::now() - start;
      if(feedState.feedDownload || feedState.imageDownload || feedState.fetchInFlight || feedState.imageInFlight) std::exit(2);
      // std::exit does not destroy local objects, so the server is still holding its connection
      // while the process ends.
      std::exit(took <= std::chrono::milliseconds(2 * 250 + 100) ? 0 : 3);
   };
   EXPECT_EXIT(stuck(), testing::ExitedWithCode(0), "");
}

} // namespace
