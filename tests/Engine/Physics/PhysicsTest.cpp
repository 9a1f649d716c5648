// The physics object's step, its collection and shut-down, and the glue the library calls.
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "Memory/Mem.h"
#include "Misc/Time.h"

#include "PhysxFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace TG {
namespace {

using Fixture::Calls;
using testing::ElementsAre;

// A clock that moves 1 ms every time it is read: every timed section lasts a known, non-zero time.
std::atomic<Long> FakeNow{0};
// fetch_add returns the value before the addition, so the amount is added once more to return the
// new reading: the first call gives 1000000, not 0.
Long FakeCounter() { return FakeNow.fetch_add(1000000) + 1000000; }

// Runs Physics against a fake scene and a fake clock. The clock is restored by TearDown, the
// physics objects by the destructor of state, which runs later.
class PhysicsStep : public ::testing::Test {
protected:
   void SetUp() override
   {
      previousCounter = SetTimeCounter(FakeCounter);
      savedClock = {Time.highResolution, Time.startCount, Time.secondsPerTick};
      Time.highResolution = 1;               // nanosecond ticks from 0
      Time.startCount = 0;
      Time.secondsPerTick = 1e-9;
      // Differs from frameTimePrev on purpose: dt reads 0.25 inside the step callback and 0.5
      // after an update, so a test can tell which of the two was assigned. Both are exact in
      // binary, which lets the tests compare with EXPECT_EQ.
      Physics.stepTime = 0.25f;
      Physics.frameTimePrev = 0.5f;
      Physics.stepCallback = [] { Seen.push_back("callback dt " + std::to_string(Physics.dt)); };
   }
   void TearDown() override
   {
      SetTimeCounter(previousCounter);
      Time.highResolution = savedClock.highResolution;
      Time.startCount = savedClock.startCount;
      Time.secondsPerTick = savedClock.secondsPerTick;
      Seen.clear();
   }
   // Static because the step callback captures nothing and so cannot reach a member of the
   // fixture. It therefore survives from test to test and is cleared in TearDown.
   static inline Calls Seen;                 // the scene's calls and the step callback's, in order
   // Declared before the scene, so it is destroyed after it; its destructor only overwrites the
   // handle and does not call through it.
   Fixture::PhysicsState state;
   Fixture::FakeScene scene{Seen};
   TimeCounter previousCounter = nullptr;
   struct { Byte highResolution; Long startCount; Dbl secondsPerTick; } savedClock{};
};

// Checks both guards apart: a scene with no pending steps, then pending steps with no scene. In
// the second case the count must stay 3, so the steps are not lost.
TEST_F(PhysicsStep, withoutPendingStepsOrSceneNothingIsTouched)
{
   Physx.scene = &scene;
   for(Int i = 0; i < 3; i++) Physics.update();
   Physx.scene = nullptr;
   Physics.pendingSteps = 3;
   for(Int i = 0; i < 3; i++) Physics.update();
   EXPECT_TRUE(Seen.empty());
   EXPECT_EQ(scene.nonBlockingChecks, 0);
   EXPECT_EQ(Physics.pendingSteps, 3);
   EXPECT_EQ(Physics.simTime, 0);
}

TEST_F(PhysicsStep, eachUpdateConsumesOneFinishedStep)
{
   Physx.scene = &scene;
   Physics.pendingSteps = 3;
   Flt simTime = 0;
   // One update fetches the running step, calls back, then starts the next, so the callback runs
   // while no step is in progress. The count goes 3, 2, 1, 0, and a fourth update does nothing.
   for(Int left = 2; left >= 0; left--)
   {
      SCOPED_TRACE(left);
      Seen.clear();
      Physics.update();
      EXPECT_THAT(Seen, ElementsAre("fetch", "callback dt 0.250000", "simulate 0.250000"));
      EXPECT_EQ(Physics.pendingSteps, left);
      EXPECT_EQ(Physics.dt, 0.5f);
      // Grows only because the fake clock advances between the readings that time the step.
      EXPECT_GT(Physics.simTime, simTime);
      simTime = Physics.simTime;
   }
   Seen.clear();
   Physics.update();
   EXPECT_TRUE(Seen.empty());
   EXPECT_EQ(Physics.simTime, simTime);
   EXPECT_TRUE(scene.plainSimulate);
   EXPECT_EQ(scene.nonBlockingChecks, 3);
}

// The update polls without blocking and returns at once when the step is unfinished: no fetch, no
// callback, and the pending count is kept for a later update.
TEST_F(PhysicsStep, aStepStillRunningIsLeftAlone)
{
   Physx.scene = &scene;
   scene.finished = false;
   Physics.pendingSteps = 2;
   Physics.update();
   EXPECT_TRUE(Seen.empty());
   EXPECT_EQ(Physics.pendingSteps, 2);
   EXPECT_EQ(scene.nonBlockingChecks, 1);
}

// Two pending steps give two full rounds; the step started by the last round is then fetched with
// its callback but followed by no new simulate. That makes three fetches and two simulates.
TEST_F(PhysicsStep, stopSimulationRunsThePendingStepsAndShiftsTheHistory)
{
   Physx.scene = &scene;
   Physics.simulating = 1;
   Physics.simulatedNow = 1;
   Physics.simulatedPrev = 0;
   Physics.simulatedPrev2 = 1;
   Physics.pendingSteps = 2;
   Physics.completedSteps = 4;
   Physics.frameTime = 0.125f;
   Physics.frameTimeNext = 0.0625f;
   Physics.stopSimulation();
   EXPECT_THAT(Seen, ElementsAre("fetch", "callback dt 0.250000", "simulate 0.250000",
                                 "fetch", "callback dt 0.250000", "simulate 0.250000",
                                 "fetch", "callback dt 0.250000"));
   EXPECT_EQ(Physics.pendingSteps, 0);
   // Goes up by one for the whole call, from 4 to 5, although three steps were fetched.
   EXPECT_EQ(Physics.completedSteps, 5);
   EXPECT_EQ(Physics.simulating, 0);
   // The flags move back one place: simulatedNow (1) goes to simulatedPrev, whose 0 goes to
   // simulatedPrev2, and the oldest 1 drops out. Frame times shift likewise: 0.125 becomes the
   // previous one and 0.0625 the current one and dt.
   EXPECT_EQ(Physics.simulatedPrev, 1);
   EXPECT_EQ(Physics.simulatedPrev2, 0);
   EXPECT_EQ(Physics.frameTimePrev, 0.125f);
   EXPECT_EQ(Physics.frameTime, 0.0625f);
   EXPECT_EQ(Physics.dt, 0.0625f);
   EXPECT_GT(Physics.simTime, 0);
   EXPECT_EQ(Physics.simTimePrev, Physics.simTime);
}

// simulating is left at 0, which alone must stop the call: pending steps, simulatedNow and frame
// times are all set up to show any work or shift done by mistake.
TEST_F(PhysicsStep, stopSimulationWithoutAStartedStepDoesNothing)
{
   Physx.scene = &scene;
   Physics.simulatedNow = 1;
   Physics.pendingSteps = 2;
   Physics.frameTime = 0.125f;
   Physics.stopSimulation();
   EXPECT_TRUE(Seen.empty());
   EXPECT_EQ(Physics.pendingSteps, 2);
   EXPECT_EQ(Physics.frameTimePrev, 0.5f);
   EXPECT_EQ(Physics.simulatedPrev, 0);
   EXPECT_EQ(Physics.completedSteps, 0);
}

// simulating is set but simulatedNow is 0, so the pending step is neither fetched nor used up. The
// frame still counts in the history: simulatedPrev turns 0 and its old 1 moves to simulatedPrev2.
TEST_F(PhysicsStep, aFrameWithoutItsOwnStepOnlyShiftsTheHistory)
{
   Physx.scene = &scene;
   Physics.simulating = 1;
   Physics.pendingSteps = 1;
   Physics.simulatedPrev = 1;
   Physics.frameTime = 0.125f;
   Physics.stopSimulation();
   EXPECT_TRUE(Seen.empty());
   EXPECT_EQ(Physics.pendingSteps, 1);
   EXPECT_EQ(Physics.completedSteps, 0);
   EXPECT_EQ(Physics.simulatedPrev, 0);
   EXPECT_EQ(Physics.simulatedPrev2, 1);
   EXPECT_EQ(Physics.frameTimePrev, 0.125f);
   EXPECT_EQ(Physics.simulating, 0);
}

// ---------------------------------------------------------------------------------------------

struct RecordingTask : physx::PxBaseTask {
   explicit RecordingTask(Calls &calls, const char *name) : calls(calls), name(name) {}
   void run() override
   {
      // Compares the running thread with the one that constructed the task, so a task must be
      // built on the thread that submits it for "caller" to mean the submitter.
      calls.push_back(std::string(name) + (std::this_thread::get_id() == caller ? " ran on the caller" : " ran elsewhere"));
      if(onRun) onRun();
   }
   const char *getName()const override { return name; }
   void release() override { calls.push_back(std::string(name) + " released"); }

   Calls &calls;
   const char *name;
   std::thread::id caller = std::this_thread::get_id();
   // A plain function pointer takes only captureless lambdas, which is why the events used by the
   // shut-down test are static.
   void (*onRun)() = nullptr;
};

// All handles share one call list, so the expected sequence fixes the order between different
// objects and not just that each was released.
TEST(PhysxDel, releasesTheHandlesInOrderAndEmptiesThem)
{
   const Fixture::PhysicsState state;
   Calls calls;
   Fixture::FakeScene scene(calls);
   Fixture::FakeExtension extension(calls);
   Fixture::FakeCooking cooking(calls);
   Fixture::FakePhysics physics(calls);
   Fixture::FakeFoundation foundation(calls);
   Physx.scene = &scene;
   Physx.extension = &extension;
   Physx.cooking = &cooking;
   Physx.physics = &physics;
   Physx.foundation = &foundation;

   // A worker busy with one task leaves the next queued: stopping the pool runs it here.
   static SyncEvent started(true), release(true); // auto-reset: the test may run again
   ThreadPool &pool = Physx.dispatcher.pool;
   pool.create(1);
   pool.queue(nullptr, [](Ptr, Ptr, Int) { started.signal(); release.wait(); });
   // Waits until the only worker has really taken the blocking job; without this the worker could
   // be free to pick up the task itself.
   started.wait();
   RecordingTask task(calls, "task");
   // The task itself frees the worker. Shut-down must therefore run the queued task before it
   // waits for the worker to end, or the two would wait for each other forever.
   task.onRun = [] { release.signal(); };
   Physx.dispatcher.submitTask(task);
   Physx.del();

   // The task sits between scene and extension: the pool is emptied once the scene is released and
   // while the physics and foundation objects still exist.
   EXPECT_THAT(calls, ElementsAre("scene", "task ran on the caller", "task released", "extension", "cooking", "physics", "foundation"));
   EXPECT_EQ(Physx.scene, nullptr);
   EXPECT_EQ(Physx.extension, nullptr);
   EXPECT_EQ(Physx.cooking, nullptr);
   EXPECT_EQ(Physx.physics, nullptr);
   EXPECT_EQ(Physx.foundation, nullptr);
   EXPECT_EQ(Physx.ignoreMapSize, 0);
   EXPECT_EQ(Physx.ignoreMap, nullptr);
   EXPECT_EQ(pool.threads(), 0);
}

TEST(PhysxDel, withoutHandlesReleasesNothing)
{
   const Fixture::PhysicsState state;
   Physx.del();
   EXPECT_EQ(Physx.scene, nullptr);
   EXPECT_EQ(Physx.physics, nullptr);
   EXPECT_EQ(Physx.ignoreMapSize, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(PhysxGlue, allocationsAreAlignedAndCounted)
{
   PhysxClass::AllocatorCallback &allocator = Physx.allocator;
   // Size 0 is included because it too must return a real, aligned block that is counted and can
   // be freed.
   for(const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(24), std::size_t(4096)})
   {
      SCOPED_TRACE(size);
      // Counts are compared with a baseline, since other code may already hold allocations. Each
      // block must cost exactly one engine allocation.
      const Int live = allocator.live, engine = LiveAllocationsNow();
      void *const block = allocator.allocate(size, "PxActor", "Actor.cpp", 12);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
      EXPECT_EQ(allocator.live, live + 1);
      EXPECT_EQ(LiveAllocationsNow(), engine + 1);
      allocator.deallocate(block);
      EXPECT_EQ(allocator.live, live);
      EXPECT_EQ(LiveAllocationsNow(), engine);
   }
   const Int live = allocator.live, engine = LiveAllocationsNow();
   allocator.deallocate(nullptr);
   EXPECT_EQ(allocator.live, live);
   EXPECT_EQ(LiveAllocationsNow(), engine);
}

// Has no expectation: returning from each call is the result, since an abort would end the test
// program.
TEST(PhysxGlue, errorsOtherThanAbortAreDropped)
{
   for(const auto code : {physx::PxErrorCode::eDEBUG_WARNING, physx::PxErrorCode::eINVALID_OPERATION,
                          physx::PxErrorCode::eOUT_OF_MEMORY, physx::PxErrorCode::eINTERNAL_ERROR})
      Physx.error.reportError(code, "not fatal", "Scene.cpp", 1);
}

TEST(PhysxGlueDeathTest, anAbortEndsTheProgramWithTheCodeAndMessage)
{
   // The statement runs in a child process, so neither the environment change nor the abort
   // reaches the other tests. The pattern is a regular expression, hence the escaped parentheses;
   // 64 is the numeric value of eABORT.
   EXPECT_DEATH({
      setenv("TG_NO_MSG_BOX", "1", 1);
      Physx.error.reportError(physx::PxErrorCode::eABORT, "scene state corrupt", "Scene.cpp", 7);
   }, "Physx\\(64\\): scene state corrupt");
}

// With no worker threads submitTask runs the task inline, so both entries are present as soon as
// it returns. With a worker, as in the shut-down test, the task is queued instead.
TEST(PhysxGlue, aSubmittedTaskRunsAtOnceOnTheCallerThenIsReleased)
{
   Calls calls;
   RecordingTask task(calls, "task");
   Physx.dispatcher.submitTask(task);
   EXPECT_THAT(calls, ElementsAre("task ran on the caller", "task released"));
   EXPECT_EQ(Physx.dispatcher.getWorkerCount(), 0u);
}

// ---------------------------------------------------------------------------------------------

TEST(PhysicsShutDown, withoutTheSdkTouchesNoHandleAndResetsTheBuiltInMaterials)
{
   const Fixture::PhysicsState state;
   Physics.del();
   for(const PhysMtrl &m : Physics.materials)
   {
      EXPECT_EQ(m.pxMaterial, nullptr);
      EXPECT_EQ(m.bounciness, 0);
      EXPECT_EQ(m.frictionStatic, 0);
      EXPECT_EQ(m.density, 1);
      EXPECT_EQ(m.dampingLinear, 0.05f);
   }
   // defaultMaterial is another name for the first built-in material, not a copy, so resetting the
   // array resets it too.
   EXPECT_EQ(&Physics.defaultMaterial, &Physics.materials[0]);
   EXPECT_EQ(Physics.vehicles.elms(), 0);
}

} // namespace
} // namespace TG
