/*
 * Runs downloads against small scripted servers on the loopback address and checks what the worker
 * makes of the answers. A test lists its replies, Script() turns them into JSON for the server,
 * and Fetch() creates the request and waits for its end, after which the fields can be read
 * without a race. Replies are used in the order of the connections, so requests must run in the
 * order of the list. TLS tests share one certificate authority for the suite, and tests that
 * install global hooks must clear them again.
 */
#include <gtest/gtest.h>

#include "Engine/Net/NetPeers.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Net/Download.h"
#include "Net/Tls.h"
#include "Platform/Socket.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using NetPeers::ScriptServer;
using NetPeers::TestAuthority;

namespace {

std::string Text(const Str8 &s) { return std::string(s.data() ? s.data() : "", size_t(s.length())); }
// The size is passed along so that zero bytes inside the body are kept. No body and an empty one
// both give an empty string, so tests that care also look at d.body.
std::string BodyOf(const Download &d) { return d.body ? std::string(reinterpret_cast<const char *>(d.body), size_t(d.size)) : std::string(); }

// A JSON string whose characters are the bytes, for the server to send back as Latin-1.
std::string Json(const std::string &bytes)
{
   static constexpr char Hex[] = "0123456789abcdef";
   std::string out = "\"";
   for(const unsigned char c : bytes)
   {
      if(c == '"' || c == '\\') { out += '\\'; out += char(c); }
      else if(c < 0x20 || c >= 0x7F) { out += "\\u00"; out += Hex[c >> 4]; out += Hex[c & 15]; }
      else out += char(c);
   }
   return out + "\"";
}

// What one connection sends back, piece by piece, and whether the server then closes it or, with
// "hold", keeps it open. Holding shows that a download ends by the response's own framing and not
// because the peer closed.
struct Reply {
   std::vector<std::string> pieces;
   const char              *then = "close";
   bool                     read = true;
};

// Gives {"connections": [{"read": true, "then": "close", "reply": ["..."]}]}, with one entry for
// each reply. When more connections arrive than there are entries, the last entry is used again;
// the redirect loop below relies on that.
std::string Script(const std::vector<Reply> &replies)
{
   std::string s = "{\"connections\": [";
   for(size_t i = 0; i < replies.size(); i++)
   {
      s += i ? ", {" : "{";
      s += std::string("\"read\": ") + (replies[i].read ? "true" : "false") + ", \"then\": \"" + replies[i].then + "\", \"reply\": [";
      for(size_t k = 0; k < replies[i].pieces.size(); k++) s += (k ? ", " : "") + Json(replies[i].pieces[k]);
      s += "]}";
   }
   return s + "]}";
}

Str Url(const char *scheme, int port, const char *path) { return Str(scheme) + "://localhost:" + Int(port) + path; }

// Runs one request to its end; the worker has stopped when it returns true.
bool Fetch(Download &d, const Str &url, Long size = -1, Bool insecure = false, MemPtr<UploadFile> uploads = {nullptr, 0})
{
   // Fetch() may be called again on the same object: create() starts the new request over the
   // finished one.
   d.create(url, {nullptr, 0}, uploads, 0, size, false, insecure);
   return d.wait(10000);
}

// The test authority's roots are loaded into the shared TLS state for the suites that need it.
struct WithTestAuthority : testing::Test {
   static void SetUpTestSuite()
   {
      savedLogName = new Str(GetLogName());
      SetLogName(Str());
      authority = new TestAuthority;
      // Order matters here: shutting TLS drops roots loaded earlier, and the variable has to be
      // set before the next https request loads them again.
      ShutTls();
      setenv("TG_TLS_TEST_CA", authority->ca.c_str(), 1);
   }
   static void TearDownTestSuite()
   {
      // Shut first, so that no loaded roots of this authority remain once it has been deleted.
      ShutTls();
      unsetenv("TG_TLS_TEST_CA");
      delete authority;
      authority = nullptr;
      SetLogName(*savedLogName);
      delete savedLogName;
   }
   // A failed assertion in SetUp keeps the test body from running, so the tests can use the
   // certificate and key without checking them.
   void SetUp() override { ASSERT_TRUE(authority->made) << "openssl could not make the test authority"; }

   // Static because the suite's set-up and tear-down run once for all its tests and have no
   // fixture object.
   static TestAuthority *authority;
   static Str           *savedLogName;
};
TestAuthority *WithTestAuthority::authority    = nullptr;
Str           *WithTestAuthority::savedLogName = nullptr;

// Only the status line: a case adds its headers and the empty line that ends them.
const char Ok[] = "HTTP/1.1 200 OK\r\n";

// One reply with the fields expected after it. Size is the length of this body and total the
// length of the whole resource; -1 means that the length did not become known.
struct ResponseCase {
   const char  *name;
   Reply        reply;
   Long         asked;                           // the request's size: -1 everything, 0 HEAD
   Byte         state;
   UShort       status;
   Long         size, total;
   const char  *body;                            // null: no body block
};

std::vector<ResponseCase> ResponseCases()
{
   // 70000 is above the 65536 bytes allowed for a header.
   const std::string big(70000, 'a');
   // Bad headers and bad framing end with status 0, whereas a body cut short or an HTTP error
   // keeps the status it received. In the split chunk case 3 bytes and hexadecimal A, or 10, make
   // 13. A range of 10 bytes out of 1234 gives size 10 and total 1234. For HEAD the total comes
   // from Content-Length, 1234, and not from the 99 in Content-Range, and a 204 has no body
   // whatever length it announces.
   return {
      {"HTTP/1.0 status line", {{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"two different lengths", {{std::string(Ok) + "Content-Length: 2\r\ncontent-length: 3\r\n\r\nab"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"two equal lengths", {{std::string(Ok) + "Content-Length: 3\r\nContent-Length:  3 \r\n\r\nabc"}}, -1, DWNL_DONE, 200, 3, 3, "abc"},
      {"length with a sign", {{std::string(Ok) + "Content-Length: +3\r\n\r\nabc"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"gzip framing", {{std::string(Ok) + "Transfer-Encoding: gzip\r\n\r\nab"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"zero byte in the header", {{std::string(Ok) + "X: a" + std::string(1, '\0') + "b\r\n\r\n"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"header above 64 KiB", {{std::string(Ok) + "X: " + big + "\r\n\r\n"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"announced above 1 GiB", {{std::string(Ok) + "Content-Length: 1073741825\r\n\r\nab"}}, -1, DWNL_ERROR, 0, 1073741825, 1073741825, nullptr},
      {"chunked, no trailer, held open", {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\n", "4\r\nabcd\r\n0\r\n"}, "hold"}, -1, DWNL_DONE, 200, 4, 4, "abcd"},
      {"chunked with extension and split pieces", {{std::string(Ok) + "Transfer-Encoding: Chunked\r\n\r\n3;x=y\r\nab", "c\r\n", "A\r\n0123456789\r\n0\r\n\r\n"}}, -1, DWNL_DONE, 200, 13, 13, "abc0123456789"},
      {"chunked, bad framing", {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"until close", {{std::string(Ok) + "\r\nhel", "lo"}}, -1, DWNL_DONE, 200, 5, 5, "hello"},
      {"known length cut short", {{std::string(Ok) + "Content-Length: 10\r\n\r\nabc"}}, -1, DWNL_ERROR, 200, 10, 10, nullptr},
      {"chunked cut short", {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"}}, -1, DWNL_ERROR, 200, -1, -1, nullptr},
      {"closed before any answer", {{}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
      {"404 keeps its body", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}}, -1, DWNL_ERROR, 404, 3, 3, "nop"},
      {"HEAD, held open", {{std::string(Ok) + "Content-Length: 1234\r\nContent-Range: bytes 0-1/99\r\n\r\n"}, "hold"}, 0, DWNL_DONE, 200, 0, 1234, nullptr},
      {"content range total", {{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/1234\r\nContent-Length: 10\r\n\r\n0123456789"}, "hold"}, -1, DWNL_DONE, 206, 10, 1234, "0123456789"},
      {"no body for 204", {{"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"}, "hold"}, -1, DWNL_DONE, 204, 0, 0, nullptr},
      {"redirect without Location", {{"HTTP/1.1 302 Found\r\nContent-Length: 2\r\n\r\nab"}}, -1, DWNL_ERROR, 302, 2, 2, "ab"},
      {"empty Location", {{"HTTP/1.1 302 Found\r\nLocation: \r\n\r\n"}}, -1, DWNL_ERROR, 0, -1, -1, nullptr},
   };
}

} // namespace

TEST(DownloadWorker, responsesEndInTheirStateStatusSizesAndBody)
{
   const std::vector<ResponseCase> cases = ResponseCases();
   std::vector<Reply> replies;
   for(const ResponseCase &c : cases) replies.push_back(c.reply);
   ScriptServer server(Script(replies));
   ASSERT_GT(server.port, 0);
   for(size_t i = 0; i < cases.size(); i++)
   {
      const ResponseCase &c = cases[i];
      SCOPED_TRACE(c.name);
      Download d;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/x"), c.asked));
      EXPECT_EQ(d.state, c.state);
      EXPECT_EQ(d.status, c.status);
      EXPECT_EQ(d.size, c.size);
      EXPECT_EQ(d.total_size, c.total);
      // Checked apart from the text, because a null body and an empty string would look alike in
      // BodyOf().
      EXPECT_EQ(d.body != nullptr, c.body != nullptr);
      if(c.body) { EXPECT_EQ(BodyOf(d), c.body); }
      // The worker closes its socket at the end, also for the replies where the server holds the
      // connection open.
      EXPECT_FALSE(d.connection.socket.is());
      EXPECT_GT(d.wire_sent, 0);
      // rfind with position 0 looks for a match at the very start, so this tests the prefix.
      // Request i belongs to case i because the downloads run one after the other.
      EXPECT_EQ(server.request(int(i)).rfind(c.asked == 0 ? "HEAD /x HTTP/1.1\r\n" : "GET /x HTTP/1.1\r\n", 0), 0u);
   }
}

TEST(DownloadWorker, aFinishedBodyIsHandedOverOnceAndARangeTellsItsFirstByte)
{
   ScriptServer server(Script({
      {{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/20\r\nContent-Length: 5\r\n\r\nfghij"}},
      {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}},
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}},
   }));
   ASSERT_GT(server.port, 0);
   Download d;
   // Offset 5 and size 5 ask for bytes 5 to 9, the last byte being 5 + 5 - 1.
   d.create(Url("http", server.port, "/x"), {nullptr, 0}, {nullptr, 0}, 5, 5);
   ASSERT_TRUE(d.wait(10000));
   EXPECT_EQ(d.range_start, 5);
   EXPECT_NE(server.request(0).find("\r\nRange: bytes=5-9\r\n"), std::string::npos);
   Long length = -1;
   // takeBody() hands the block to the caller, who frees it with MemFree. The download forgets it,
   // so a second call returns null and sets the length to 0.
   Byte *body = d.takeBody(length);
   ASSERT_NE(body, nullptr);
   EXPECT_EQ(std::string(reinterpret_cast<const char *>(body), size_t(length)), "fghij");
   EXPECT_EQ(d.body, nullptr);
   EXPECT_EQ(d.takeBody(length), nullptr);
   EXPECT_EQ(length, 0);
   MemFree(body);

   ASSERT_TRUE(Fetch(d, Url("http", server.port, "/x")));
   // The new request must reset the value 5 that the ranged answer left in the same object.
   EXPECT_EQ(d.range_start, -1);
   body = d.takeBody(length);
   ASSERT_NE(body, nullptr);
   EXPECT_EQ(std::string(reinterpret_cast<const char *>(body), size_t(length)), "abc");
   MemFree(body);

   ASSERT_TRUE(Fetch(d, Url("http", server.port, "/x")));
   EXPECT_EQ(d.takeBody(length), nullptr); // a failed request keeps its body for inspection
   EXPECT_EQ(BodyOf(d), "nop");
}

TEST(DownloadWorker, lastModifiedFillsModifiedOnlyWhenValid)
{
   // The date fields run second, minute, hour, day, month, year. A time may stop early: in
   // "07-28:00" the hour 7 is kept and the rest counts as 0. An impossible day, an unknown month
   // name or a text without the weekday leaves the date at its default.
   const struct { const char *value; DateTime date; } cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", {0, 28, 7, 21, 10, 2015}},
      {"Wed,21 OCT 2015 7:08:09", {9, 8, 7, 21, 10, 2015}},
      {"Wed, 21 Oct 2015", {0, 0, 0, 21, 10, 2015}},
      {"Wed, 21 Oct 2015 07:28", {0, 28, 7, 21, 10, 2015}},
      {"Wed, 21 Oct 2015 07-28:00", {0, 0, 7, 21, 10, 2015}},
      {"Wed, 31 Feb 2015 07:28:00 GMT", {}},
      {"Wed, 21 Okt 2015 07:28:00 GMT", {}},
      {"21 Oct 2015 07:28:00 GMT", {}},
   };
   std::vector<Reply> replies;
   for(const auto &c : cases) replies.push_back({{std::string(Ok) + "Last-Modified: " + c.value + "\r\nContent-Length: 0\r\n\r\n"}});
   ScriptServer server(Script(replies));
   ASSERT_GT(server.port, 0);
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.value);
      Download d;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
      // An unusable date does not make the download fail.
      EXPECT_EQ(d.state, DWNL_DONE);
      EXPECT_TRUE(d.modified == c.date) << ToUTF8(d.modified.asText()).data();
   }
}

// Callers poll the state while the worker moves it on; the ThreadSanitizer run checks the reads.
TEST(DownloadState, pollingWhileTheWorkerRunsSeesTheRequestEnd)
{
   ScriptServer server(Script({{{std::string(Ok) + "Content-Length: 3\r\n\r\nabc"}}}));
   ASSERT_GT(server.port, 0);
   Download d;
   // There is deliberately no wait() here: the loop below only reads the state while the worker
   // runs.
   d.create(Url("http", server.port, "/"));
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   while(d.state != DWNL_DONE && d.state != DWNL_ERROR && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   EXPECT_EQ(d.state.load(), DWNL_DONE);
   // The body is read as soon as the state says done, so the worker must have stored it before it
   // changes the state.
   EXPECT_EQ(BodyOf(d), "abc");
}

TEST(DownloadWorker, bodiesPastTheMaximumEndInErrorWithStatusZero)
{
   // The same 10 bytes arrive until close, chunked and with a known length, since each framing
   // meets the limit of 8 on its own path. The last reply has exactly 8 bytes.
   const Reply replies[] = {
      {{std::string(Ok) + "\r\n0123456789"}},
      {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n"}},
      {{std::string(Ok) + "Content-Length: 10\r\n\r\n0123456789"}},
      {{std::string(Ok) + "\r\n01234567"}},                            // at the limit: kept
   };
   ScriptServer server(Script({std::begin(replies), std::end(replies)}));
   ASSERT_GT(server.port, 0);
   for(int i = 0; i < 4; i++)
   {
      SCOPED_TRACE(i);
      Download d;
      // Set before the request starts; create() must leave it alone, which the last check in the
      // loop confirms.
      d.max_body = 8;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
      EXPECT_EQ(d.state, i < 3 ? DWNL_ERROR : DWNL_DONE);
      EXPECT_EQ(d.status, i < 3 ? 0 : 200);
      EXPECT_EQ(d.body != nullptr, i == 3);
      EXPECT_EQ(d.max_body, 8);
   }
}

namespace {
// The worker thread writes this through the hook. The tests read it only after the wait has
// returned, when the worker has stopped.
Long LargestBodyAllocation = 0;
Bool FailBodyAllocations = false;
// Called with the size of each body block about to be allocated; returning false makes that
// allocation fail.
Bool WatchBodyAllocation(Long bytes)
{
   if(bytes > LargestBodyAllocation) LargestBodyAllocation = bytes;
   return !FailBodyAllocations;
}
struct BodyAllocations : testing::Test {
   void SetUp() override { LargestBodyAllocation = 0; FailBodyAllocations = false; DownloadBodyAllocHook = WatchBodyAllocation; }
   // The hook and the step size are global, so leaving them set would change the downloads of
   // later tests.
   void TearDown() override { DownloadBodyAllocHook = nullptr; DownloadBodyFirstStep = 0; }
};
} // namespace

TEST_F(BodyAllocations, aBodyGrowsWithWhatArrivesNotWithWhatThePeerAnnounces)
{
   std::string body(300000, 0);
   // The second term shifts the pattern every 251 bytes, so a piece that is lost, repeated or put
   // in the wrong place changes the result.
   for(size_t i = 0; i < body.size(); i++) body[i] = char(i * 7 + i / 251);
   // The first reply announces 1 GiB and closes after 100 bytes. The second announces 300000 and
   // sends them all, in two pieces.
   ScriptServer server(Script({
      {{std::string(Ok) + "Content-Length: 1073741824\r\n\r\n" + std::string(100, 'x')}},
      {{std::string(Ok) + "Content-Length: 300000\r\n\r\n", body.substr(0, 100000), body.substr(100000)}},
   }));
   ASSERT_GT(server.port, 0);
   // Counted once the server runs and compared after the inner block has destroyed the download,
   // so any block left behind shows up.
   const Int before = LiveAllocationsNow();
   {
      Download d;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
      EXPECT_EQ(d.state, DWNL_ERROR);
      EXPECT_EQ(d.status, 200);
      EXPECT_EQ(d.body, nullptr);
      EXPECT_GT(LargestBodyAllocation, 0);
      // The announced size alone must not cause a large allocation: with 100 bytes received, no
      // block may exceed 1 MiB.
      EXPECT_LE(LargestBodyAllocation, 1 << 20);

      LargestBodyAllocation = 0;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
      EXPECT_EQ(d.state, DWNL_DONE);
      EXPECT_EQ(BodyOf(d), body);
      // A small announced length is allocated exactly, with no larger block on the way.
      EXPECT_EQ(LargestBodyAllocation, 300000);
      EXPECT_EQ(d.body_capacity, 300000);
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

// A lent block takes a body of announced length that fits it, in place and whatever the status;
// a larger body, or one of unannounced length, is the download's own. The lent block is never freed.
TEST_F(BodyAllocations, aLentBlockTakesAFittingBodyInPlaceAndIsNeverFreed)
{
   std::string body(300000, 0);
   for(size_t i = 0; i < body.size(); i++) body[i] = char(i * 13 + i / 509);
   const std::string known = std::string(Ok) + "Content-Length: 300000\r\n\r\n";
   // Lent is the size of the block given to the download; 299999 is one byte too small for the
   // body.
   struct Row { const char *name; std::string head; Long lent; DOWNLOAD_STATE state; bool inPlace; };
   const std::vector<Row> rows = {
      {"fits", known, 300000, DWNL_DONE, true},
      {"larger than the block", known, 299999, DWNL_DONE, false},
      {"an error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 300000\r\n\r\n", 400000, DWNL_ERROR, true},
      {"unannounced length", std::string(Ok) + "\r\n", 400000, DWNL_DONE, false},
   };
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      ScriptServer server(Script({{{row.head, body.substr(0, 1000), body.substr(1000)}}}));
      ASSERT_GT(server.port, 0);
      LargestBodyAllocation = 0;
      // Allocated before the count is taken, so the count covers just what the download adds.
      Byte *block = AllocBytes(Int(row.lent));
      const Int before = LiveAllocationsNow();
      {
         Download d;
         // Both fields are set before the request starts, because the worker decides where the
         // body goes when it has read the header.
         d.lent_body = block;
         d.lent_capacity = row.lent;
         ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
         EXPECT_EQ(d.state, row.state);
         EXPECT_EQ(BodyOf(d), body);
         EXPECT_EQ(d.body == block, row.inPlace);
         EXPECT_EQ(LargestBodyAllocation == 0, row.inPlace);
         if(row.inPlace && row.state == DWNL_DONE)
         {
            Long taken = 0;
            // Taking the body returns the lent block itself, so its owner frees it once, at the
            // end of the loop.
            EXPECT_EQ(d.takeBody(taken), block);
            EXPECT_EQ(taken, 300000);
         }
      }
      EXPECT_EQ(LiveAllocationsNow(), before);       // the block outlived the download; nothing else stayed
      if(row.inPlace) { EXPECT_EQ(std::string(reinterpret_cast<const char *>(block), body.size()), body); }
      MemFree(block);
   }
}

TEST_F(BodyAllocations, aFailedGrowthOrFinalCopyEndsOnlyThatDownload)
{
   // A known length, a body until close and a chunked one, so that each way of building a body
   // meets the failing allocation.
   ScriptServer server(Script({
      {{std::string(Ok) + "Content-Length: 10\r\n\r\n0123456789"}},
      {{std::string(Ok) + "\r\n0123456789"}},
      {{std::string(Ok) + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n"}},
   }));
   ASSERT_GT(server.port, 0);
   FailBodyAllocations = true;
   for(int i = 0; i < 3; i++)
   {
      SCOPED_TRACE(i);
      Download d;
      ASSERT_TRUE(Fetch(d, Url("http", server.port, "/")));
      EXPECT_EQ(d.state, DWNL_ERROR);
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.body, nullptr);
   }
}

TEST(DownloadRedirect, locationsReplaceTheUrlOrItsPathWithoutLeavingTheHost)
{
   const struct { const char *url, *location, *result; } cases[] = {
      {"https://h/a/x?y", "/b", "https://h/b"},
      {"https://h/a/x?y", "c", "https://h/a/c"},
      {"https://h/a/x?y", "http://h/c", nullptr},
      {"https://h?x", "c", "https://h/c"},
      {"https://h?x", "/b", "https://h/b"},
      {"https://h", "c", "https://h/c"},
      {"http://h:81/a/", "b c?d", "http://h:81/a/b%20c?d"},
      {"http://h/a?q=/z", "b", "http://h/b"},
      {"http://h/a", "HTTPS://o/p", "HTTPS://o/p"},
      {"http://h/a", "http://o/p", "http://o/p"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.url) + " + " + c.location);
      Str8 url(c.url);
      EXPECT_EQ(RedirectUrl(url, Str8(c.location)), c.result != nullptr);
      // A refused location must leave the url as it was.
      EXPECT_EQ(Text(url), c.result ? c.result : c.url);
   }
}

TEST_F(WithTestAuthority, redirectsAreFollowedTenTimesOverTheSameSchemeAndNeverDowngraded)
{
   // The second reply gives no length and stays open, so the redirect has to be followed from its
   // header alone; waiting for the end of its body would run out the time.
   ScriptServer chain(Script({
      {{"HTTP/1.1 302 Found\r\nLocation: c\r\nContent-Length: 0\r\n\r\n"}},
      {{"HTTP/1.1 301 Moved\r\nLocation: /b\r\n\r\n"}, "hold"},
      {{std::string(Ok) + "Content-Length: 2\r\n\r\nok"}},
   }), "127.0.0.1", authority->cert, authority->key);
   ScriptServer loop(Script({{{"HTTP/1.1 307 Again\r\nLocation: /r\r\n\r\n"}}}));
   ScriptServer downgrade(Script({{{"HTTP/1.1 308 Away\r\nLocation: http://localhost:{port}/c\r\n\r\n"}}}), "127.0.0.1", authority->cert, authority->key);
   ASSERT_GT(chain.port, 0);
   ASSERT_GT(loop.port, 0);
   ASSERT_GT(downgrade.port, 0);

   Download d;
   // Location "c" turns /a/x?y into /a/c, and "/b" then replaces the whole path.
   ASSERT_TRUE(Fetch(d, Url("https", chain.port, "/a/x?y")));
   EXPECT_EQ(d.state, DWNL_DONE);
   EXPECT_EQ(BodyOf(d), "ok");
   EXPECT_EQ(d.redirects, 2);
   EXPECT_EQ(chain.request(1).rfind("GET /a/c HTTP/1.1\r\n", 0), 0u);
   EXPECT_EQ(chain.request(2).rfind("GET /b HTTP/1.1\r\n", 0), 0u);
   EXPECT_STREQ(d.tls_version, "TLSv1.2");

   ASSERT_TRUE(Fetch(d, Url("http", loop.port, "/a")));
   EXPECT_EQ(d.state, DWNL_ERROR);
   EXPECT_EQ(d.status, 0);
   // The count starts again with each create(), otherwise the 2 from the chain would be included.
   // Ten redirects mean eleven requests, numbers 0 to 10, and number 11 must not exist.
   EXPECT_EQ(d.redirects, 10);
   EXPECT_FALSE(loop.request(10).empty());
   EXPECT_TRUE(loop.request(11).empty());

   ASSERT_TRUE(Fetch(d, Url("https", downgrade.port, "/a")));
   EXPECT_EQ(d.state, DWNL_ERROR);
   EXPECT_EQ(d.status, 0);
   // The server saw one request, so the plain http address was refused before anything was sent to
   // it.
   EXPECT_TRUE(downgrade.request(1).empty());
}

namespace {
// 0 means that the IPv4 address uses the same port as the url.
int RefusedPort = 0;
// Two addresses for the name: 127.0.0.1 first, which refuses, then ::1, where the server is.
void LoopbackPairFirstRefusing(MemPtr<SockAddr> addresses, const Str &, Int port)
{
   SockAddr v4, v6;
   Platform::SockAddrFromText(v4.raw, "127.0.0.1", std::uint16_t(RefusedPort ? RefusedPort : port));
   Platform::SockAddrFromText(v6.raw, "::1", std::uint16_t(port));
   // The order of the list is the order in which the addresses are tried, so the refusing one goes
   // in first.
   addresses.add(v4);
   addresses.add(v6);
}
} // namespace

TEST_F(WithTestAuthority, whenTheFirstAddressRefusesTheSecondIsTriedOverTlsForHttps)
{
   // Finds a port that refuses connections by letting the system choose one, reading its number
   // and closing the listener.
   const int free4 = [] {
      SockAddr any;
      Platform::SockAddrFromText(any.raw, "127.0.0.1", 0);
      const int l = Platform::SocketListen(any.raw);
      SockAddr bound;
      Platform::SocketLocalAddress(l, bound.raw);
      Platform::SocketClose(l);                // nothing listens there any more
      return int(Platform::SockAddrPort(bound.raw));
   }();
   const Reply ok{{std::string(Ok) + "Content-Length: 2\r\n\r\nv6"}};
   // Both servers listen on ::1 only, so an answer proves that the second address was used.
   ScriptServer plain(Script({ok}), "::1"), tls(Script({ok}), "::1", authority->cert, authority->key);
   ASSERT_GT(plain.port, 0);
   ASSERT_GT(tls.port, 0);
   DownloadResolveHook = LoopbackPairFirstRefusing;
   RefusedPort = free4;
   for(const auto &[scheme, port] : {std::pair{"http", plain.port}, std::pair{"https", tls.port}})
   {
      SCOPED_TRACE(scheme);
      Download d;
      ASSERT_TRUE(Fetch(d, Url(scheme, port, "/")));
      EXPECT_EQ(d.state, DWNL_DONE);
      EXPECT_EQ(BodyOf(d), "v6");
      // A plain connection leaves the version null, so this shows that TLS was also set up on the
      // second address.
      EXPECT_EQ(d.tls_version != nullptr, std::string(scheme) == "https");
   }
   // Cleared by hand, because the fixture knows nothing of the hook and later tests must resolve
   // names in the usual way.
   DownloadResolveHook = nullptr;
   RefusedPort = 0;
}

TEST_F(WithTestAuthority, decryptedBytesTheLibraryHoldsAreReadWithoutWaitingOnTheSocket)
{
   const std::string body(6000, 'r');
   // After one read of 1000 bytes the library already holds the other 5000 decrypted, and the held
   // connection sends nothing more. Waiting for the socket at that point would last until the time
   // runs out.
   ScriptServer server(Script({{{std::string(Ok) + "Content-Length: 6000\r\n\r\n", body}, "hold"}}), "127.0.0.1", authority->cert, authority->key);
   ASSERT_GT(server.port, 0);
   DownloadBodyFirstStep = 1000;                 // smaller than the body's one record
   Download d;
   const bool ended = Fetch(d, Url("https", server.port, "/"));
   // Reset before the assertion, which leaves the function when it fails and would otherwise keep
   // the small step for later tests.
   DownloadBodyFirstStep = 0;
   ASSERT_TRUE(ended);
   EXPECT_EQ(d.state, DWNL_DONE);
   EXPECT_EQ(BodyOf(d), body);
}

// Records read ahead from the first connection must not reach the next one's TLS context; the long
// body, sent in pieces and then held open, ends by its length.
TEST_F(WithTestAuthority, aLongBodyOverTlsArrivesWholeAfterARedirectWhoseConnectionHadMoreToSay)
{
   std::string body(1 << 20, 0);
   for(size_t i = 0; i < body.size(); i++) body[i] = char(i * 31 + i / 4099);
   // The 4000 bytes after this redirect are of no use to the client, so some may still be unread
   // when it moves on to the next connection.
   const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 4000\r\n\r\n" + std::string(4000, 'j');
   // The body goes out as 5000, 600000 and 443576 bytes, together the announced 1048576.
   ScriptServer server(Script({{{moved}, "hold"},
                               {{std::string(Ok) + "Content-Length: 1048576\r\n\r\n", body.substr(0, 5000), body.substr(5000, 600000),
                                 body.substr(605000)}, "hold"}}),
                       "127.0.0.1", authority->cert, authority->key);
   ASSERT_GT(server.port, 0);
   Download d;
   ASSERT_TRUE(Fetch(d, Url("https", server.port, "/a")));
   EXPECT_EQ(d.state, DWNL_DONE);
   EXPECT_EQ(d.redirects, 1);
   EXPECT_EQ(BodyOf(d), body);
   EXPECT_GT(d.wire_received, Long(body.size()));
}

TEST(DownloadWorker, aMultipartPostSendsExactlyItsContentLengthEndingWithTheClosingBoundary)
{
   ScriptServer server(Script({{{std::string(Ok) + "Content-Length: 2\r\n\r\nok"}}}));
   ASSERT_GT(server.port, 0);
   Mems<UploadFile> uploads;
   uploads.setNum(2);
   std::string first(150000, 0), second = "second file";
   for(size_t i = 0; i < first.size(); i++) first[i] = char(i % 253);
   // An upload is sent from the file's current position, so each file is rewound after it has been
   // filled.
   ASSERT_TRUE(uploads[0].file.writeMem(Long(first.size())) && uploads[0].file.put(first.data(), Int(first.size())) && uploads[0].file.setPos(0));
   ASSERT_TRUE(uploads[1].file.writeMem(Long(second.size())) && uploads[1].file.put(second.data(), Int(second.size())) && uploads[1].file.setPos(0));
   uploads[0].name = u"big";
   Mems<DownloadParam> params;
   params.setNum(1);
   params[0] = {u"field", u"value", DPT_TEXT};

   Download d;
   d.create(Url("http", server.port, "/up"), params, uploads);
   ASSERT_TRUE(d.wait(10000));
   EXPECT_EQ(d.state, DWNL_DONE);
   EXPECT_EQ(d.upload_sent, d.upload_total);
   EXPECT_EQ(d.upload_total, Long(first.size() + second.size()));

   const std::string request = server.request(0);
   const size_t headEnd = request.find("\r\n\r\n");
   ASSERT_NE(headEnd, std::string::npos);
   const std::string head = request.substr(0, headEnd), body = request.substr(headEnd + 4);
   const size_t at = head.find("Content-Length: ");
   ASSERT_NE(at, std::string::npos);
   // Compares the announced length with the bytes that really followed the header; 16 is the
   // length of "Content-Length: ".
   EXPECT_EQ(std::to_string(body.size()), head.substr(at + 16, head.find("\r\n", at) - at - 16));
   const size_t b = head.find("boundary=\"");
   // Skips the 10 characters of the marker and takes the 70 of the boundary.
   const std::string boundary = head.substr(b + 10, 70);
   EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
   // The file's bytes must stand between its own head and the next boundary, with one line break
   // before that boundary.
   EXPECT_NE(body.find("filename=\"big\"\r\nContent-Length: 150000\r\n\r\n" + first + "\r\n--" + boundary), std::string::npos);
   // The second file has no name, so its index 1 is used. The last boundary ends in two more
   // hyphens.
   EXPECT_NE(body.find("filename=\"1\"\r\nContent-Length: 11\r\n\r\nsecond file\r\n--" + boundary + "--\r\n"), std::string::npos);
}

TEST(DownloadWorker, delDuringATransferFromAServerThatNeverAnswersReturnsOnceTheWorkerStopped)
{
   ScriptServer server(Script({{{}, "hold"}}));
   ASSERT_GT(server.port, 0);
   Download d;
   d.create(Url("http", server.port, "/"));
   // Waits until the worker is receiving, so that del() interrupts a pending read and not the
   // connecting.
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); d.state != DWNL_RECEIVING && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   ASSERT_EQ(d.state, DWNL_RECEIVING);
   const auto start = std::chrono::steady_clock::now();
   d.del();
   // del() has to wake the worker: the server stays silent, so the read would not end soon by
   // itself.
   EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
   EXPECT_FALSE(d.worker.active());
   EXPECT_EQ(d.state, DWNL_NONE);
   EXPECT_FALSE(d.connection.socket.is());
}

TEST(DownloadWorker, badUrlsPortsAndHostsEndInErrorBeforeAnyConnection)
{
   // The ports are the two values just outside 1 to 65535 and one that is not a number; the others
   // have a wrong scheme, an empty host or a name that cannot resolve.
   for(const char *url : {"ftp://h/", "http:///x", "http://localhost:0/", "http://localhost:65536/", "http://localhost:x/", "http://no-such-host.invalid/"})
   {
      SCOPED_TRACE(url);
      Download d;
      ASSERT_TRUE(Fetch(d, url));
      EXPECT_EQ(d.state, DWNL_ERROR);
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.wire_sent, 0);
   }
}

TEST_F(WithTestAuthority, aQueryRightAfterTheHostBelongsToThePathAndNotToTheHostName)
{
   ScriptServer server(Script({{{std::string(Ok) + "Content-Length: 2\r\n\r\nok"}}}), "127.0.0.1", authority->cert, authority->key);
   ASSERT_GT(server.port, 0);
   Download d;
   // There is no slash before the query. If "?x=1" were taken as part of the host, the certificate
   // for localhost would not match; the request must gain the slash and keep the host clean.
   ASSERT_TRUE(Fetch(d, Url("https", server.port, "?x=1")));
   EXPECT_EQ(d.state, DWNL_DONE);
   EXPECT_FALSE(d.certificateNotVerified());
   EXPECT_EQ(server.request(0).rfind("GET /?x=1 HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port) + "\r\n", 0), 0u);
}

// An owner that never sleeps on its own, only in waitRing, takes a body through a ring much smaller
// than it: every byte in order, wraps split at the ring's end, and each wait woken by the worker (a
// wake lost on either side would show as a wait that ran out its 5 s).
TEST_F(WithTestAuthority, aRingOwnerWokenOnlyByTheWorkerTakesEveryByteInOrder)
{
   std::string body(1 << 20, 0);
   for(size_t i = 0; i < body.size(); i++) body[i] = char(i * 29 + i / 1021);
   const std::string head = std::string(Ok) + "Content-Length: 1048576\r\n\r\n";
   // The body is 16 times the size of the ring, and a piece does not divide the ring evenly, so
   // takes can run across its end.
   constexpr Long RingBytes = 65536, Piece = 20000;
   for(const bool tls : {false, true})
   {
      SCOPED_TRACE(tls ? "https" : "http");
      const Reply reply{{head, body.substr(0, 300000), body.substr(300000)}, "hold"};
      ScriptServer server(Script({reply}), "127.0.0.1", tls ? authority->cert : "", tls ? authority->key : "");
      ASSERT_GT(server.port, 0);
      // Declared before the download, so the memory outlives the worker that writes into it.
      std::vector<Byte> ring(static_cast<size_t>(RingBytes));
      Download d;
      d.ring_body = ring.data();
      d.ring_capacity = RingBytes;
      d.create(Url(tls ? "https" : "http", server.port, "/"));
      std::string taken;
      int timedOut = 0;
      const auto handOver = [&](Long upTo) {
         for(Long used = Long(taken.size()); used < upTo; used = Long(taken.size()))
         {
            // The position in the ring is the running total modulo its size. With 60000 taken and
            // 20000 more to take, the first round copies the 5536 bytes up to the end and the
            // second the 14464 from the start.
            const Long at = used % RingBytes, n = std::min(upTo - used, RingBytes - at);
            taken.append(reinterpret_cast<const char *>(ring.data() + at), size_t(n));
            // Passes the total taken so far, not the size of this piece. It comes after the copy
            // because the worker may overwrite the bytes once they are given back.
            d.giveRing(used + n);
         }
      };
      while(!d.wait(0))
      {
         // done is read once, so the test and the copy in this round agree on the same amount
         // while the worker goes on.
         const Long used = Long(taken.size()), got = d.done;
         // The target is capped at the body's length: near the end less than a piece remains, and
         // waiting for a whole one would run out the time. A false result counts as a timeout.
         if(d.ring_used && got - used >= Piece) handOver(got);
         else if(!d.waitRing(std::min<Long>(used + Piece, Long(body.size())), 5000)) timedOut++;
      }
      ASSERT_EQ(d.state, DWNL_DONE);
      ASSERT_TRUE(d.ring_used);
      // The loop leaves when the download ends, which may be with bytes still in the ring that
      // were too few for a piece.
      handOver(d.done);
      EXPECT_EQ(timedOut, 0);
      EXPECT_TRUE(taken == body) << "took " << taken.size() << " bytes";
      Long length = 0;
      // The bytes went through the ring, so there is no block to hand over.
      EXPECT_EQ(d.takeBody(length), nullptr);
      // The request is ended before the pointer to the ring is cleared, so the worker cannot still
      // be using it.
      d.del();
      d.ring_body = nullptr;
   }
}
