/*
 * Steps the launcher's phase machine by hand: a test sets the phase, the busy flags and the shared
 * patch status as a worker would leave them, calls Update() for one frame, and reads the phase,
 * the fakes' calls and the log. The PhaseMachine fixture resets the fakes around each test, while
 * environment variables and the phase clock are put back by the tests that change them.
 * PhaseHelpers covers the plain functions for versions, escapes, byte counts and text. The last
 * test starts jobs where no further thread can be made.
 */
#include "Engine/ThreadRoomChild.h"
#include "launcher/shell/fakes.h"
#include "launcher/shell/log_capture.h"

#include "shell/launcher.h"
#include "shell/phase_machine.h"

#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "shell/client_launch.h"
#include "shell/language_restart.h"
#include "shell/sign_in.h"

#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

namespace {

struct Env {
   Env(const char *name, const char *value) : name(name) { TG::Platform::SetEnv(name, value); }
  // Unsets the variable whatever it held before, so it suits those that are normally absent. The
  // name is kept as a pointer and must outlive the object.
  ~Env() { TG::Platform::UnsetEnv(name); }
   const char *name;
};

struct PhaseMachine : testing::Test {
   void SetUp() override { Fake::reset(); }
   void TearDown() override { Fake::reset(); }
};

// A finished run: the worker stored its result and its status.
void RunEnded(bool ok, const std::function<void(PatchStatus &)> &status = {})
{
   // Phase 5 with patchBusy false is what the next Update() takes for a finished run. patchBusy is
   // cleared last, after the status and the result are in place, and the callback can replace the
   // default status before it is shared.
   LauncherPhase = 5;
   PatchStatus s;
   s.phase = ok ? "done" : "error";
   if(status) status(s);
   sharedPatchStatus = s;
   patchResult = ok;
   patchBusy = false;
}

} // namespace

TEST_F(PhaseMachine, endOfAPatchRunChoosesTheNextStep)
{
   // An empty play or status text is simply not checked, but an empty starter means that none of
   // the listed starters may be called. In the full disk case, 1536 bytes still needed show as
   // 1.50 KB and 3 * 1048576 free bytes as 3.00 MB.
   const struct {
      const char *name;
      std::function<void()> setup;
      int phase;
      std::string play, starter, status;
   } cases[] = {
      {"offline fallback", [] { offlineAfterUpdate = true; launchModeArg = "--arena"; RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.network"); }); },
       7, "", "startLaunchOffline --arena", ""},
      {"refused rollback with a client", [] { RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.rollback"); s.installedVersion = std::string("0.12.5"); s.filesDone = 1; }); },
       6, "", "startPreflight", ""},
      {"refused rollback without a client", [] { Fake::knobs.clientFound = false; RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.rollback"); }); },
       3, "play 3 launcher.play.retry | ", "", "status launcher.error.update_failed_reason(reason=launcher.patch.rollback) (error)"},
      {"download choice", [] { offlineAfterUpdate = true; Fake::knobs.clientFound = false; RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.choose_download"); }); },
       0, "play 1 launcher.play.download | launcher.sub.choose_download", "openDownloadsPanel", ""},
      {"outdated launcher", [] { RunEnded(true, [](PatchStatus &s) { s.minLauncherVersion = std::string("0.12.10"); }); },
       7, "play 2 launcher.play.updating_launcher | ", "startRestart ", "status launcher.status.updating_launcher"},
      {"outdated after a self-update", [] { TG::Platform::SetEnv("VNH_LAUNCHER_SELFUPDATED", "1"); RunEnded(true, [](PatchStatus &s) { s.minLauncherVersion = std::string("1.0"); }); },
       3, "play 3 launcher.play.retry | ", "", "status launcher.error.launcher_outdated (error)"},
      {"Downloads apply", [] { downloadsApplyPending = true; RunEnded(true); },
       0, "play 0 launcher.play.play | ", "startPreCheck", "status launcher.status.download_done"},
      {"offline start after the update", [] { offlineAfterUpdate = true; RunEnded(true); },
       7, "play 2 launcher.play.signing_in | ", "startLaunchOffline --tutorial", ""},
      {"success", [] { RunEnded(true, [](PatchStatus &s) { s.clientVersion = std::string("1.4.0"); }); },
       6, "play 2 launcher.play.signing_in | ", "startPreflight", ""},
      {"failure with a key", [] { RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.write_failed"); }); },
       3, "play 3 launcher.play.retry | ", "", "status launcher.error.update_failed_reason(reason=launcher.patch.write_failed) (error)"},
      {"full disk", [] { RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.disk_full"); s.freeBytes = 3 * 1048576; s.stillNeededBytes = 1536; }); },
       3, "play 3 launcher.play.retry | ", "", "status launcher.patch.disk_full(need=launcher.bytes.kb(n=1.50), free=launcher.bytes.mb(n=3.00)) (error)"},
      {"failure without a key", [] { RunEnded(false); },
       3, "play 3 launcher.play.retry | ", "", "status launcher.error.update_failed (error)"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Fake::reset();
      // A restart for an outdated launcher sets this variable, and one case sets it by hand. Left
      // in place, it would turn the next such restart into the "launcher_outdated" error, which
      // exists to stop endless restarts.
      TG::Platform::UnsetEnv("VNH_LAUNCHER_SELFUPDATED");
      c.setup();
      EXPECT_TRUE(Update());
      EXPECT_EQ(LauncherPhase.load(), c.phase);
      if(!c.play.empty()) { EXPECT_EQ(Fake::last("play "), c.play); }
      if(!c.starter.empty()) { EXPECT_TRUE(Fake::called(c.starter)); }
      // Each starter other than the expected one must stay silent. The test compares beginnings,
      // because the expected text may carry arguments, as in "startLaunchOffline --arena".
      for(const char *starter : {"startPatch", "startPreflight", "startLaunchOffline", "startRestart", "openDownloadsPanel"})
         if(c.starter.rfind(starter, 0) != 0) { EXPECT_FALSE(Fake::called(starter)) << starter; }
      if(!c.status.empty()) { EXPECT_EQ(Fake::last("status "), c.status); }
      EXPECT_EQ(Fake::last("progress "), "progress -1.000 "); // the bar hidden with an empty status
   }
   TG::Platform::UnsetEnv("VNH_LAUNCHER_SELFUPDATED");
   // The restart may have set this one as well; a later test would then open the training grounds
   // on its own.
   TG::Platform::UnsetEnv("VNH_LAUNCHER_AUTOTUTORIAL");
}

TEST_F(PhaseMachine, endingsCarryTheirSideEffects)
{
   {
      LauncherTest::LogCapture log;
      offlineAfterUpdate = true;
      launchModeArg = "--citybuild";
      RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.network"); });
      Update();
      EXPECT_TRUE(log.mentions("[launcher] update check failed (launcher.patch.network) - starting the installed city builder"));
   }
   {
      Fake::reset();
      LauncherTest::LogCapture log;
      RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.rollback"); s.installedVersion = std::string("0.12.5"); s.bytesDone = 1; });
      // With an offline start asked for, a refused rollback goes on to startLaunchOffline; in the
      // table above, without that wish, it goes on to startPreflight.
      offlineAfterUpdate = true;
      Update();
      EXPECT_EQ(clientVersion, "0.12.5");
      EXPECT_TRUE(Fake::called("motd maintenance launcher.patch.rollback"));
      EXPECT_TRUE(Fake::called("startLaunchOffline"));
      EXPECT_TRUE(log.mentions("[launcher] ROLLBACK REFUSED: the update server offers an older release than the installed 0.12.5 - playing the installed release"));
   }
   {
      Fake::reset();
      offlineAfterUpdate = true;
      launchModeArg = "--arena";
      // A required version above the launcher's own. The restart carries the player's choice over
      // in the environment: "--arena" becomes "arena", and the other variable marks that an update
      // was already tried.
      RunEnded(true, [](PatchStatus &s) { s.minLauncherVersion = std::string("9"); });
      Update();
      EXPECT_STREQ(TG::Platform::GetEnv("VNH_LAUNCHER_SELFUPDATED"), "1");
      EXPECT_STREQ(TG::Platform::GetEnv("VNH_LAUNCHER_AUTOTUTORIAL"), "arena");
      TG::Platform::UnsetEnv("VNH_LAUNCHER_SELFUPDATED");
      TG::Platform::UnsetEnv("VNH_LAUNCHER_AUTOTUTORIAL");
   }
   {
      Fake::reset();
      offlineAfterUpdate = true;
      RunEnded(false, [](PatchStatus &s) { s.errorKey = std::string("launcher.patch.choose_download"); s.tierUnchosen = true; s.filesDone = 2; });
      Update();
      EXPECT_TRUE(downloadChoicePending);
      EXPECT_TRUE(downloadsStatus.tierUnchosen);
      // The wish for an offline start is dropped here, as nothing can start until the download is
      // chosen.
      EXPECT_FALSE(offlineAfterUpdate);
      // Emptied so that the next two checks see only what onPlay() calls, not the panel that the
      // end of the run opened.
      Fake::calls.clear();
      onPlay(); // the choice is still open: Play shows the panel again
      EXPECT_TRUE(Fake::called("openDownloadsPanel"));
      EXPECT_FALSE(Fake::called("startPatch"));
   }
   {
      Fake::reset();
      RunEnded(true, [](PatchStatus &s) { s.clientVersion = std::string("1.4.0"); });
      Update();
      EXPECT_EQ(clientVersion, "1.4.0");
      EXPECT_TRUE(Fake::called("defaultSub launcher.sub.up_to_date(version=1.4.0)"));
   }
}

TEST_F(PhaseMachine, escQuitsOnlyOutsideWork)
{
   for(int phase = 0; phase <= 7; phase++)
   {
      SCOPED_TRACE(phase);
      Fake::reset();
      LauncherTest::LogCapture log;
      LauncherPhase = phase;
      patchBusy = true; // a run still under way in phase 5
      Fake::knobs.esc = true;
      // Phases 0, 1 and 3 let Esc end the launcher, and Update() then returns false. In the others
      // the key is logged as ignored and the loop goes on.
      const bool quits = phase == 0 || phase == 1 || phase == 3;
      EXPECT_EQ(Update(), !quits);
      EXPECT_EQ(log.mentions("[launcher] quit: Esc"), quits);
      EXPECT_EQ(log.mentions("[launcher] Esc ignored while busy (close the window to abort)"), !quits);
   }
   Fake::reset();
   LauncherTest::LogCapture log;
   // With a menu open, Esc closes the menu and does not quit, although this phase would allow it.
   Fake::knobs.esc = Fake::knobs.menuOpen = true;
   EXPECT_TRUE(Update());
   EXPECT_TRUE(log.mentions("[launcher] Esc: menu closed"));
   EXPECT_FALSE(log.mentions("[launcher] quit: Esc"));
}

TEST_F(PhaseMachine, quitRequestAndPatchModeEndTheLoop)
{
   LauncherTest::LogCapture log;
   quitRequest = true;
   EXPECT_FALSE(Update());
   EXPECT_TRUE(log.mentions("[launcher] quit: requested"));
   Fake::reset();
   patchModeRequest = true;
   EXPECT_FALSE(Update());
   EXPECT_TRUE(Fake::called("runPatchCli"));
   // The request is used up by the run, which ends the loop as well.
   EXPECT_FALSE(patchModeRequest);
}

TEST_F(PhaseMachine, downloadProgressFractionSpeedAndPercent)
{
   // Static, so that the clock function can read it without a capture.
   static double now = 1000;
   phaseClock = [] { return now; };
   // A speed of -1 stands for no estimate yet: the first measured rate is then taken as it is,
   // with no blending.
   downloadSpeed = -1;
   speedSampleTime = 0;
   lastProgressLog = 0;
   LauncherPhase = 5;
   patchBusy = true;
   LauncherTest::LogCapture log;
   const auto progress = [](std::int64_t done, std::int64_t total, double t) {
      now = t;
      PatchStatus s;
      s.phase = std::string("downloading");
      s.bytesDone = done;
      s.downloadBytes = total;
      s.filesDone = 1;
      s.filesTotal = 4;
      sharedPatchStatus = s;
      // Cleared before the frame, so that Fake::last() cannot return a text from an earlier step.
      Fake::calls.clear();
      Update();
   };
   // A total of zero must give a fraction and a percentage of 0, with no division by it.
   progress(0, 0, 1000);
   EXPECT_EQ(Fake::last("play "), "play 2 launcher.play.updating_pct(percent=0) | launcher.sub.progress(done=launcher.bytes.b(n=0), total=launcher.bytes.b(n=0))");
   EXPECT_EQ(Fake::last("progress "), "progress 0.000 launcher.status.downloading(done=1, count=4)");
   // Nothing to fetch is logged as such, not as a count of 0 B of 0 B; a download, with its figures.
   EXPECT_TRUE(log.mentions("[patcher] ui: nothing needs fetching files=1/4\n")) << log.all();
   EXPECT_FALSE(log.mentions("launcher.bytes.b(n=0), total=")) << log.all();

   progress(512 * 1024, 1024 * 1024, 1000.2); // under half a second: still no speed
   EXPECT_EQ(Fake::last("play "), "play 2 launcher.play.updating_pct(percent=50) | launcher.sub.progress(done=launcher.bytes.kb(n=512), total=launcher.bytes.mb(n=1.00))");
   // The step at 1000.2 took no sample, so the rate still counts from 1000.0: 786,432 bytes in 0.5
   // s are 1,572,864 bytes per second, shown as 1.50 MB.
   progress(768 * 1024, 1024 * 1024, 1000.5); // 768 KiB in 0.5 s
   EXPECT_EQ(Fake::last("play "), "play 2 launcher.play.updating_pct(percent=75) | launcher.sub.progress_speed(done=launcher.bytes.kb(n=768), total=launcher.bytes.mb(n=1.00), speed=launcher.bytes.mb(n=1.50))");
   EXPECT_DOUBLE_EQ(downloadSpeed, 768.0 * 1024 / 0.5);

   // A second run starts from the previous estimate: 0.3 of the new rate, 0.7 of the old.
   progress(0, 1024 * 1024, 1001.0);
   EXPECT_TRUE(log.mentions("[patcher] ui: launcher.play.updating_pct(percent=0) launcher.sub.progress_speed(done=launcher.bytes.b(n=0), total=launcher.bytes.mb(n=1.00)")) << log.all();
   // The byte count falls from 786,432 back to 0 within 0.5 s, so the new rate is -1,572,864.
   // Blended, that is 0.7 - 0.3 = 0.4 of the old rate, or 629,145.6 bytes per second, still above
   // zero.
   EXPECT_DOUBLE_EQ(downloadSpeed, 0.7 * 768.0 * 1024 / 0.5 + 0.3 * (-768.0 * 1024 / 0.5));
   // Puts a fixed clock in place of the one above and drops the estimate, so that no later test
   // starts with this one's speed.
   phaseClock = [] { return 0.0; };
   downloadSpeed = -1;
   speedSampleTime = 0;
}

// Downloads… acts only when idle or after an error; each frame shows its row so.
TEST_F(PhaseMachine, theDownloadsRowIsEnabledOnlyWhileItCanAct)
{
   const struct { int phase; const char *row; } cases[] = {
      {0, "menu-row downloads on"}, {1, "menu-row downloads off"}, {3, "menu-row downloads on"}, {5, "menu-row downloads off"},
   };
   for(const auto &c : cases)
   {
      Fake::calls.clear();
      LauncherPhase = c.phase;
      // Phase 5 needs a run under way, or the frame would treat it as finished and move on to
      // another phase.
      patchBusy = c.phase == 5;
      EXPECT_TRUE(Update());
      EXPECT_EQ(Fake::last("menu-row "), c.row) << c.phase;
   }
   patchBusy = false;
   LauncherPhase = 0;
}

TEST_F(PhaseMachine, checkingShowsPercentAfterTheFirstSecond)
{
   LauncherPhase = 5;
   patchBusy = true;
   PatchStatus s;
   s.phase = std::string("checking");
   s.totalBytes = 1000;
   // More bytes checked than the total, so the shown values have to be capped: 1500 of 1000 gives
   // a fraction of 1.000 and 100 percent.
   s.checkedBytes = 1500;
   sharedPatchStatus = s;
   // Within the first second the bar stays hidden, which -1.000 stands for, and the text has no
   // percentage.
   patchStartTime = std::chrono::steady_clock::now();
   Update();
   EXPECT_EQ(Fake::last("progress "), "progress -1.000 launcher.status.checking_updates");
   // Moves the start two seconds back in place of waiting for them.
   patchStartTime = std::chrono::steady_clock::now() - std::chrono::seconds(2);
   Update();
   EXPECT_EQ(Fake::last("progress "), "progress 1.000 launcher.status.checking_files(percent=100)");
   // A repair has its own text for the same stage; 250 of 1000 bytes give 0.250 and 25 percent.
   repairRun = true;
   s.checkedBytes = 250;
   sharedPatchStatus = s;
   Update();
   EXPECT_EQ(Fake::last("progress "), "progress 0.250 launcher.status.verifying_all(percent=25)");
}

TEST_F(PhaseMachine, automationActsOnceAfterThePreCheck)
{
   {
      // An empty value is enough: the variable only has to be set.
      Env autoplay("VNH_LAUNCHER_AUTOPLAY", "");
      LauncherTest::LogCapture log;
      Update();
      EXPECT_FALSE(Fake::called("startPatch")); // the pre-check has not finished
      preCheckFinished = true;
      Update();
      EXPECT_TRUE(Fake::called("startPatch"));
      EXPECT_TRUE(log.mentions("[launcher] VNH_LAUNCHER_AUTOPLAY: pressing Play"));
      // Back in the idle phase with the variable still set, a further frame must not press Play
      // again.
      LauncherPhase = 0;
      Fake::calls.clear();
      Update();
      EXPECT_FALSE(Fake::called("startPatch"));
   }
   Fake::reset();
   // "Arena" with a capital is not taken for the arena mode, so the tutorial is started.
   Env mode("VNH_LAUNCHER_AUTOTUTORIAL", "Arena");
   // With this variable set, the offline start is reached without a patch run first.
   Env noPatch("VNH_NO_PATCH", "");
   LauncherTest::LogCapture log;
   preCheckFinished = true;
   Update();
   EXPECT_TRUE(log.mentions("[launcher] VNH_LAUNCHER_AUTOTUTORIAL: opening the training grounds"));
   EXPECT_TRUE(Fake::called("startLaunchOffline --tutorial"));
   EXPECT_TRUE(offlineAfterUpdate);
}

TEST_F(PhaseMachine, playAndModeButtonsOnlyFromIdleOrError)
{
   // In phase 6 both buttons are ignored without a trace; in phase 3, after an error, they act.
   LauncherPhase = 6;
   onPlay();
   onArenaButton();
   EXPECT_TRUE(Fake::calls.empty());
   LauncherPhase = 3;
   onArenaButton();
   EXPECT_EQ(launchModeArg, "--arena");
   EXPECT_TRUE(offlineAfterUpdate);
   EXPECT_TRUE(Fake::called("stopFeedPolling"));
   EXPECT_TRUE(Fake::called("startPatch"));
   // The first call empties the status line, so that the old error does not stay beside the new
   // run.
   EXPECT_EQ(Fake::calls.front(), "status ");
}

TEST_F(PhaseMachine, launchJobOutcome)
{
   // Runs a job that returns the given result and waits for its end, so that the next Update() is
   // sure to find it finished.
   const auto finish = [](int kind, LaunchResult r) {
      launchKind = kind;
      LauncherPhase = 7;
      launchJob.start([r](const std::atomic<bool> &) { return r; });
      while(!launchJob.done()) std::this_thread::yield();
   };
   finish(Client, LaunchResult{true, true, ""});
   // A client that started ends the launcher's loop.
   EXPECT_FALSE(Update());

   finish(Offline, LaunchResult{false, true, ""});
   EXPECT_TRUE(Update());
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_EQ(Fake::last("status "), "status launcher.error.client_start (error)");

   // A restart that fails after it was committed does not end in the error phase: the launcher
   // goes back to the phase it had saved, says that the language changes at the next start, and
   // runs the pre-check again.
   restartState = RestartCommitted;
   savedPhase = 0;
   finish(LanguageRestart, LaunchResult{false, true, ""});
   Fake::calls.clear();
   Update();
   EXPECT_EQ(restartState.load(), RestartNone);
   EXPECT_EQ(LauncherPhase.load(), 0);
   EXPECT_EQ(Fake::last("status "), "status launcher.status.language_next_start");
   EXPECT_TRUE(Fake::called("startPreCheck"));
}

TEST(PhaseHelpers, versionBelow)
{
   // Parts are compared as numbers, so 7 is below 10. A missing or empty part counts as 0, which
   // makes "0.12" equal to "0.12.0" and "1..2" the same as 1.0.2, and letters after the digits are
   // ignored: "1.2b" is not below "1.2".
   const struct { const char *a, *b; bool below; } cases[] = {
      {"0.12.7", "0.12.10", true}, {"0.12", "0.12.0", false}, {"1.2b", "1.2", false}, {"0.12.7", "0.12.7", false},
      {"0.13", "0.12.99", false}, {"", "0.0.1", true}, {"1..2", "1.0.3", true}, {"2", "10", true},
   };
   for(const auto &c : cases) EXPECT_EQ(versionBelow(c.a, c.b), c.below) << c.a << " < " << c.b;
}

TEST(PhaseHelpers, percentDecode)
{
   // A plus sign becomes a space, so a real plus has to arrive as "%2B". Escapes that are cut
   // short or not hexadecimal stay as they are: in "%%41" the first percent sign is kept and "%41"
   // becomes "A".
   const struct { const char *in, *out; } cases[] = {
      {"a%2Bb+c%zz", "a+b c%zz"}, {"%41%6a", "Aj"}, {"50%", "50%"}, {"%4", "%4"}, {"%%41", "%A"}, {"", ""},
   };
   for(const auto &c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(PhaseHelpers, formatBytes)
{
   Fake::reset(); // the catalog that shows keys and arguments
   // Values under 1024 are whole bytes; larger ones keep three significant digits: 1.50, 15.0,
   // 150. Terabytes are the last unit, so 3000 of them stay 3,000.
   const struct { double bytes; const char *text; } cases[] = {
      {0, "launcher.bytes.b(n=0)"}, {1023, "launcher.bytes.b(n=1,023)"}, {1536, "launcher.bytes.kb(n=1.50)"},
      {15 * 1024, "launcher.bytes.kb(n=15.0)"}, {150.0 * 1024 * 1024, "launcher.bytes.mb(n=150)"},
      {2.0 * 1024 * 1024 * 1024, "launcher.bytes.gb(n=2.00)"}, {3000.0 * 1024 * 1024 * 1024 * 1024, "launcher.bytes.tb(n=3,000)"},
   };
   for(const auto &c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(PhaseHelpers, StrToStdWarnsAboutWidenedUtf8AtMostEightTimes)
{
   // The two UTF-8 bytes of one letter, each widened to a character of its own. Converting them
   // again gives four bytes, C3 83 C2 A9, and StrToStd returns these unchanged: it warns but does
   // not repair.
   const TG::Char widened[] = {u'x', 0xC3, 0xA9, 0};
   const TG::Char real[] = {u'x', 0xE9, 0}; // a lone Latin-1 letter is no UTF-8 sequence
   const struct { TG::Str text; std::string utf8; bool warns; } cases[] = {
      {TG::Str(), "", false}, {TG::Str("plain"), "plain", false}, {TG::Str(real), "x\xC3\xA9", false}, {TG::Str(widened), "x\xC3\x83\xC2\xA9", true},
   };
   LauncherTest::LogCapture log;
   for(const auto &c : cases) EXPECT_EQ(StrToStd(c.text), c.utf8);
   EXPECT_EQ(log.count("[utf8] a Str that LOOKS like widened UTF-8 bytes reached StrToStd"), 1);
   EXPECT_TRUE(log.mentions("[utf8] a Str that LOOKS like widened UTF-8 bytes reached StrToStd -- if it shows as mojibake (\"\xC3\x83\xC2\xA9\"), convert it with StdToStr at its source: 'x\xC3\x83\xC2\xA9'\n"));
   for(int i = 0; i < 20; i++) StrToStd(TG::Str(widened));
   // One warning came from the table, so only the first seven of these twenty calls still log.
   EXPECT_EQ(log.count("[utf8]"), 8);
}

// The sign-in and the client start without room for another thread: each job ends through its
// own failure, and its slot is free again.
bool jobsThatCannotStart()
{
   LauncherTest::LogCapture log;
   startSignIn(false);
   // The failed start is handled on the next frame, so each start is followed by an Update()
   // before anything is checked.
   Update();
   const bool signIn = LauncherPhase.load() == 3 && Fake::last("status ").find("launcher.error.token_exchange") != std::string::npos && !signInJob.held() &&
                       log.mentions("[launcher] the sign-in could not start: ");
   // Cleared so that the second half cannot pass on a status left by the sign-in.
   Fake::calls.clear();
   startLaunchClient();
   Update();
   const bool launch = LauncherPhase.load() == 3 && Fake::last("status ") == "status launcher.error.client_start (error)" && !launchJob.held() &&
                       log.mentions("[launcher] the program start could not start: ");
   // The test looks for this line in the output; its two figures tell which of the jobs failed to
   // end properly.
   std::fprintf(stderr, "sign-in %d launch %d\n", signIn, launch);
   return signIn && launch;
}

TEST_F(PhaseMachine, aJobWithoutAThreadEndsThroughItsOwnFailure)
{
   TG::Fixture::ExpectWithoutThreadRoom(jobsThatCannotStart, "sign-in 1 launch 1");
}
