/*
 * Drives the launcher's sign-in code from token request to saved choice, with a scripted local
 * server in place of the token endpoint and the login service. Exchange builds a request and runs
 * exchangeTokens against that server, and the tests compare the SignInResult, the bytes the server
 * received and the log. Later tests hand results to onSignInResult or call the remember and forget
 * functions, then read the launcher's global state, the recorded interface calls and the token
 * files. Files are written through settingsWriter's queue, so a test must call drain before it
 * looks at them. The globals outlive a test, which is why SetUp resets them through UiRecord.
 */
#include <gtest/gtest.h>

#include "Engine/Net/NetPeers.h"
#include "Engine/TempFolder.h"
#include "launcher/shell/log_capture.h"
#include "launcher/signin/ui_record.h"
#include "shell/launcher.h"
#include "shell/language_restart.h"
#include "shell/settings_writer.h"
#include "shell/sign_in.h"
#include "shell/token_exchange.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using LauncherTest::LogCapture;
using NetPeers::ScriptServer;

// Takes the length from the string, so text with zero bytes would be encoded whole.
std::string base64Url(const std::string &text) { return base64UrlEncode(text.data(), text.size()); }

// Just the middle part is built per call, because the nonce is what the tests vary. The nonce goes
// into the JSON unescaped, so it must hold no quote or backslash.
std::string idToken(const std::string &nonce) { return "eyJhbGciOiJSUzI1NiJ9." + base64Url("{\"sub\":\"1\",\"nonce\":\"" + nonce + "\"}") + ".c2ln"; }

// Builds one connection entry of the server script: JSON text that holds a whole HTTP answer. The
// line ends are written as escapes here and become real ones when the script is parsed.
std::string jsonReply(const int status, const std::string &body)
{
   // The body sits inside a JSON string, so its quotes and backslashes need escaping once more. A
   // body with the two characters \n in it goes out as \\n, and the client gets \n back, which its
   // own JSON parser then turns into a line feed. Raw control characters are not handled, so a
   // body must not contain them.
   std::string escaped;
   for(const char c : body) escaped += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
   // The length is that of the unescaped body, since the server sends the text after the script's
   // escapes are undone. Using escaped.size() would announce more bytes than arrive.
   return "{\"reply\": [\"HTTP/1.1 " + std::to_string(status) + " X\\r\\nContent-Length: " + std::to_string(body.size()) +
          "\\r\\nConnection: close\\r\\n\\r\\n" + escaped + "\"]}";
}

// token_mac is 2^64 - 1, the largest unsigned 64-bit value. A parser that went through a double
// would round it, and a signed 64-bit integer could not hold it.
const std::string Login = R"({"account_uid":"100001","email":"player@varnhollow.test","token_expiry":1767225600,"token_mac":18446744073709551615,"sealed_token":"c2Vh","session_key":"a2V5","gateway_ip":"10.0.0.7","gateway_id":"gw-1"})";

// An empty refresh leaves the refresh_token member out altogether, which is how a server that does
// not rotate the token answers.
std::string tokenReply(const std::string &nonce, const std::string &refresh = "rt-new")
{
   return "{\"access_token\":\"at\",\"id_token\":\"" + idToken(nonce) + "\"" + (refresh.empty() ? "" : ",\"refresh_token\":\"" + refresh + "\"") + "}";
}

// The token endpoint and the login service as one scripted server: connection 0 answers the token
// request, connection 1 the login.
struct Exchange {
   // With no login text the script has a single connection, so such a case expects the exchange to
   // end at the token answer. The fields for both kinds of request are filled in each time, and
   // silent decides whether the code or the refresh token is sent.
   explicit Exchange(const std::string &token, const std::string &login = "", const bool silent = false)
      : server("{\"connections\": [" + token + (login.empty() ? "" : ", " + login) + "]}")
   {
      request.silent = silent;
      request.code = "the-code";
      request.redirectUri = "http://127.0.0.1:5000/callback";
      request.codeVerifier = "the-verifier";
      request.refreshToken = "rt-old";
      request.clientVersion = "1.2.3";
      request.nonce = "N0nce";
   }
   // Blocks until the exchange ends. Both addresses point at the same port, so the order of the
   // connections alone decides which scripted answer each request gets.
   SignInResult run(const std::atomic<bool> &cancel = none)
   {
      const std::string base = "http://localhost:" + std::to_string(server.port);
      return exchangeTokens(request, {base + "/application/o/token/", base + "/token-login"}, cancel);
   }
   // Static so that it can serve as run's default argument, which a non-static member cannot. It
   // is shared by all Exchange objects and must stay false.
   static inline std::atomic<bool> none{false};
   ScriptServer  server;
   SignInRequest request;
};

// Closes the connection without reading or answering, which stands for a service that cannot be
// reached.
const std::string Closed = R"({"read": false, "reply": [], "then": "close"})";

// Gives each test reset launcher globals and an empty data folder. XDG_DATA_HOME must point there
// before a token path is used, or the tests would work on the user's own sign-in.
struct TokenExchange : testing::Test {
   void SetUp() override
   {
      UiRecord::reset();
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no keyring: the token file holds the token
      ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
      ::setenv("VNH_LAUNCHER_NO_BROWSER", "1", 1);
   }
   void TearDown() override { signInListener.close(); }
   // Waits until the settings writer has finished as many jobs as were queued. Checking a file
   // before that could find its earlier state.
   static void drain() { while(settingsWriter->finished() < settingsWriter->queued()) std::this_thread::sleep_for(5ms); }
   // Reads in binary so line ends are compared as stored. A file that does not exist gives an
   // empty string too, so absence has to be tested separately.
   static std::string read(const std::string &path)
   {
      std::ifstream in(path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
   }
   TG::Fixture::TempFolder home;
   LogCapture log;
};

TEST_F(TokenExchange, signsInAndJoinsTheSessionTokenAsWritten)
{
   Exchange e(jsonReply(200, tokenReply("N0nce")), jsonReply(200, Login));
   const SignInResult r = e.run();
   EXPECT_EQ(r.status, SignedIn) << r.errorKey;
   // Six fields joined by bars in a fixed order: uid, e-mail, expiry, mac, sealed token, session
   // key. The numbers must come out digit for digit as the login service wrote them.
   EXPECT_EQ(r.gameToken, "100001|player@varnhollow.test|1767225600|18446744073709551615|c2Vh|a2V5");
   EXPECT_EQ(r.gatewayAddress, "10.0.0.7");
   EXPECT_EQ(r.gatewayId, "gw-1");
   EXPECT_EQ(r.email, "player@varnhollow.test");
   EXPECT_EQ(r.refreshToken, "rt-new");
   const std::string token = e.server.request(0), login = e.server.request(1);
   // The blank line in front ties the match to the start of the body, so the grant type has to be
   // the first field and the others have to follow in this order.
   EXPECT_NE(token.find("\r\n\r\ngrant_type=authorization_code&code=the-code&redirect_uri=http://127.0.0.1:5000/callback"
                        "&client_id=vnh-game-launcher&code_verifier=the-verifier"), std::string::npos) << token;
   EXPECT_NE(login.find("\r\n\r\nid_token=" + idToken("N0nce") + "&client_version=1.2.3"), std::string::npos) << login;
   EXPECT_TRUE(log.mentions("[launcher] gameToken for uid=100001 gateway=10.0.0.7")) << log.all();
   // The uid and the gateway may appear in the log, but the code, the verifier and the tokens may
   // not, as they could be used to sign in.
   for(const std::string &secret : {std::string("the-code"), std::string("the-verifier"), idToken("N0nce"), std::string("rt-new"), std::string("c2Vh")})
      EXPECT_FALSE(log.mentions(secret)) << secret;
}

// Runs one exchange per row and checks that a failed sign-in gives the right status and text key
// and never a game token.
TEST_F(TokenExchange, mapsEveryFailureToItsStatusAndKey)
{
   // The same answer means different things in the two modes. A 400 is an error to show when
   // interactive, but RefreshRefused without a key when silent, because the stored token is then
   // dropped and the browser takes over. A silent 500 or a lost connection says nothing about the
   // token, so it is SignInFailed instead. The bar case matters because bars separate the game
   // token's fields: "a|b" as e-mail would make seven fields out of six.
   const struct { const char *name; std::string token, login; bool silent; int status; const char *key; } cases[] = {
      {"interactive, 400", jsonReply(400, R"({"error":"invalid_grant"})"), "", false, SignInFailed, "launcher.error.token_exchange"},
      {"interactive, unreachable", Closed, "", false, SignInFailed, "launcher.error.token_exchange"},
      {"interactive, no id_token", jsonReply(200, R"({"access_token":"a"})"), "", false, SignInFailed, "launcher.error.no_id_token"},
      {"interactive, not JSON", jsonReply(200, "id_token=x"), "", false, SignInFailed, "launcher.error.no_id_token"},
      {"silent, 400", jsonReply(400, "{}"), "", true, RefreshRefused, ""},
      {"silent, 401", jsonReply(401, "{}"), "", true, RefreshRefused, ""},
      {"silent, unreachable", Closed, "", true, SignInFailed, "launcher.error.no_login_service"},
      {"silent, 500", jsonReply(500, "{}"), "", true, SignInFailed, "launcher.status.offline"},
      {"silent, no id_token", jsonReply(200, "{}"), "", true, RefreshRefused, ""},
      {"login unreachable", jsonReply(200, tokenReply("N0nce")), Closed, false, SignInFailed, "launcher.error.no_login_service"},
      {"login 403", jsonReply(200, tokenReply("N0nce")), jsonReply(403, "{}"), false, SignInFailed, "launcher.error.alpha_access"},
      {"login 409", jsonReply(200, tokenReply("N0nce")), jsonReply(409, "{}"), false, SignInFailed, "launcher.error.deletion_pending"},
      {"login 423", jsonReply(200, tokenReply("N0nce")), jsonReply(423, "{}"), false, SignInFailed, "launcher.error.realm_closed"},
      {"login 426", jsonReply(200, tokenReply("N0nce")), jsonReply(426, "{}"), false, SignInFailed, "launcher.error.update_required"},
      {"login 502", jsonReply(200, tokenReply("N0nce")), jsonReply(502, "{}"), false, SignInFailed, "launcher.status.offline"},
      {"login 503", jsonReply(200, tokenReply("N0nce")), jsonReply(503, "{}"), false, SignInFailed, "launcher.status.offline"},
      {"login 504", jsonReply(200, tokenReply("N0nce")), jsonReply(504, "{}"), false, SignInFailed, "launcher.status.offline"},
      {"login 500", jsonReply(200, tokenReply("N0nce")), jsonReply(500, "{}"), false, SignInFailed, "launcher.error.token_rejected"},
      {"quoted token_mac", jsonReply(200, tokenReply("N0nce")), jsonReply(200, R"({"account_uid":"1","token_expiry":5,"token_mac":"7","gateway_ip":"g"})"), false, SignInFailed, "launcher.error.malformed_login"},
      {"fractional expiry", jsonReply(200, tokenReply("N0nce")), jsonReply(200, R"({"account_uid":"1","token_expiry":5.5,"token_mac":7,"gateway_ip":"g"})"), false, SignInFailed, "launcher.error.malformed_login"},
      {"no gateway_ip", jsonReply(200, tokenReply("N0nce")), jsonReply(200, R"({"account_uid":"1","token_expiry":5,"token_mac":7})"), false, SignInFailed, "launcher.error.malformed_login"},
      {"a bar in the e-mail", jsonReply(200, tokenReply("N0nce")), jsonReply(200, R"({"account_uid":"1","email":"a|b","token_expiry":5,"token_mac":7,"gateway_ip":"g"})"), false, SignInFailed, "launcher.error.malformed_login"},
      {"a line feed in the uid", jsonReply(200, tokenReply("N0nce")), jsonReply(200, R"({"account_uid":"1\n","token_expiry":5,"token_mac":7,"gateway_ip":"g"})"), false, SignInFailed, "launcher.error.malformed_login"},
      {"login not JSON", jsonReply(200, tokenReply("N0nce")), jsonReply(200, "account_uid=1"), false, SignInFailed, "launcher.error.malformed_login"},
   };
   for(const auto &c : cases)
   {
      Exchange e(c.token, c.login, c.silent);
      // A port of 0 would mean the scripted server is not listening, and the rows that expect a
      // failure could then fail for the wrong reason.
      ASSERT_GT(e.server.port, 0);
      const SignInResult r = e.run();
      EXPECT_EQ(r.status, c.status) << c.name;
      EXPECT_EQ(r.errorKey, c.key) << c.name;
      EXPECT_TRUE(r.gameToken.empty()) << c.name;
   }
   // Rows that got a refresh token have queued a save even though their login failed. Waiting here
   // lets those writes land before the fixture's folder goes.
   drain();
}

TEST_F(TokenExchange, aMinimalLoginLeavesEveryOtherFieldEmpty)
{
   // A silent sign-in with the least the login may send. The identity token's nonce is empty while
   // the request holds N0nce, and the exchange still succeeds, unlike the interactive mismatch in
   // the next test.
   Exchange e(jsonReply(200, tokenReply("", "")), jsonReply(200, R"({"account_uid":"7","token_expiry":-1,"token_mac":9223372036854775807,"gateway_ip":"::1"})"), true);
   const SignInResult r = e.run();
   EXPECT_EQ(r.status, SignedIn) << r.errorKey;
   // Absent text fields stay as empty places, so all five bars are kept: uid 7, no e-mail, expiry
   // -1, the mac, no sealed token, no session key. A negative expiry passes unchanged.
   EXPECT_EQ(r.gameToken, "7||-1|9223372036854775807||");
   EXPECT_EQ(r.gatewayId, "");
   // Empty means that the server sent no new refresh token; rt-old is not copied into the result.
   EXPECT_EQ(r.refreshToken, "");
   EXPECT_NE(e.server.request(0).find("\r\n\r\ngrant_type=refresh_token&refresh_token=rt-old&client_id=vnh-game-launcher"), std::string::npos);
}

// The nonce ties the identity token to the request that asked for it, so a token made for another
// request must not reach the login service, although a good login answer is waiting there.
TEST_F(TokenExchange, anIdentityTokenWithAnotherNonceIsRefusedBeforeTheLogin)
{
   Exchange e(jsonReply(200, tokenReply("Other")), jsonReply(200, Login));
   const SignInResult r = e.run();
   EXPECT_EQ(r.status, SignInFailed);
   EXPECT_EQ(r.errorKey, "launcher.error.token_exchange");
   EXPECT_TRUE(log.mentions("[launcher] identity token refused: nonce mismatch")) << log.all();
   EXPECT_EQ(e.server.request(1), ""); // the login service saw nothing
   // Text that is not a complete token yields an empty nonce instead of an error, so it cannot
   // match a request that has one.
   EXPECT_EQ(idTokenNonce("a.b"), "");
   EXPECT_EQ(idTokenNonce(idToken("x")), "x");
}

// A server that rotates refresh tokens may stop accepting the old one at once. The new token is
// therefore saved before the login's outcome counts, or a failed login would cost the user the
// remembered sign-in.
TEST_F(TokenExchange, aRotatedTokenIsSavedEvenWhenTheLoginFails)
{
   Exchange e(jsonReply(200, tokenReply("N0nce", "rt-rotated")), jsonReply(500, "{}"));
   const SignInResult r = e.run();
   EXPECT_EQ(r.errorKey, "launcher.error.token_rejected");
   EXPECT_EQ(r.refreshToken, "rt-rotated");
   drain();
   EXPECT_EQ(read(refreshTokenPath()), "rt-rotated");
   // The mask keeps the nine read, write and execute bits. What must remain is 0600, so no other
   // account can read the token.
   EXPECT_EQ(std::filesystem::status(refreshTokenPath()).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TokenExchange, aCancelEndsTheRequestWithinAboutATenthOfASecond)
{
   // The server accepts the connection and then stays silent, so the cancel flag is what has to
   // end the request.
   Exchange e(R"({"reply": [], "then": "hold"})");
   std::atomic<bool> cancel{false};
   std::chrono::steady_clock::time_point at;
   // The pause lets the request get under way first. The time is stored before the atomic flag is
   // set, so a run that ends because of the flag can be measured against it even before the join.
   std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      at = std::chrono::steady_clock::now();
      cancel = true;
   });
   const SignInResult r = e.run(cancel);
   const auto late = std::chrono::steady_clock::now() - at;
   canceller.join();
   EXPECT_EQ(r.errorKey, "launcher.error.token_exchange");
   // Allows more than the tenth of a second in the test's name, to leave room for thread
   // scheduling. A cancel has no key of its own and reports the one of a failed exchange.
   EXPECT_LT(late, 250ms);
}

// Feeds finished results to onSignInResult one after another and checks the globals and the
// interface calls that follow. No server is involved.
TEST_F(TokenExchange, resultsApplyOnTheMainThread)
{
   SignInResult ok;
   ok.status = SignedIn;
   ok.gameToken = "t";
   ok.gatewayAddress = "10.0.0.7";
   ok.gatewayId = "gw";
   ok.email = "player@varnhollow.test";
   ok.refreshToken = "rt";
   onSignInResult(ok, false);
   EXPECT_EQ(sessionGameToken, "t");
   EXPECT_EQ(sessionGatewayAddress, "10.0.0.7");
   EXPECT_EQ(sessionGatewayId, "gw");
   EXPECT_EQ(rememberedRefreshToken, "rt");
   // The name shown is the part of the e-mail before the at sign; the case below shows that an
   // address without one is used whole.
   EXPECT_EQ(UiRecord::last("account "), "account player (in)");

   SignInResult plain = ok;
   plain.email = "noatsign";
   onSignInResult(plain, true);
   EXPECT_EQ(UiRecord::last("account "), "account noatsign (in)");

   SignInResult failed;
   failed.errorKey = "launcher.error.token_rejected";
   onSignInResult(failed, false);
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.error.token_rejected] (error)");

   // A refused refresh token: the file goes, the browser opens, no error is shown.
   std::filesystem::create_directories(home.path / "vnh");
   std::ofstream(refreshTokenPath()) << "rt-spent";
   // Clears the recorded calls alone. UiRecord::reset would also empty the remembered token, and
   // the check for that below would then prove nothing about onSignInResult.
   UiRecord::calls.clear();
   SignInResult refused;
   refused.status = RefreshRefused;
   onSignInResult(refused, true);
   drain();
   EXPECT_FALSE(std::filesystem::exists(refreshTokenPath()));
   EXPECT_EQ(rememberedRefreshToken, "");
   EXPECT_EQ(LauncherPhase.load(), 1);
   // Looks at each recorded call, not just the last status, since an error shown briefly and then
   // overwritten would otherwise go unnoticed.
   for(const std::string &call : UiRecord::calls) EXPECT_EQ(call.find("(error)"), std::string::npos) << call;
}

TEST_F(TokenExchange, remembersForgetsAndRestoresTheSignIn)
{
   const std::filesystem::path vnh = home.path / "vnh";
   std::filesystem::create_directories(vnh);
   // A usable token outranks the no-remember file, so both together restore the sign-in with the
   // box ticked. Trimming comes first: a token file with nothing but white space counts as no
   // token, and the no-remember file then decides.
   const struct { const char *name; const char *token; bool noRemember; const char *remembered; bool checked; } cases[] = {
      {"nothing", nullptr, false, "", true},
      {"no-remember only", nullptr, true, "", false},
      {"a plain file with its line end", "rt-plain\r\n \n", false, "rt-plain", true},
      {"a token beside the no-remember file", "rt-both", true, "rt-both", true},
      {"whitespace only", " \r\n", true, "", false},
   };
   for(const auto &c : cases)
   {
      std::filesystem::remove(refreshTokenPath());
      std::filesystem::remove(noRememberPath());
      if(c.token) std::ofstream(refreshTokenPath()) << c.token;
      if(c.noRemember) std::ofstream(noRememberPath()) << "off\n";
      // Puts the checkbox state back to ticked and empties the token, so an unticked result must
      // come from restoreRememberedSignIn and not from the row before.
      UiRecord::reset();
      restoreRememberedSignIn();
      EXPECT_EQ(rememberedRefreshToken, c.remembered) << c.name;
      EXPECT_EQ(rememberSignIn.load(), c.checked) << c.name;
      EXPECT_EQ(UiRecord::last("remember "), c.checked ? "remember on" : "remember off") << c.name;
      // Compares the first character with zero, that is, asks whether the expected token is
      // non-empty. The welcome text belongs to a restored token alone.
      EXPECT_EQ(UiRecord::called("status [launcher.status.welcome_back]"), *c.remembered != 0) << c.name;
   }

   // Untick: the token goes, the no-remember file comes; tick: only the no-remember file goes.
   saveRefreshToken("rt-kept");
   UiRecord::reset();
   // Must follow the reset, which empties this value. The reset also ticks the box, so the first
   // toggle below is an untick.
   rememberedRefreshToken = "rt-kept";
   LauncherOnToggleRemember();
   EXPECT_FALSE(rememberSignIn.load());
   EXPECT_EQ(rememberedRefreshToken, "");
   drain();
   EXPECT_FALSE(std::filesystem::exists(refreshTokenPath()));
   EXPECT_EQ(read(noRememberPath()), "off\n");
   LauncherOnToggleRemember();
   drain();
   EXPECT_TRUE(rememberSignIn.load());
   EXPECT_FALSE(std::filesystem::exists(noRememberPath()));

   saveRefreshToken("rt-again");
   rememberedRefreshToken = "rt-again";
   // Does what unticking does to the two files and also shows the account as signed out.
   forgetMe();
   drain();
   EXPECT_EQ(rememberedRefreshToken, "");
   EXPECT_FALSE(rememberSignIn.load());
   EXPECT_FALSE(std::filesystem::exists(refreshTokenPath()));
   EXPECT_TRUE(std::filesystem::exists(noRememberPath()));
   EXPECT_EQ(UiRecord::last("account "), "account [launcher.account.not_signed_in]");
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.signed_out]");
   EXPECT_TRUE(log.mentions("[launcher] forget me: refresh token cleared"));

   // While a restart is pending both are refused and the checkbox shows the choice as it stands.
   restartState = RestartPending;
   // forgetMe above left the box unticked, so a toggle that went through would tick it, and a
   // forget that went through would empty this token. Both checks below can therefore fail.
   rememberedRefreshToken = "rt-during";
   UiRecord::calls.clear();
   LauncherOnToggleRemember();
   forgetMe();
   EXPECT_FALSE(rememberSignIn.load());
   EXPECT_EQ(rememberedRefreshToken, "rt-during");
   EXPECT_EQ(UiRecord::last("remember "), "remember off");
   EXPECT_TRUE(log.mentions("[launcher] stay signed in: ignored while the launcher restarts"));
   EXPECT_TRUE(log.mentions("[launcher] forget me: ignored while the launcher restarts"));
   restartState = RestartNone;
}

} // namespace
