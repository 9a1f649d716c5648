/*
 * Exercises the one-job slot, the stopping of a thread by a deadline, the settings writer's queue
 * and the copying of a patch status, using real threads. Most thread tests hold a task open with
 * an atomic flag, look at the object while the task cannot finish, then set the flag to let it
 * end. Flags captured by reference belong to tasks that are waited for; a task that gets detached
 * shares ownership of its flag, because it may still poll after the test has returned. Deadlines
 * are points on the steady clock, so a change of the system time does not move them.
 */
#include <gtest/gtest.h>

#include "shell/background_jobs.h"
#include "shell/patch_status.h"
#include "shell/settings_writer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The defaults matter: a take() with nothing ready returns a Result with value 0 and an empty key.
struct Result {
   int         value = 0;
   std::string key;
};

// Gives up silently after 5 s so that a hung job cannot hang the test run. Callers therefore check
// done() or the taken value afterwards; a job still running would give value 0 there.
void waitDone(const BackgroundJob<Result> &job)
{
   const auto until = Clock::now() + 5s;
   while(!job.done() && Clock::now() < until) std::this_thread::sleep_for(1ms);
}

TEST(BackgroundJob, takeBeforeDoneGivesADefaultAndLeavesTheJobRunning)
{
   BackgroundJob<Result> job;
   std::atomic<bool> release{false};
   ASSERT_TRUE(job.start([&](const std::atomic<bool> &) {
      while(!release.load()) std::this_thread::sleep_for(1ms);
      return Result{42, "launcher.error.x"};
   }));
   // No race here: the job cannot finish before release is set below.
   EXPECT_FALSE(job.done());
   const Result early = job.take();
   EXPECT_EQ(early.value, 0);
   EXPECT_TRUE(job.held());

   release = true;
   waitDone(job);
   ASSERT_TRUE(job.done());
   // Taking a finished job's result also empties the slot, which is why held() turns false and a
   // new start is accepted.
   const Result late = job.take();
   EXPECT_EQ(late.value, 42);
   EXPECT_EQ(late.key, "launcher.error.x");
   EXPECT_FALSE(job.held());
   EXPECT_TRUE(job.start([](const std::atomic<bool> &) { return Result{1, ""}; })); // the slot is free again
   waitDone(job);
   EXPECT_EQ(job.take().value, 1);
}

TEST(BackgroundJob, anOccupiedSlotRefusesASecondJobAndRunsNothing)
{
   BackgroundJob<Result> job;
   ASSERT_TRUE(job.start([](const std::atomic<bool> &) { return Result{1, ""}; }));
   waitDone(job); // finished but not taken still occupies the slot
   std::atomic<bool> secondRan{false};
   EXPECT_FALSE(job.start([&](const std::atomic<bool> &) { secondRan = true; return Result{2, ""}; }));
   EXPECT_EQ(job.take().value, 1);
   // Gives a wrongly started thread time to show itself before the flag is read.
   std::this_thread::sleep_for(20ms);
   EXPECT_FALSE(secondRan.load());
}

TEST(BackgroundJob, givingUpCancelsAndTakesAJobThatListensOrDetachesOneThatDoesNot)
{
   BackgroundJob<Result> listening;
   listening.start([](const std::atomic<bool> &cancel) {
      while(!cancel.load()) std::this_thread::sleep_for(1ms);
      return Result{};
   });
   // Giving up raises the cancel flag the job polls, then waits. The job ends within the 2 s, so
   // the answer is true.
   EXPECT_TRUE(listening.giveUp(Clock::now() + 2s));
   EXPECT_FALSE(listening.held());

   // The stuck job outlives its slot; its record stays valid for it.
   auto release = std::make_shared<std::atomic<bool>>(false);
   BackgroundJob<Result> stuck;
   // Captured by value, so the thread owns a share of the flag. A reference would dangle once the
   // test returned with the detached thread still polling.
   stuck.start([release](const std::atomic<bool> &) {
      while(!release->load()) std::this_thread::sleep_for(1ms);
      return Result{};
   });
   const auto start = Clock::now();
   EXPECT_FALSE(stuck.giveUp(start + 100ms));
   // The bound shows that the call came back near its 100 ms deadline instead of joining a thread
   // that cannot end yet.
   EXPECT_LT(Clock::now() - start, 1s);
   EXPECT_FALSE(stuck.held());
   // Lets the detached thread end instead of polling for the rest of the test program.
   release->store(true);
}

TEST(StopThreadBefore, aThreadNeverStartedCountsAsStoppedAndABusyOneIsDetachedAtTheDeadline)
{
   std::atomic<bool> busy{true};
   std::thread never;
   // The flag says busy and the deadline is already reached, so the true answer can come only from
   // the thread never having been started.
   EXPECT_TRUE(stopThreadBefore(never, busy, Clock::now(), "patch worker"));

   std::atomic<bool> quick{true};
   // Clearing the flag is the thread's last act. The 30 ms sleep normally keeps it set when the
   // wait begins, so that the waiting itself is tested.
   std::thread worker([&] { std::this_thread::sleep_for(30ms); quick = false; });
   EXPECT_TRUE(stopThreadBefore(worker, quick, Clock::now() + 2s, "patch worker"));
   EXPECT_FALSE(worker.joinable());

   auto stuck = std::make_shared<std::atomic<bool>>(true);
   std::thread held([stuck] { while(stuck->load()) std::this_thread::sleep_for(1ms); });
   EXPECT_FALSE(stopThreadBefore(held, *stuck, Clock::now() + 50ms, "update pre-check"));
   // Destroying a std::thread that is still joinable ends the program, so the handle must have
   // been detached by now.
   EXPECT_FALSE(held.joinable());
   stuck->store(false);
}

TEST(SettingsWriter, tasksRunInOrderOnOneThreadAndTheCountersFollowThem)
{
   SettingsWriter writer;
   std::mutex mutex;
   std::vector<int> order;
   std::vector<std::thread::id> threads;
   std::atomic<bool> release{false};
   writer.queueSettingsWrite([&] {
      while(!release.load()) std::this_thread::sleep_for(1ms);
      const std::lock_guard lock(mutex);
      order.push_back(1);
      threads.push_back(std::this_thread::get_id());
   });
   writer.queueSettingsWrite([&] {
      const std::lock_guard lock(mutex);
      order.push_back(2);
      threads.push_back(std::this_thread::get_id());
   });
   // A task counts as queued even if the thread has already begun it. Nothing is finished yet: the
   // first task is blocked and the second waits behind it.
   EXPECT_EQ(writer.queued(), 2u);
   EXPECT_EQ(writer.finished(), 0u);
   release = true;
   EXPECT_TRUE(writer.waitIdleUntil(Clock::now() + 5s));
   EXPECT_EQ(writer.finished(), 2u);
   // Read without the mutex, which is sound only because both tasks have finished by now.
   EXPECT_EQ(order, (std::vector<int>{1, 2}));
   ASSERT_EQ(threads.size(), 2u);
   EXPECT_EQ(threads[0], threads[1]);
   EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(SettingsWriter, waitingOnAnIdleWriterReturnsAtOnceAndLaterTasksAreDropped)
{
   SettingsWriter writer;
   const auto start = Clock::now();
   // Waiting also closes the writer: a task queued afterwards is dropped and not counted, so
   // queued() stays 0 below.
   EXPECT_TRUE(writer.waitIdleUntil(start + 5s));
   EXPECT_LT(Clock::now() - start, 100ms);
   bool ran = false;
   writer.queueSettingsWrite([&] { ran = true; });
   EXPECT_EQ(writer.queued(), 0u);
   EXPECT_TRUE(writer.waitIdleUntil(Clock::now() + 1s));
   EXPECT_FALSE(ran);
}

TEST(SettingsWriter, aWriteHeldUpPastTheDeadlineIsAbandoned)
{
   // Never destroyed, as the process-wide writer: its detached thread still runs the task.
   static SettingsWriter *const writer = new SettingsWriter;
   auto release = std::make_shared<std::atomic<bool>>(false);
   writer->queueSettingsWrite([release] { while(!release->load()) std::this_thread::sleep_for(1ms); });
   const auto start = Clock::now();
   EXPECT_FALSE(writer->waitIdleUntil(start + 100ms));
   // The lower bound catches a wait that gives up early while the task is still running.
   EXPECT_GE(Clock::now() - start, 100ms);
   EXPECT_EQ(writer->finished(), 0u);
   release->store(true);
}

TEST(PatchStatus, aCopyCarriesItsTiersAndVoicesWhole)
{
   PatchStatus worker;
   worker.phase = "downloading";
   // The rows are filled by position, with differing numbers so that a mixed-up field would show.
   // The fifth number of a tier is freedPakBytes (-1 for "low"), the fifth of a voice is keptBytes
   // (14 for "de"), and the second flag is interfaceVoice.
   worker.tiers = {{"full", 1, 2, 3, 4, 5}, {"low", 6, 7, 8, 9, -1}};
   worker.voices = {{"de", 10, 11, 12, 13, 14, true, false}, {"en", 15, 16, 17, 18, 19, false, true}};
   worker.freeBytes = 123;
   PatchStatus shown;
   // A fresh status starts at -1, so the 123 seen at the end can only have come with the copy.
   EXPECT_EQ(shown.freeBytes, -1);
   EXPECT_EQ(shown.single.freedPakBytes, -1);
   shown = worker;
   ASSERT_EQ(shown.tiers.size(), 2u);
   EXPECT_EQ(shown.tiers[1].tier, "low");
   EXPECT_EQ(shown.tiers[1].freedPakBytes, -1);
   ASSERT_EQ(shown.voices.size(), 2u);
   EXPECT_EQ(shown.voices[0].keptBytes, 14);
   EXPECT_TRUE(shown.voices[1].interfaceVoice);
   EXPECT_EQ(shown.phase, "downloading");
   EXPECT_EQ(shown.freeBytes, 123);
}

} // namespace
