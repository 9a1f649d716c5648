/*
 * Runs the launcher's status pre-flight against scripted local servers and checks where each
 * outcome leads: which phase follows, what the realm pip and the play button show, and what is
 * logged. A reply travels from ScriptServer through runPreflightAt into a PreflightResult, and
 * realmGate turns that result into process-wide state. LauncherPhase, feedState, signInListener
 * and UiRecord are shared between tests, so a check that relies on one of them first puts it into
 * a known state.
 */
#include <gtest/gtest.h>

#include "Engine/ThreadRoomChild.h"
#include "Engine/Net/NetPeers.h"
#include "launcher/shell/log_capture.h"
#include "launcher/signin/ui_record.h"
#include "feed/feed.h"
#include "feed/feed_render.h"
#include "shell/json.h"
#include "shell/launcher.h"
#include "shell/realm_preflight.h"
#include "shell/sign_in.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using LauncherTest::LogCapture;
using NetPeers::ScriptServer;

RealmInfo realmOf(const std::string &json)
{
   // A parse failure is reported together with the text but does not end the helper, since a fatal
   // gtest assertion cannot stand in a function that returns a value.
   JsonValue document;
   EXPECT_TRUE(parseJson(json, document, nullptr)) << json;
   return readRealmInfo(document);
}

TEST(ReadRealmInfo, keepsWhatTheNoticeCanShow)
{
   const std::string long300(300, 'm');
   // The message is cut at 200 characters, so 300 letters leave 200.
   EXPECT_EQ(realmOf(R"({"realm":{"message":")" + long300 + "\"}}").message, std::string(200, 'm'));
   // Control characters are dropped, not replaced by a space: newline, U+007F and tab vanish and
   // the four letters close up.
   EXPECT_EQ(realmOf(R"({"realm":{"message":"a\nb\u007fc\td"}})").message, "abcd");
   // The limit counts characters, not bytes. After 199 letters the first two-byte letter is number
   // 200 and stays whole, giving 201 bytes; the second one is cut.
   EXPECT_EQ(realmOf(R"({"realm":{"message":")" + std::string(199, 'x') + "\u00e9\u00e9\"}}").message, std::string(199, 'x') + "\xC3\xA9");
   // The reply gives opens_at in milliseconds and opensAt holds seconds: 1000000000000 becomes
   // 1000000000, while 999 becomes 0. Negative numbers and numbers written as strings also give 0.
   // A mode in the wrong case reads as "unknown", but an empty, missing or non-string mode reads
   // as "", so the two can be told apart.
   const struct { const char *json; const char *mode; long long opensAt; } cases[] = {
      {R"({"realm":{"mode":"open","opens_at":1000000000000}})", "open", 1000000000},
      {R"({"realm":{"mode":"Open","opens_at":999}})", "unknown", 0},
      {R"({"realm":{"mode":"staff","opens_at":0}})", "staff", 0},
      {R"({"realm":{"mode":"closed","opens_at":-5000}})", "closed", 0},
      {R"({"realm":{"mode":"","opens_at":"1000000000000"}})", "", 0},
      {R"({"realm":{"mode":3}})", "", 0},
      {R"({"realm":"open"})", "", 0},
      {R"({"mode":"open"})", "", 0},
   };
   for(const auto &c : cases)
   {
      const RealmInfo r = realmOf(c.json);
      EXPECT_EQ(r.mode, c.mode) << c.json;
      EXPECT_EQ(r.opensAt, c.opensAt) << c.json;
   }
   EXPECT_TRUE(isStaffOrClosed("staff"));
   EXPECT_TRUE(isStaffOrClosed("closed"));
   EXPECT_FALSE(isStaffOrClosed("Closed"));
}

// Builds a script with one connection that gets one HTTP reply. The body sits inside a JSON
// string, so its quotes are escaped, while Content-Length counts the body before escaping, as it
// goes over the wire. Quotes are all that is escaped: a body with backslashes or line breaks needs
// more than this helper does.
std::string reply(const int status, const std::string &body)
{
   std::string escaped;
   for(const char c : body) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
   return R"({"connections": [{"reply": ["HTTP/1.1 )" + std::to_string(status) + " X\\r\\nContent-Length: " +
          std::to_string(body.size()) + "\\r\\n\\r\\n" + escaped + "\"]}]}";
}

struct Gate : testing::Test {
   void SetUp() override
   {
      ::setenv("VNH_LAUNCHER_NO_BROWSER", "1", 1);
      UiRecord::reset();
   }
   // A gate that lets the sign-in go on leaves the callback listener open, so it is closed after
   // each test.
   void TearDown() override { signInListener.close(); }
   LogCapture log;
};

// Playable has three values: 1, 0, and -1 when the reply did not say. A 0 stops at phase 3 with
// mode "open" but goes on with mode "closed", because staff may still sign in. The 503 case shows
// that the body of a failed reply is not used: it says false, yet the result is -1.
TEST_F(Gate, eachStatusReplyLeadsWhereItShould)
{
   // realmCode: the status the realm pip shows afterwards, -1 when the gate set none.
   const struct { const char *name; std::string script; int playable; bool known; const char *line; int phase; int realmCode; } cases[] = {
      {"playable, open", reply(200, R"({"playable":true,"realm":{"mode":"open"}})"), 1, true, nullptr, 1, 1},
      {"not playable, closed", reply(200, R"({"playable":false,"realm":{"mode":"closed"}})"), 0, true,
       "[launcher] /status: realm closed to players (mode=closed) - signing in anyway, the login decides who is staff", 1, -1},
      {"not playable, open", reply(200, R"({"playable":false,"realm":{"mode":"open"}})"), 0, true, "[launcher] /status: servers offline", 3, 0},
      {"no playable", reply(200, R"({"realm":{"mode":"staff"}})"), -1, true, "[launcher] /status pre-flight: no playable field - proceeding", 1, -1},
      {"503", reply(503, R"({"playable":false})"), -1, false, "[launcher] /status pre-flight: no usable reply (state=6 http=503) - proceeding", 1, -1},
      {"not JSON", reply(200, "<html>"), -1, false, "[launcher] /status pre-flight: unparsable reply (offset 0 (line 1, col 1): ", 1, -1},
      {"closed port", R"({"connections": [{"read": false, "reply": [], "then": "reset"}]})", -1, false,
       "[launcher] /status pre-flight: no usable reply (state=6 http=0) - proceeding", 1, -1},
   };
   for(const auto &c : cases)
   {
      UiRecord::reset();
      // With -1 put back before each case, a -1 afterwards means that this gate set no status, not
      // that an earlier case left one.
      feedState.realmCode = -1;
      ScriptServer server(c.script);
      ASSERT_GT(server.port, 0);
      const std::atomic<bool> cancel{false};
      const PreflightResult r = runPreflightAt("http://localhost:" + std::to_string(server.port) + "/status", cancel);
      EXPECT_EQ(r.playable, c.playable) << c.name;
      EXPECT_EQ(r.realmKnown, c.known) << c.name;
      realmGate(r);
      if(c.line) { EXPECT_TRUE(log.mentions(c.line)) << c.name << "\n" << log.all(); }
      EXPECT_EQ(LauncherPhase.load(), c.phase) << c.name;
      EXPECT_EQ(feedState.realmCode, c.realmCode) << c.name;
      if(c.phase != 3) continue;
      EXPECT_EQ(UiRecord::last("play "), "play 4 [launcher.play.servers_offline] | ");
      EXPECT_EQ(UiRecord::last("motd "), "motd offline [launcher.status.offline]");
      EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.try_anyway]");
   }
}

// Every service down after the realm was seen open: the pip stops claiming "open" until a reply comes.
TEST_F(Gate, aPreflightWithoutAReplyShowsTheUnknownPipUntilAReplyComes)
{
   const std::atomic<bool> cancel{false};
   const auto gateOn = [&](const std::string &script) {
      ScriptServer server(script);
      EXPECT_GT(server.port, 0);
      realmGate(runPreflightAt("http://localhost:" + std::to_string(server.port) + "/status", cancel));
      signInListener.close();
      LauncherPhase = 0;
   };
   feedState = FeedState();
   // Starts from a pip that shows "open"; without that, the change to "unknown" below would prove
   // nothing.
   setRealmStatus(1, RealmInfo());
   ASSERT_EQ(UiRecord::last("pip "), "pip 1 [launcher.pip.open]");
   const std::string downs[] = {R"({"connections": [{"read": false, "reply": [], "then": "reset"}]})", reply(503, "{}")};
   for(const std::string &down : downs)
   {
      // Clearing the calls makes sure that the pip found below was drawn by this gate and not by
      // the one before.
      UiRecord::calls.clear();
      gateOn(down);
      EXPECT_EQ(UiRecord::last("pip "), "pip 0 [launcher.pip.unknown]") << down;
      EXPECT_EQ(feedState.realmCode, -1);
   }
   UiRecord::calls.clear();
   gateOn(reply(200, R"({"playable":true,"realm":{"mode":"open"}})"));
   EXPECT_EQ(UiRecord::last("pip "), "pip 1 [launcher.pip.open]");
   feedState = FeedState();
}

TEST_F(Gate, aRememberedTokenSignsInSilentlyAndAClosedRealmShowsMaintenance)
{
   // With a remembered token the same open gate leads to phase 4 instead of the browser wait in
   // phase 1.
   rememberedRefreshToken = "rt";
   PreflightResult open;
   open.playable = 1;
   realmGate(open);
   EXPECT_EQ(LauncherPhase.load(), 4);
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.signing_you_in]");
   EXPECT_EQ(signInListener.port, 0); // no browser
   // Waited for, not detached: a thread still running when the process ends can deadlock the
   // leak check's stop of every thread.
   EXPECT_TRUE(signInJob.giveUp(std::chrono::steady_clock::now() + std::chrono::seconds(30)));

   UiRecord::reset();
   lastRealm.mode = "staff";
   showRealmUnavailable();
   EXPECT_EQ(UiRecord::last("play "), "play 4 [launcher.play.realm_closed] | ");
   EXPECT_TRUE(UiRecord::called("motd maintenance"));
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_TRUE(log.mentions("[launcher] /status: realm closed to players (mode=staff)\n")) << log.all();
}

// A pre-flight without room for another thread ends at once as one that got no reply: the gate
// lets the sign-in go on.
bool preflightThatCannotStart()
{
   LogCapture log;
   // The start still reports success, and the job is already done while the phase is 6, so the
   // caller needs no separate path for a missing thread.
   const bool started = startPreflight() && preflightJob.done() && LauncherPhase.load() == 6;
   // Taking the result also releases the job, which is why held() must be false afterwards.
   realmGate(preflightJob.take());
   const bool proceeded = !preflightJob.held() && LauncherPhase.load() == 1 && log.mentions("[launcher] the realm pre-flight could not start: ");
   std::fprintf(stderr, "ended %d proceeded %d\n", started, proceeded);
   return started && proceeded;
}

TEST_F(Gate, aPreflightWithoutAThreadEndsAsOneWithoutAReply)
{
   TG::Fixture::ExpectWithoutThreadRoom(preflightThatCannotStart, "ended 1 proceeded 1");
}

} // namespace
