/*
 * Drives the launcher's own sign-in code from the pre-flight to a game session, with real
 * connections to the peers named in the environment file. The fixture points the launcher at them
 * and puts a script in the place of xdg-open; runUntil then plays the main loop, reading
 * LauncherPhase, polling the job or listener of that phase and handing its result to the next
 * step. The one test makes three starts in a fixed order, since the second uses the token file
 * that the first one left and the third spoils it.
 */
#include <gtest/gtest.h>
#include "PeersEnv.h"

#include "Engine/Net/NetPeers.h"
#include "Engine/TempFolder.h"
#include "Misc/Log.h"
#include "Net/Tls.h"
#include "launcher/shell/log_capture.h"
#include "launcher/signin/ui_record.h"
#include "shell/launcher.h"
#include "shell/phase_machine.h"
#include "shell/realm_preflight.h"
#include "shell/settings_writer.h"
#include "shell/sign_in.h"
#include "shell/token_exchange.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The whole sign-in against the local test peers, with a stand-in browser first on PATH; run by the
// peers' checks with VNH_PEERS_ENV naming the run's environment file, skipped without it.
namespace {

using namespace std::chrono_literals;
using LauncherTest::LogCapture;


// A file that cannot be opened reads as empty text, so a caller that needs the file must check for
// that.
std::string fileText(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// A missing file gives no lines, so openings can be counted before the script has written its
// first one.
std::vector<std::string> lines(const std::string &path)
{
   std::vector<std::string> out;
   std::ifstream in(path);
   for(std::string line; std::getline(in, line);) out.push_back(line);
   return out;
}

struct SignInPeers : testing::Test {
   std::map<std::string, std::string> env = ReadPeersEnv();
   TG::Fixture::TempFolder home, browser;
   std::vector<int> phases;
   LogCapture log;

   void SetUp() override
   {
      // TearDown still runs after a skip, so it has to cope with a listener that was not opened.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      TG::SetLogName(TG::Str());
      TG::ShutTls();
      ::setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
      ::setenv("VNH_LAUNCHER_IDP_BASE", env["VNH_LAUNCHER_IDP_BASE"].c_str(), 1);
      ::setenv("VNH_LAUNCHER_LOGIN_BASE", env["VNH_LAUNCHER_LOGIN_BASE"].c_str(), 1);
      ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::unsetenv("VNH_LAUNCHER_NO_BROWSER");
      // The script first appends its arguments as one line to "opened", then turns into the login
      // program. One line therefore stands for one opening, even when the login itself fails.
      const std::string opener = browser / "xdg-open";
      std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (browser / "opened") << "'\n"
                            << "exec python3 '" << NetPeers::SourceRoot() << "/tools/peers/browser-login' --ca '" << env["VNH_PEERS_CA"]
                            << "' --account player \"$1\" >> '" << (browser / "browser.log") << "' 2>&1\n";
      // Without the execute bit the search along PATH would pass over the script.
      std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
      // The folder goes in front so that its xdg-open is found first; the old entries stay because
      // the script needs python3 from them.
      const char *path = std::getenv("PATH");
      ::setenv("PATH", (browser.path.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
      UiRecord::reset();
   }
   void TearDown() override
   {
      signInListener.close();
      TG::ShutTls();
      ::unsetenv("TG_TLS_TEST_CA");
   }

   // The phase machine's sign-in steps, one frame at a time, until the session or an end.
   void runUntil(const int endPhase, const std::chrono::seconds limit = 30s)
   {
      phases.clear();
      // Running out of time returns without a failure of its own; callers notice it by comparing
      // phases with the expected list.
      for(const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;)
      {
         const int phase = LauncherPhase.load();
         // Only changes are kept, so 6, 6, 1, 1, 2 is recorded as 6, 1, 2. The phase is sampled
         // once per round, so one that starts and ends within a single step does not appear.
         if(phases.empty() || phases.back() != phase) phases.push_back(phase);
         if(phase == 7)                  // signed in: the client launch started; this folder holds no client
         {
            while(!launchJob.done()) std::this_thread::sleep_for(10ms);
            launchJob.take();
            return;
         }
         // Phase 1 counts as reached at once, as the browser has just been sent off; another end
         // phase also needs a game token. Phase 3 is the failure state and ends the run whatever
         // was asked for.
         const bool reached = phase == endPhase && (endPhase == 1 || !sessionGameToken.empty());
         if(reached || phase == 3) return;
         std::string code;
         switch(phase)
         {
            case 1:
               if(!pollSignInCallback(code)) break;
               // The listener has done its work once a code is there, so it closes before the
               // exchange starts.
               signInListener.close();
               authCode = code;
               startSignIn(false);
               break;
            case 2: case 4:
               if(signInJob.done())
               {
                  SignInResult r = signInJob.take();
                  // The phase was read at the top of the round, so it still tells whether this job
                  // used a remembered token (4) or a browser code (2).
                  onSignInResult(r, phase == 4);
               }
               break;
            case 6: if(preflightJob.done()) realmGate(preflightJob.take()); break;
            default: break;
         }
         std::this_thread::sleep_for(10ms);
      }
   }
   // The token file is written and removed through a queue, so a test must wait here before it
   // looks at the file or it may see the state before the change. The wait has no time limit.
   static void drain() { while(settingsWriter->finished() < settingsWriter->queued()) std::this_thread::sleep_for(5ms); }
   std::string opened() const { return (browser / "opened"); }
};

TEST_F(SignInPeers, browserThenRememberedThenRefusedToken)
{
   ASSERT_TRUE(startPreflight());
   runUntil(7);
   EXPECT_EQ(phases, (std::vector<int>{6, 1, 2, 7})) << fileText((browser / "browser.log")) << log.all();
   ASSERT_FALSE(sessionGameToken.empty()) << log.all();
   EXPECT_EQ(sessionGameToken.rfind("100001|player@varnhollow.test|", 0), 0u);
   EXPECT_EQ(sessionGatewayAddress, "127.0.0.1");
   EXPECT_EQ(sessionGatewayId, "gw-local-1");

   const std::vector<std::string> first = lines(opened());
   ASSERT_EQ(first.size(), 1u);
   // The address is built again from the values that the flow still holds, so equality shows that
   // the browser got exactly these.
   EXPECT_EQ(first[0], authorizationUrl(callbackPort));
   EXPECT_NE(first[0].find("&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(callbackPort) + "%2Fcallback&"), std::string::npos);
   EXPECT_TRUE(log.mentions("[launcher] opening browser: " + redactSignInValues(first[0]))) << log.all();
   EXPECT_TRUE(log.mentions("[launcher] gameToken for uid=100001 gateway=127.0.0.1")) << log.all();
   drain();
   const std::string stored = fileText(refreshTokenPath());
   ASSERT_FALSE(stored.empty());
   EXPECT_EQ(stored, rememberedRefreshToken);
   // Masked with all permission bits, the mode must be exactly read and write for the owner: one
   // extra bit for group or others fails.
   EXPECT_EQ(std::filesystem::status(refreshTokenPath()).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
   for(const std::string &secret : {pkceVerifier, pkceChallenge, oauthState, oauthNonce, authCode, sessionGameToken, stored})
      EXPECT_FALSE(log.mentions(secret)) << secret;

   // A new start: the remembered token signs in without the browser, and rotates.
   UiRecord::reset();
   restoreRememberedSignIn();
   EXPECT_TRUE(UiRecord::called("status [launcher.status.welcome_back]"));
   ASSERT_TRUE(startPreflight());
   runUntil(7);
   EXPECT_EQ(phases, (std::vector<int>{6, 4, 7})) << log.all();
   EXPECT_EQ(sessionGameToken.rfind("100001|", 0), 0u) << log.all();
   // Still the one line from the first start: the second one opened no browser.
   EXPECT_EQ(lines(opened()).size(), 1u);
   drain();
   EXPECT_NE(fileText(refreshTokenPath()), stored);

   // A token the provider refuses: the file goes and the browser opens, without an error shown.
   std::ofstream(refreshTokenPath(), std::ios::trunc) << "not-a-token";
   UiRecord::reset();
   restoreRememberedSignIn();
   ASSERT_TRUE(startPreflight());
   runUntil(1);
   EXPECT_EQ(phases, (std::vector<int>{6, 4, 1})) << log.all();
   drain();
   EXPECT_FALSE(std::filesystem::exists(refreshTokenPath()));
   for(const std::string &call : UiRecord::calls) EXPECT_EQ(call.find("(error)"), std::string::npos) << call;
   // The opener is a process of its own and may write its line after the phase has changed, so the
   // second line gets up to ten seconds.
   for(const auto end = std::chrono::steady_clock::now() + 10s; lines(opened()).size() < 2 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
   EXPECT_EQ(lines(opened()).size(), 2u);
}

} // namespace
