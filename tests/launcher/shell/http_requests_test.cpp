/*
 * Checks the address and form helpers on plain strings, then sends real form posts over sockets
 * and compares what the caller gets back with what the server received and the log recorded. The
 * socket tests go through post(), which fills the outputs with marker values before it calls
 * postForm, so a test can tell an output that was written from one left alone. One fixture runs
 * against scripted local servers and creates the certificate authority its TLS tests need once for
 * the suite. The other talks to a login service started elsewhere and skips when its environment
 * is absent.
 */
#include <gtest/gtest.h>
#include "PeersEnv.h"

#include "Engine/Net/NetPeers.h"
#include "Misc/Log.h"
#include "Net/Tls.h"
#include "launcher/shell/log_capture.h"
#include "shell/http_requests.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using LauncherTest::LogCapture;
using NetPeers::ScriptServer;
using NetPeers::TestAuthority;

TEST(UrlHost, isTheAuthorityOfAnHttpsAddressOnly)
{
   // The host ends at the first slash, question mark or hash, while a port or user name stays in
   // it. Plain http and an upper-case HTTPS give an empty text, as does an address with nothing
   // after the slashes.
   const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://id.example.com/application/o/token/", "id.example.com"},
      {"https://localhost:8443/status", "localhost:8443"},
      {"https://h?q=1", "h"},
      {"https://h#frag", "h"},
      {"https://user@h:1", "user@h:1"},
      {"https://", ""},
      {"http://h/x", ""},
      {"HTTPS://h/x", ""},
      {"https:/", ""},
   };
   for(const auto &[url, host] : cases) EXPECT_EQ(urlHost(url), host) << url;
}

TEST(PercentEncode, keepsOnlyUnreservedBytes)
{
   // Bytes are encoded one at a time, so the two UTF-8 bytes of one letter become %C3%A9. A space
   // becomes %20, not a plus sign.
   EXPECT_EQ(percentEncode("a b/c:d\xC3\xA9-._~Z9"), "a%20b%2Fc%3Ad%C3%A9-._~Z9");
   // The length is passed because the zero byte would otherwise end the text after three
   // characters.
   EXPECT_EQ(percentEncode(std::string("+&=\0\xFF", 5)), "%2B%26%3D%00%FF");
   EXPECT_EQ(percentEncode(""), "");
}

std::string url(const char *scheme, int port, const char *path)
{
   return std::string(scheme) + "://localhost:" + std::to_string(port) + path;
}

struct PostResult {
   bool        ok;
   int         status;
   std::string body;
   Clock::duration took;
};

PostResult post(const std::string &address, const std::atomic<bool> *cancel = nullptr,
                const std::vector<std::pair<std::string, std::string>> &fields = {{"grant_type", "refresh_token"}})
{
   TG::Mems<TG::DownloadParam> list;
   list.setNum(TG::Int(fields.size()));
   for(size_t i = 0; i < fields.size(); i++) list[TG::Int(i)] = formField(fields[i].first, fields[i].second);
   // Both start values are markers: a status of 0 afterwards proves that postForm wrote it, and a
   // body still reading "unchanged" proves that it left the body alone.
   PostResult r{false, -1, "unchanged", {}};
   const auto start = Clock::now();
   r.ok = postForm(TG::Str8(address.c_str()), list, r.body, &r.status, cancel);
   r.took = Clock::now() - start;
   return r;
}

// Plain HTTP and TLS against the scripted server; the test authority signs its certificate.
struct PostForm : testing::Test {
   static void SetUpTestSuite()
   {
      TG::SetLogName(TG::Str());
      authority = new TestAuthority;
      // TLS is shut down before the variable changes, here and in the tear-down, so that nothing
      // set up under the earlier value serves later connections.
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
   LogCapture log;
};
TestAuthority *PostForm::authority = nullptr;

TEST_F(PostForm, errorStatusesAndEmptyRepliesAsTheCallerSeesThem)
{
   // Each entry answers one connection, in the order the posts below make them. The 204 keeps its
   // connection open, so that post has to finish on the headers and not wait for the server to
   // close.
   ScriptServer server(R"({"connections": [
      {"reply": ["HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"]},
      {"reply": ["HTTP/1.1 204 No Content\r\n\r\n"], "then": "hold"},
      {"reply": ["HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n{\"a\":1}"]},
      {"reply": []}]})");
   ASSERT_GT(server.port, 0);
   const std::string address = url("http", server.port, "/token-login");

   const PostResult missing = post(address);
   EXPECT_FALSE(missing.ok);
   EXPECT_EQ(missing.status, 404);
   EXPECT_EQ(missing.body, "unchanged");
   EXPECT_TRUE(log.mentions("[launcher] POST " + address + " -> HTTP 404\n")) << log.all();

   const PostResult empty = post(address);
   EXPECT_TRUE(empty.ok);
   EXPECT_EQ(empty.status, 204);
   EXPECT_EQ(empty.body, "unchanged");

   const PostResult full = post(address, nullptr, {{"code", "a b&c"}, {"verifier", "x\xC3\xA9"}});
   EXPECT_TRUE(full.ok);
   EXPECT_EQ(full.body, "{\"a\":1}");
   // Connections count from zero, so 2 is the third post, the one with two fields.
   const std::string sent = server.request(2);
   EXPECT_EQ(sent.rfind("POST /token-login HTTP/1.1\r\n", 0), 0u) << sent;
   EXPECT_NE(sent.find("\r\n\r\ncode=a%20b%26c&verifier=x%C3%A9"), std::string::npos) << sent;

   const PostResult closed = post(address);
   EXPECT_FALSE(closed.ok);
   // With no reply there is no HTTP status, and 0 replaces the -1 that post() put there.
   EXPECT_EQ(closed.status, 0);
   EXPECT_TRUE(log.mentions("[launcher] POST " + address + " -> no reply (unreachable / TLS / timeout)\n")) << log.all();
   // Four posts but two lines: the 404 and the missing reply are logged, the two successes are
   // not.
   EXPECT_EQ(log.count("[launcher] POST"), 2);
}

TEST_F(PostForm, aServerThatNeverAnswersEndsAfterTheDeadline)
{
   ScriptServer server(R"({"connections": [{"reply": [], "then": "hold"}]})");
   ASSERT_GT(server.port, 0);
   const std::string address = url("http", server.port, "/status");
   const PostResult held = post(address);
   EXPECT_FALSE(held.ok);
   EXPECT_EQ(held.status, 0);
   // The lower bound shows that the post waited out its ten seconds instead of failing early, so
   // this test takes at least that long.
   EXPECT_GE(held.took, 10s);
   EXPECT_LT(held.took, 12s);
   EXPECT_TRUE(log.mentions("[launcher] POST " + address + " -> no reply (unreachable / TLS / timeout)")) << log.all();
}

TEST_F(PostForm, aCancelEndsTheWaitWithinAboutATenthOfASecond)
{
   ScriptServer server(R"({"connections": [{"reply": [], "then": "hold"}]})");
   ASSERT_GT(server.port, 0);
   std::atomic<bool> cancel{false};
   Clock::time_point cancelledAt;
   std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      // The time is taken before the flag is set, so the measured span covers the whole way from
      // the cancel to the return of post().
      cancelledAt = Clock::now();
      cancel = true;
   });
   const PostResult r = post(url("http", server.port, "/status"), &cancel);
   const auto afterCancel = Clock::now() - cancelledAt;
   canceller.join();
   EXPECT_FALSE(r.ok);
   EXPECT_EQ(r.status, 0);
   EXPECT_LT(afterCancel, 250ms);
}

TEST_F(PostForm, oneTlsLinePerHostAndNoneForAnUntrustedCertificate)
{
   ASSERT_TRUE(authority->made) << "openssl could not make the test authority";
   const std::string ok = R"({"connections": [{"reply": ["HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"]}]})";
   ScriptServer first(ok, "127.0.0.1", authority->cert, authority->key);
   ScriptServer second(ok, "127.0.0.1", authority->cert, authority->key);
   // A second authority, which TG_TLS_TEST_CA does not name, signs the third server's certificate;
   // the servers are otherwise scripted alike.
   const TestAuthority stranger;
   ScriptServer untrusted(ok, "127.0.0.1", stranger.cert, stranger.key);
   ASSERT_TRUE(first.port > 0 && second.port > 0 && untrusted.port > 0);

   EXPECT_TRUE(post(url("https", first.port, "/a")).ok);
   EXPECT_TRUE(post(url("https", first.port, "/b")).ok);
   EXPECT_TRUE(post(url("https", second.port, "/a")).ok);
   // The closing space ends the port number, so port 4433 would not also match a line for 44331.
   const std::string firstHost = "[tls] localhost:" + std::to_string(first.port) + " ";
   EXPECT_EQ(log.count(firstHost), 1) << log.all();
   EXPECT_EQ(log.count("[tls] localhost:" + std::to_string(second.port) + " "), 1) << log.all();
   EXPECT_EQ(log.count("[tls] "), 2) << log.all();
   EXPECT_EQ(log.count("CERTIFICATE NOT VERIFIED"), 0);

   // A refused certificate looks to the caller like a server that never replied: false with status
   // 0.
   const PostResult refused = post(url("https", untrusted.port, "/a"));
   EXPECT_FALSE(refused.ok);
   EXPECT_EQ(refused.status, 0);
   EXPECT_EQ(log.count("[tls] localhost:" + std::to_string(untrusted.port)), 0) << log.all();
}

// The local test peers' login service; run by the peers' checks with VNH_PEERS_ENV naming the
// run's environment file, skipped without it.

struct PostFormPeers : testing::Test {
   std::map<std::string, std::string> env = ReadPeersEnv();
   LogCapture log;
   void SetUp() override
   {
      // The skip returns from SetUp before the log name, TLS or the variable is touched; TearDown
      // still runs.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      TG::SetLogName(TG::Str());
      TG::ShutTls();
      ::setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
   }
   void TearDown() override { TG::ShutTls(); ::unsetenv("TG_TLS_TEST_CA"); }

   // The next answer of the login service's "/token-login", queued through its control port.
   void script(int status)
   {
      const std::string control = env["VNH_PEERS_CONTROL"] + "/login/token-login";
      // The -f option makes curl exit with an error on an HTTP error status, so a refused request
      // fails the check below.
      const std::string command = "curl -fsS -X POST -d '{\"status\":" + std::to_string(status) + "}' " + control + " >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
   }
};

TEST_F(PostFormPeers, theLoginServiceOverHttps)
{
   const std::string base = env["VNH_LAUNCHER_LOGIN_BASE"];
   const PostResult missing = post(base + "/no-such-path");
   EXPECT_FALSE(missing.ok);
   EXPECT_EQ(missing.status, 404);
   EXPECT_TRUE(log.mentions("[launcher] POST " + base + "/no-such-path -> HTTP 404")) << log.all();

   script(204);
   const PostResult empty = post(base + "/token-login");
   EXPECT_TRUE(empty.ok);
   EXPECT_EQ(empty.status, 204);
   EXPECT_EQ(empty.body, "unchanged");
   EXPECT_EQ(log.count("[tls] " + urlHost(base) + " "), 1) << log.all();

   // The path is added without a slash, so this variable's value has to end in one, unlike the
   // login base above.
   const PostResult untrusted = post(env["VNH_PEERS_UNTRUSTED_ORIGIN"] + "token-login");
   EXPECT_FALSE(untrusted.ok);
   EXPECT_EQ(untrusted.status, 0);
}

} // namespace
