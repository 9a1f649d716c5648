/*
 * Checks the browser sign-in piece by piece: the encoding of its random values, the parsing of
 * callbacks, the loopback listener and the whole flow with its ways to fail. Socket tests act as
 * the browser from the test's own thread: they connect and send first, and the launcher's poll
 * then picks the request up. The flow keeps its state in globals such as oauthState, pkceVerifier
 * and signInListener, so the fixtures open or close the listener around each test. Cases that
 * change the process for good, or need it fresh, run in a child process and report through one
 * line on stderr.
 */
#include <gtest/gtest.h>

#include "launcher/shell/log_capture.h"
#include "launcher/signin/ui_record.h"
#include "Engine/TempFolder.h"
#include "shell/launcher.h"
#include "shell/phase_machine.h"
#include "shell/sign_in.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using LauncherTest::LogCapture;

TEST(Pkce, reproducesTheRfcExampleAndTheEncoderLengths)
{
   const unsigned char octets[32] = {116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186,
                                     22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121};
   const std::string verifier = base64UrlEncode(octets, 32);
   // There is no padding: 32 bytes are 256 bits, which at six bits a character take 43 characters.
   EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
   EXPECT_EQ(pkceChallengeOf(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
   // 16 bytes are 128 bits, so 22 characters; the flow's state and nonce have this length.
   EXPECT_EQ(base64UrlEncode(octets, 16).size(), 22u);
   // These bytes reach the two characters in which the URL alphabet differs from plain base64.
   // 0xFB alone splits into 62 and 48, "-w"; with 0xFF after it the groups are 62, 63 and 60,
   // "-_8".
   const unsigned char tail[] = {0xFB, 0xFF};
   EXPECT_EQ(base64UrlEncode(tail, 1), "-w");
   EXPECT_EQ(base64UrlEncode(tail, 2), "-_8");
   EXPECT_EQ(base64UrlEncode(tail, 0), "");
}

TEST(CallbackParse, kindsCodesAndDecoding)
{
   const std::string S = "St4te";
   // A request counts when its first line is a GET for exactly /callback that carries a code or an
   // error; otherwise the kind is none. The state is judged next, and a missing or different one
   // rejects the request, errors included. Names must match in full, so xstate neither serves as
   // the state nor hides the real one. In values "+" is a space, "%2B" is a plus, and a lone "%"
   // at the end stays as it is. The request may stop before its line end.
   const struct { const char *request; int kind; const char *code, *error, *description; } cases[] = {
      {"GET /callback?code=abc&state=St4te HTTP/1.1\r\nHost: x\r\n\r\n", CallbackCode, "abc", "", ""},
      {"GET /callback?state=St4te&code=a%2Bb%2fc%", CallbackCode, "a+b/c%", "", ""},
      {"GET /callback?code=a+b&state=St4te#frag", CallbackCode, "a b", "", ""},
      {"GET /callback?code=abc&state=wrong HTTP/1.1\r\n\r\n", CallbackRejected, "", "", ""},
      {"GET /callback?code=abc HTTP/1.1\r\n\r\n", CallbackRejected, "", "", ""},
      {"GET /callback?code=abc&xstate=St4te HTTP/1.1\r\n\r\n", CallbackRejected, "", "", ""},
      {"GET /callback?xstate=St4te&state=St4te&code=k HTTP/1.1\r\n\r\n", CallbackCode, "k", "", ""},
      {"GET /callback?error=access_denied&error_description=User+denied&state=St4te HTTP/1.1\r\n\r\n", CallbackError, "", "access_denied", "User denied"},
      {"GET /callback?error=access_denied&state=other HTTP/1.1\r\n\r\n", CallbackRejected, "", "", ""},
      {"GET /callback HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"GET /callback?state=St4te HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"GET /callbackx?code=abc&state=St4te HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"get /callback?code=abc&state=St4te HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"POST /callback?code=abc&state=St4te HTTP/1.1\r\n\r\n", CallbackNone, "", "", ""},
      {"GET /x HTTP/1.1\r\nGET /callback?code=abc&state=St4te", CallbackNone, "", "", ""},
   };
   for(const auto &c : cases)
   {
      const CallbackResult r = parseCallback(c.request, S);
      EXPECT_EQ(r.kind, c.kind) << c.request;
      EXPECT_EQ(r.code, c.code) << c.request;
      EXPECT_EQ(r.error, c.error) << c.request;
      EXPECT_EQ(r.errorDescription, c.description) << c.request;
   }
   // An empty expected state matches nothing, not even an empty one in the request; otherwise a
   // callback could pass while no flow has set a state.
   EXPECT_EQ(parseCallback("GET /callback?code=abc&state= HTTP/1.1", "").kind, CallbackRejected);
}

TEST(SignInLog, redactsTheFlowValuesOnly)
{
   // Names are compared whole: code and code_challenge are hidden, while code_challenge_method and
   // xcode stay readable in the log.
   EXPECT_EQ(redactSignInValues("https://i/a?client_id=c&state=S&nonce=N&code_challenge=C&code_challenge_method=S256&xcode=1&code=K"),
             "https://i/a?client_id=c&state=[redacted]&nonce=[redacted]&code_challenge=[redacted]&code_challenge_method=S256&xcode=1&code=[redacted]");
   EXPECT_EQ(redactSignInValues("/home/p/THIRD-PARTY-NOTICES.txt"), "/home/p/THIRD-PARTY-NOTICES.txt");
}

// A browser stand-in on real sockets.
int connectTo(const int port)
{
   // Close-on-exec keeps the socket out of programs started meanwhile; an inherited copy would
   // hold the connection open after the test closed its own.
   const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(std::uint16_t(port));
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   // The kernel completes the connection as soon as the port listens, before the launcher accepts
   // it. That lets a test connect and send on one thread and poll afterwards. A result of -1 is
   // also used as proof that a port is closed.
   if(::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) { ::close(s); return -1; }
   return s;
}

// Without MSG_NOSIGNAL, sending to a connection that the listener has closed would end the test
// process with SIGPIPE.
void sendText(const int s, const std::string &text) { ASSERT_EQ(::send(s, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// Everything until the listener closes; "<open>" when it is still open after a second.
std::string readAnswer(const int s)
{
   std::string text;
   char chunk[4096];
   for(;;)
   {
      pollfd p{s, POLLIN, 0};
      if(::poll(&p, 1, 1000) <= 0) return text + "<open>";
      const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
      // An orderly close and a reset both end the reading, so an empty result means closed without
      // an answer, whichever way it happened.
      if(n <= 0) return text;
      text.append(chunk, size_t(n));
   }
}

struct Listener : testing::Test {
   void SetUp() override
   {
      UiRecord::reset();
      ASSERT_TRUE(signInListener.open());
      // A fixed state lets the requests below be written out as plain text.
      oauthState = "St4te";
   }
   void TearDown() override { signInListener.close(); }

   // Polls as the phase machine does until the listener handed out what it had, or a second passed.
   bool pollUntilAnswered(std::string &code, std::size_t pendingLeft = 0)
   {
      bool got = false;
      // A hundred rounds of ten milliseconds make up the one second.
      for(int i = 0; i < 100; i++)
      {
         // The poll stands on the left so that it still runs after a code was found; the other way
         // round, the first success would end the polling while connections are still pending.
         got = pollSignInCallback(code) || got;
         // An empty pending list may also mean that the connection has not been accepted yet, so
         // leaving is possible from the fourth poll on (i = 3).
         if(signInListener.pending.size() <= pendingLeft && i > 2) break;
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return got;
   }
   LogCapture log;
};

TEST_F(Listener, answersEachRequestAsItsKindAsks)
{
   // A rejected state and a provider error still get a page with status 200, as a person is
   // looking at the browser; they just hand out no code. Requests of kind none get an empty 404,
   // and the flow keeps waiting.
   const struct { const char *request; bool code; const char *answerStart; } cases[] = {
      {"GET /callback?code=abc&state=St4te HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true, "HTTP/1.1 200 OK\r\n"},
      {"GET /callback?code=abc&state=nope HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK\r\n"},
      {"GET /callback?error=access_denied&state=St4te HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK\r\n"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", false, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GET /callback HTTP/1.1\r\n\r\n", false, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GET /callback?code=x&xstate=St4te HTTP/1.1\r\n\r\n", false, "HTTP/1.1 200 OK\r\n"},
   };
   for(const auto &c : cases)
   {
      const int s = connectTo(signInListener.port);
      ASSERT_GE(s, 0);
      sendText(s, c.request);
      std::string code;
      EXPECT_EQ(pollUntilAnswered(code), c.code) << c.request;
      EXPECT_EQ(code, c.code ? "abc" : "") << c.request;
      const std::string answer = readAnswer(s);
      EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << c.request << answer;
      // The end of the page must arrive too, which shows that the answer was sent in full before
      // the close.
      if(std::string(c.answerStart).find("200") != std::string::npos) { EXPECT_NE(answer.find("</h2></body></html>"), std::string::npos) << answer; }
      ::close(s);
   }
   EXPECT_TRUE(log.mentions("[launcher] sign-in callback: the provider answered error=access_denied - still waiting")) << log.all();
}

TEST_F(Listener, ofTwoCallbacksInOnePollTheSecondIsClosedUnanswered)
{
   // The order of connecting decides which callback is taken, so the first socket must be
   // connected first.
   const int first = connectTo(signInListener.port), second = connectTo(signInListener.port);
   ASSERT_TRUE(first >= 0 && second >= 0);
   sendText(first, "GET /callback?code=one&state=St4te HTTP/1.1\r\n\r\n");
   sendText(second, "GET /callback?code=two&state=St4te HTTP/1.1\r\n\r\n");
   std::this_thread::sleep_for(std::chrono::milliseconds(50)); // both in the kernel's queues before the one poll
   std::string code;
   EXPECT_TRUE(pollSignInCallback(code));
   EXPECT_EQ(code, "one");
   EXPECT_EQ(readAnswer(first).rfind("HTTP/1.1 200 OK", 0), 0u);
   // Empty, not "<open>": the second connection was closed, and its code went nowhere.
   EXPECT_EQ(readAnswer(second), "");
   ::close(first);
   ::close(second);
}

TEST_F(Listener, dropsSilentConnectionsAfterTwoSecondsAndCutsAFloodToEight)
{
   std::vector<int> clients;
   for(int i = 0; i < 10; i++) clients.push_back(connectTo(signInListener.port));
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   // The time in seconds is passed in, so the two-second limit is tested with made-up times. Ten
   // connections are cut to eight, which means that two have to go.
   EXPECT_TRUE(signInListener.poll(100.0).empty());
   ASSERT_EQ(signInListener.pending.size(), 8u);
   EXPECT_EQ(readAnswer(clients[0]), "");   // the oldest went
   // This check really waits a second, but the listener's ages do not move, as they depend on the
   // times given to poll.
   EXPECT_EQ(readAnswer(clients[9]), "<open>");
   EXPECT_TRUE(signInListener.poll(102.0).empty());
   EXPECT_EQ(signInListener.pending.size(), 8u); // two seconds exactly still wait
   // The limit is strict: at an age of 102.0 - 100.0 = 2 seconds the connections stay, at 2.01
   // they are dropped.
   EXPECT_TRUE(signInListener.poll(102.01).empty());
   EXPECT_TRUE(signInListener.pending.empty());
   EXPECT_EQ(readAnswer(clients[9]), "");
   for(const int s : clients) ::close(s);
}

TEST_F(Listener, aPeerThatLeavesEarlyHarmsNothing)
{
   const int empty = connectTo(signInListener.port), partial = connectTo(signInListener.port);
   // The text breaks off inside the name of the state parameter, so the request has a code but no
   // state and must not sign anyone in.
   sendText(partial, "GET /callback?code=abc&st");
   ::close(empty);
   ::close(partial); // handed out as it stands, answered into a closed socket without a signal
   std::string code;
   EXPECT_FALSE(pollUntilAnswered(code));
   EXPECT_TRUE(signInListener.pending.empty());

   // A normal callback afterwards shows that the listener still works after both early closes.
   const int s = connectTo(signInListener.port);
   sendText(s, "GET /callback?code=later&state=St4te HTTP/1.1\r\n\r\n");
   EXPECT_TRUE(pollUntilAnswered(code));
   EXPECT_EQ(code, "later");
   ::close(s);
}

TEST_F(Listener, readsAnOversizedRequestAsFarAsItsLimit)
{
   const int s = connectTo(signInListener.port);
   // The request has no line end and the client stays connected, so the code can come out in time
   // only because reading stops at the limit. Code and state stand in front of the padding and
   // survive the cut.
   sendText(s, "GET /callback?code=big&state=St4te&pad=" + std::string(20000, 'p'));
   std::string code;
   EXPECT_TRUE(pollUntilAnswered(code));
   EXPECT_EQ(code, "big");
   ::close(s);
}

struct BrowserFlow : testing::Test {
   void SetUp() override
   {
      ::setenv("VNH_LAUNCHER_NO_BROWSER", "1", 1);
      UiRecord::reset();
   }
   void TearDown() override { signInListener.close(); }
   LogCapture log;
};

TEST_F(BrowserFlow, opensTheAddressInOrderWithFreshValuesAndWaits)
{
   // Collects verifier, state and nonce of both rounds: six values that must all differ, as insert
   // reports false for a repeated one.
   std::set<std::string> seen;
   for(int round = 0; round < 2; round++)
   {
      // The second round starts while the listener of the first is still open, so the start itself
      // has to replace it.
      beginBrowserSignIn();
      EXPECT_EQ(LauncherPhase.load(), 1);
      ASSERT_GT(signInListener.port, 0);
      EXPECT_EQ(callbackPort, signInListener.port);
      // 43 characters are 32 random bytes and 22 are 16, by the encoder lengths checked above.
      EXPECT_EQ(pkceVerifier.size(), 43u);
      EXPECT_EQ(pkceVerifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
      EXPECT_EQ(oauthState.size(), 22u);
      EXPECT_EQ(oauthNonce.size(), 22u);
      EXPECT_EQ(pkceChallenge, pkceChallengeOf(pkceVerifier));
      for(const std::string *v : {&pkceVerifier, &oauthState, &oauthNonce}) EXPECT_TRUE(seen.insert(*v).second);

      const std::string port = std::to_string(signInListener.port);
      // Written out in full so that a change in the order, the scopes or the escaping shows up
      // here and not at the provider.
      const std::string expected = identityProviderBase() + "/application/o/authorize/?client_id=vnh-game-launcher&response_type=code"
         "&scope=openid%20email%20profile%20groups%20vnh_uid%20offline_access&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + port +
         "%2Fcallback&state=" + oauthState + "&nonce=" + oauthNonce + "&code_challenge=" + pkceChallenge + "&code_challenge_method=S256";
      EXPECT_EQ(authorizationUrl(signInListener.port), expected);
      EXPECT_TRUE(log.mentions("[launcher] opening browser: " + redactSignInValues(expected) + "\n")) << log.all();
      EXPECT_TRUE(log.mentions("[launcher] (VNH_LAUNCHER_NO_BROWSER) would open: " + redactSignInValues(expected))) << log.all();
      // The log lines above are compared in redacted form; this makes sure that the raw values do
      // not appear elsewhere in the log either.
      for(const std::string *v : {&pkceVerifier, &oauthState, &oauthNonce, &pkceChallenge}) EXPECT_FALSE(log.mentions(*v));
   }
   EXPECT_EQ(UiRecord::last("play "), "play 2 [launcher.play.signing_in] | [launcher.sub.browser_waiting]");
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.opening_browser]");
}

// The provider is down, so the browser never calls back: Play pressed again starts the flow over.
TEST_F(BrowserFlow, playPressedWhileWaitingStartsAgainAndTheOldFlowsCallbackIsRefused)
{
   beginBrowserSignIn();
   ASSERT_EQ(LauncherPhase.load(), 1);
   const int oldPort = signInListener.port;
   // Copied before the press, because the new flow overwrites these globals.
   const std::string oldState = oauthState, oldVerifier = pkceVerifier, oldNonce = oauthNonce;
   // A browser tab of the old flow that connected before the press, and answers after it.
   const int late = connectTo(oldPort);
   ASSERT_GE(late, 0);
   UiRecord::calls.clear();

   onPlay();
   EXPECT_EQ(LauncherPhase.load(), 1);
   ASSERT_GT(signInListener.port, 0);
   EXPECT_NE(oauthState, oldState);
   EXPECT_NE(pkceVerifier, oldVerifier);
   EXPECT_NE(oauthNonce, oldNonce);
   EXPECT_TRUE(log.mentions("[launcher] sign-in: Play pressed while waiting for the browser - starting the sign-in again")) << log.all();
   // One opening from the first start and one from the press.
   EXPECT_EQ(log.count("[launcher] opening browser: "), 2);
   EXPECT_EQ(UiRecord::last("play "), "play 2 [launcher.play.signing_in] | [launcher.sub.browser_waiting]");

   // The old listener is gone: the late tab's connection was closed, and a new one to its port is refused
   // or, should the port have come round again, carries a state the new flow does not know.
   const std::string callback = "GET /callback?code=stale&state=" + oldState + " HTTP/1.1\r\n\r\n";
   ::send(late, callback.data(), callback.size(), MSG_NOSIGNAL);
   // The send above goes unchecked because it may fail on a connection that is already closed;
   // what counts is that no answer comes back.
   EXPECT_EQ(readAnswer(late), "");
   ::close(late);
   std::string code;
   // A refused connection is the usual outcome. If the new listener happens to have the same port,
   // the old callback does reach it and must fail on its state, so it is polled for about 200
   // milliseconds.
   if(const int again = connectTo(oldPort); again >= 0)
   {
      sendText(again, callback);
      for(int i = 0; i < 20 && code.empty(); i++)
      {
         pollSignInCallback(code);
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(again);
   }
   for(int i = 0; i < 5; i++) EXPECT_FALSE(pollSignInCallback(code));
   EXPECT_EQ(code, "");
   EXPECT_EQ(LauncherPhase.load(), 1);
}

TEST_F(BrowserFlow, tenMinutesWithoutACallbackEndThroughTheFailurePath)
{
   beginBrowserSignIn();
   const int port = signInListener.port;
   Update();                                       // well inside the wait: nothing changes
   EXPECT_EQ(LauncherPhase.load(), 1);
   EXPECT_EQ(signInListener.port, port);

   // Moving the deadline back replaces the wait: 601 seconds is one more than ten minutes, so the
   // next Update finds it passed.
   signInDeadline -= 601;                          // as if the browser had been silent for ten minutes
   UiRecord::calls.clear();
   Update();
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_EQ(signInListener.port, 0);
   // The refused connection proves that the port itself is closed and not just that the field was
   // reset.
   EXPECT_EQ(connectTo(port), -1);
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.error.token_exchange] (error)");
   EXPECT_EQ(UiRecord::last("play "), "play 3 [launcher.play.retry] | ");
   EXPECT_TRUE(log.mentions("[launcher] sign-in: no answer from the browser in 10 minutes - giving up")) << log.all();
}

// From here on getrandom fails with EIO in this process.
bool refuseRandomBytes()
{
   // The filter loads the number of the system call. For getrandom the jump goes on to the next
   // line, which returns EIO; for another call it skips one line and allows it.
   sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
   };
   const sock_fprog program{sizeof(code) / sizeof(code[0]), code};
   // The order matters: without extra privileges the kernel accepts a filter only after
   // no-new-privileges is set. Neither can be undone, so this must run in a child process.
   return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void signInWithoutRandomBytes()
{
   // A code of its own keeps a filter that could not be installed apart from a failed check, which
   // ends with 1.
   if(!refuseRandomBytes()) std::_Exit(4);
   LogCapture log;
   beginBrowserSignIn();
   const bool ended = LauncherPhase.load() == 3 && UiRecord::last("status ") == "status [launcher.error.token_exchange] (error)";
   // The values must stay empty as well: a flow without random bytes may not leave a half-made
   // verifier or state behind.
   const bool nothingOpen = signInListener.port == 0 && !log.mentions("opening browser") && pkceVerifier.empty() && oauthState.empty();
   const bool logged = log.mentions("[launcher] sign-in: the system random source gave no bytes for the sign-in values");
   // The three results are printed separately, so a failure shows which part broke.
   std::fprintf(stderr, "ended %d closed %d logged %d\n", ended, nothingOpen, logged);
   std::_Exit(ended && nothingOpen && logged ? 0 : 1);
}

TEST_F(BrowserFlow, aRandomSourceThatGivesNothingEndsTheStartBeforeAnythingOpens)
{
   // The child process takes the filter with it when it ends, so later tests get random bytes
   // again. Both the exit code and the text on stderr must match.
   EXPECT_EXIT(signInWithoutRandomBytes(), ::testing::ExitedWithCode(0), "ended 1 closed 1 logged 1");
}

// In a process of its own (the no-browser switch is read once per process), with PATH holding only
// the given opener, or none: a browser that cannot start, or whose opener fails, ends the flow in
// the error state with the listener closed; one that opened waits for the callback.
[[noreturn]] void signInWithOpener(const char *script)
{
   ::unsetenv("VNH_LAUNCHER_NO_BROWSER");
   TG::Fixture::TempFolder bin;
   // The script creates this marker before its last line runs, so the file means that the opener
   // has started and is about to end.
   const std::filesystem::path ended = bin.path / "ended";
   if(script)
   {
      // PATH will hold nothing but this folder, so the script gets by with what the shell has
      // built in: ":" with a redirection creates the file without an outside program.
      std::ofstream(bin.path / "xdg-open") << "#!/bin/sh\n: > '" << ended.string() << "'\n" << script << "\n";
      std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
   }
   ::setenv("PATH", bin.path.c_str(), 1);
   LogCapture log;
   beginBrowserSignIn();
   std::string code;
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); LauncherPhase.load() == 1 && std::chrono::steady_clock::now() < end;)
   {
      // No callback is expected here, so each round asks whether the opener has failed; if so,
      // that call ends the flow and the phase leaves 1.
      if(!pollSignInCallback(code)) browserSignInFailed();
      if(std::filesystem::exists(ended) && LauncherPhase.load() == 1) // the opener's end reaches the flow soon after
      {
         // The marker can be seen before the opener's exit code has been noted. After the pause
         // one last check decides: a failure moves the phase to 3, while a successful opener
         // leaves it at 1 and the loop ends without using up its ten seconds.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         if(!pollSignInCallback(code)) browserSignInFailed();
         break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   const std::string reason = log.mentions("[launcher] sign-in: the browser could not be started") ? "not started"
                            : log.mentions("[launcher] sign-in: the browser's opener ended with exit code 3\n") ? "code 3" : "none";
   std::fprintf(stderr, "phase %d listening %d status %s reason %s\n", LauncherPhase.load(), signInListener.port != 0,
                UiRecord::last("status ").c_str(), reason.c_str());
   // The exit code is 0 whatever happened; the verdict lies in the printed line, which the parent
   // compares.
   std::_Exit(0);
}

TEST_F(BrowserFlow, aBrowserThatCannotStartOrFailsEndsTheFlowWithTheListenerClosed)
{
   // The expected texts are regular expressions, hence the escaped brackets. A null script leaves
   // the folder without an xdg-open; "exit 3" must show up as code 3 in the log, and "exit 0" must
   // keep the listener open in phase 1.
   const struct { const char *name; const char *script; const char *expected; } cases[] = {
      {"no opener on PATH", nullptr, "phase 3 listening 0 status status \\[launcher.error.no_browser\\] \\(error\\) reason not started"},
      {"an opener that fails", "exit 3", "phase 3 listening 0 status status \\[launcher.error.no_browser\\] \\(error\\) reason code 3"},
      {"an opener that hands over", "exit 0", "phase 1 listening 1 status status \\[launcher.status.opening_browser\\] reason none"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EXIT(signInWithOpener(c.script), ::testing::ExitedWithCode(0), c.expected);
   }
}

} // namespace
