// The restart job inside the test process: the executable it would start names nothing, so a
// restart that gets as far as the start logs "could not start" instead of replacing the tests.
#include "launcher/restart/restart_fixture.h"
#include "launcher/shell/log_capture.h"

#include "shell/phase_machine.h"
#include "shell/settings_writer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using namespace RestartTest;
using namespace std::chrono_literals;
using LauncherTest::LogCapture;
namespace fs = std::filesystem;

namespace {

// A job that gets as far as deciding ends in one of these two lines, so their presence tells which
// way it went.
const std::string CalledOff = "[launcher] restart called off: the launcher is quitting";
const std::string CouldNotStart = std::string("[launcher] could not start ") + MissingLauncher;

// Runs the real restart job with an executable that does not exist, and plays the main loop by
// calling Update itself.
struct RestartJob : GameFolder {
   // Frames until the launch slot's result was taken.
   void runFrames()const
   {
      // The time limit turns a job that hangs into a failed test instead of a test run that never
      // ends.
      const auto end = std::chrono::steady_clock::now() + 10s;
      while(LauncherPhase.load() == 7 && std::chrono::steady_clock::now() < end)
      {
         Update();
         std::this_thread::sleep_for(2ms);
      }
      // A fatal failure here leaves only this helper; the calling test goes on with its own
      // checks.
      ASSERT_NE(LauncherPhase.load(), 7) << "the restart job did not end";
   }
   static bool waitForLine(const LogCapture &log, const std::string &text)
   {
      const auto end = std::chrono::steady_clock::now() + 10s;
      while(!log.mentions(text) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
      // Looks once more, so a line written just as the time ran out still counts.
      return log.mentions(text);
   }

   LogCapture log;
};

} // namespace

TEST_F(RestartJob, unwritableSettingsMeanNoRestartAndTheSavedPhaseBack)
{
   const std::string old = "a=1\ntweaks.language=de\n";
   putSettings(old);
   // A folder under the name of the temporary file makes the settings write fail, even for root,
   // whom permission bits would not stop.
   fs::create_directory(ini + ".tmp");
   LauncherPhase = 3;
   startRestart("fr");
   // The phase and the state change inside startRestart itself, before any frame runs; runFrames
   // relies on finding phase 7.
   EXPECT_EQ(LauncherPhase.load(), 7);
   EXPECT_EQ(restartState.load(), RestartPending);
   runFrames();

   EXPECT_TRUE(log.mentions("[launcher] could not write " + ini));
   EXPECT_FALSE(log.mentions("[launcher] language -> "));
   // The settings come first: if they cannot be saved, the job must not reach the start at all.
   EXPECT_FALSE(log.mentions("[launcher] could not start"));
   EXPECT_EQ(ReadFile(ini), old);
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_FALSE(UiRecord::called("status "));
   EXPECT_EQ(restartState.load(), RestartNone);
}

TEST_F(RestartJob, languageThatCouldNotRestartTakesEffectAtTheNextStart)
{
   putSettings("a=1\n");
   LauncherPhase = 3;                     // from idle the pre-check would start again
   startRestart("fr");
   // A language given makes this a LanguageRestart; the empty text further down makes it a plain
   // Restart.
   EXPECT_EQ(launchKind, LanguageRestart);
   runFrames();

   EXPECT_TRUE(log.mentions("[launcher] language -> fr (" + ini + "); restarting"));
   EXPECT_TRUE(log.mentions(CouldNotStart));
   EXPECT_EQ(ReadFile(ini), "a=1\ntweaks.language=fr\n");
   EXPECT_EQ(LauncherPhase.load(), 3);
   // Recorded without the "(error)" suffix: the language is saved, so the failed start is shown as
   // a notice.
   EXPECT_EQ(UiRecord::last("status "), "status [launcher.status.language_next_start]");
   EXPECT_EQ(restartState.load(), RestartNone);
}

TEST_F(RestartJob, unknownOwnPathShowsTheRelaunchFailure)
{
   launcherExePath.clear();
   // Starting from 5 shows that this failure ends in phase 3 and does not go back to the phase
   // before the restart.
   LauncherPhase = 5;
   startRestart("");
   EXPECT_EQ(launchKind, Restart);
   runFrames();

   EXPECT_EQ(UiRecord::last("status "), "status [launcher.error.relaunch_failed] (error)");
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_FALSE(log.mentions("[launcher] could not start"));
   EXPECT_FALSE(log.mentions(CalledOff));
   EXPECT_EQ(restartState.load(), RestartNone);
}

// The quit's own steps: the arbitration first, then the job's cancel flag with the quit's limit.
TEST_F(RestartJob, quitDuringAHeldSettingsWriteCallsTheRestartOff)
{
   // Keeps the settings writer busy until release is set. A shared_future can be copied into the
   // queued lambda, which a plain future cannot.
   std::promise<void> release;
   std::shared_future<void> released = release.get_future().share();
   std::atomic<bool> writing{false};
   queueSettingsWrite([released, &writing] { writing = true; released.wait(); });
   while(!writing.load()) std::this_thread::sleep_for(1ms);

   startRestart("fr");
   ASSERT_TRUE(waitForLine(log, "[launcher] language -> fr"));
   // The language line is logged before the wait for the writer begins, so a short pause lets the
   // job get there.
   std::this_thread::sleep_for(150ms); // the job now waits for the settings writer
   EXPECT_TRUE(claimQuit());
   // The write is still held here, so the job can end within the limit only by noticing the cancel
   // flag. Releasing it earlier would let the wait finish by itself and prove nothing.
   const bool ended = launchJob.giveUp(std::chrono::steady_clock::now() + 3s);
   release.set_value();

   EXPECT_TRUE(ended);
   EXPECT_EQ(log.count(CalledOff), 1);
   EXPECT_FALSE(log.mentions("[launcher] could not start"));
   EXPECT_EQ(restartState.load(), RestartQuitting);
   // Calling off the restart does not undo the saved language. No settings file existed before, so
   // the new one holds just that line.
   EXPECT_EQ(ReadFile(ini), "tweaks.language=fr\n");
}

TEST_F(RestartJob, quitAfterTheCommitLeavesTheRestartToProceed)
{
   // Once committed, the restart can no longer be claimed by a quit, and the failed claim must
   // leave the state as it was.
   restartState = RestartCommitted;
   EXPECT_FALSE(claimQuit());
   EXPECT_EQ(restartState.load(), RestartCommitted);
}

TEST_F(RestartJob, quitAndRestartRaceHasExactlyOneWinner)
{
   int quitWins = 0, restartWins = 0;
   for(int round = 0; round < 300; round++)
   {
      LogCapture roundLog;
      // The round before ended as committed or quitting, and a claim is open only while the
      // restart is pending.
      restartState = RestartPending;
      // Both threads spin on go, so they set off at nearly the same moment and either may win.
      std::atomic<bool> cancel{false}, go{false};
      bool quitWon = false;
      std::thread job([&] {
         while(!go.load()) {}
         restartJob({MissingLauncher}, "", cancel);
      });
      std::thread quit([&] {
         while(!go.load()) {}
         quitWon = claimQuit();
         // Set even when the claim was lost, after it as in a real quit. A job that has already
         // committed must then go on to the start in spite of the flag.
         cancel = true;
      });
      go = true;
      job.join();
      quit.join();
      const bool started = roundLog.mentions(CouldNotStart), calledOff = roundLog.mentions(CalledOff);
      // Exactly one of the two lines may appear, and the winner must match both the claim's result
      // and the final state. The joins above make quitWon readable without a lock.
      ASSERT_NE(started, calledOff) << "round " << round;
      ASSERT_EQ(quitWon, calledOff) << "round " << round;
      ASSERT_EQ(restartState.load(), quitWon ? RestartQuitting : RestartCommitted) << "round " << round;
      (quitWon ? quitWins : restartWins)++;
   }
   // How the wins are split depends on scheduling, so the counts are only recorded.
   RecordProperty("quitWins", quitWins);
   RecordProperty("restartWins", restartWins);
}

TEST(SettingsWriterDrain, waitsOnlyForTheWritesQueuedBeforeIt)
{
   SettingsWriter writer;
   std::promise<void> first, second;
   std::shared_future<void> firstDone = first.get_future().share(), secondDone = second.get_future().share();
   writer.queueSettingsWrite([firstDone] { firstDone.wait(); });
   const std::atomic<bool> cancel{false};
   std::vector<int> reports;
   auto drained = std::async(std::launch::async, [&] { return writer.waitDrained(cancel, [&](int s) { reports.push_back(s); }, 100); });
   // Gives the waiting thread time to note which writes are queued, so that the second write comes
   // after its mark.
   std::this_thread::sleep_for(50ms);
   writer.queueSettingsWrite([secondDone] { secondDone.wait(); });
   std::this_thread::sleep_for(300ms);
   // The first write is still held, so the wait must not be over yet.
   EXPECT_EQ(drained.wait_for(0ms), std::future_status::timeout);
   first.set_value();
   // Ends although the second write is still blocked; a wait for an empty queue would hang here.
   EXPECT_EQ(drained.wait_for(2s), std::future_status::ready);
   EXPECT_TRUE(drained.get());
   EXPECT_GE(reports.size(), 2u);
   // Reports come every 100 ms but carry whole seconds, so a wait of about 350 ms reports 0 each
   // time.
   for(const int s : reports) EXPECT_EQ(s, 0);
   second.set_value();
}

TEST(SettingsWriterDrain, cancelEndsTheWaitAndAnIdleWriterIsDrainedAtOnce)
{
   SettingsWriter writer;
   std::atomic<bool> cancel{false};
   // Nothing is queued, so the answer comes at once, and a null report function is accepted.
   EXPECT_TRUE(writer.waitDrained(cancel, nullptr, 5000));
   std::promise<void> hold;
   std::shared_future<void> held = hold.get_future().share();
   writer.queueSettingsWrite([held] { held.wait(); });
   auto drained = std::async(std::launch::async, [&] { return writer.waitDrained(cancel, nullptr, 5000); });
   std::this_thread::sleep_for(100ms);
   cancel = true;
   // One second is far below the report interval of 5000 ms, so the cancel has to be noticed
   // between reports. The result is false because the write is still held.
   EXPECT_EQ(drained.wait_for(1s), std::future_status::ready);
   EXPECT_FALSE(drained.get());
   hold.set_value();
}

TEST(SettingsWriterDrain, reportsTheWholeSecondsWaited)
{
   SettingsWriter writer;
   std::promise<void> hold;
   std::shared_future<void> held = hold.get_future().share();
   writer.queueSettingsWrite([held] { held.wait(); });
   const std::atomic<bool> cancel{false};
   std::vector<int> reports;
   auto drained = std::async(std::launch::async, [&] { return writer.waitDrained(cancel, [&](int s) { reports.push_back(s); }, 1000); });
   // With a report every 1000 ms, 2.3 seconds leave room for the ones at 1 and 2, and the write is
   // released before a third is due.
   std::this_thread::sleep_for(2300ms);
   hold.set_value();
   // Waits for the other thread to finish, after which reports can be read without a lock.
   ASSERT_TRUE(drained.get());
   EXPECT_EQ(reports, (std::vector<int>{1, 2}));
}
