/*
 * Checks the clock against a counter that the tests move by hand, so the expected times do not
 * depend on the machine. The fixture installs the counter before it starts its clock, and frame()
 * advances the counter first and then calls update(), whose results the tests compare. The
 * counter, vertical sync, fixed step and time offset live outside the clock object, so TearDown
 * puts them back for later tests.
 */
#include <gtest/gtest.h>

#include "Graphics/Display/Display.h"
#include "Misc/Time.h"

#include <initializer_list>

using namespace TG;

namespace {

Long FakeNow = 0;  // nanoseconds
Long FakeCounter() { return FakeNow; }

// A clock that moves only when the test says, and settings put back afterwards.
struct TimeFixture : testing::Test {
   TimeCounter previous = nullptr;
   // Read when the fixture is constructed, so it holds the value from before a test body changes
   // D.vSync.
   Bool        vSync    = D.vSync;
   TimeClass   time;

   void SetUp() override
   {
      FakeNow = 1000000000;
      previous = SetTimeCounter(FakeCounter);
      time.start();
   }
   void TearDown() override
   {
      SetTimeCounter(previous);
      SetFixedTimeStep(0);
      SetTimeOffset(0);
      D.vSync = vSync;
   }
   void frame(Dbl seconds)
   {
      // Adding 0.5 rounds to the nearest tick; plain truncation could lose a nanosecond when the
      // product lands just below a whole number.
      FakeNow += Long(seconds * 1e9 + 0.5);
      time.update();
   }
};

} // namespace

TEST_F(TimeFixture, curTimeIsTheElapsedCounterPlusOffset)
{
   EXPECT_EQ(time.highResolution, 1);
   EXPECT_DOUBLE_EQ(time.secondsPerTick, 1e-9);
   EXPECT_EQ(time.curTime(), 0);
   FakeNow += 2500000000;
   EXPECT_DOUBLE_EQ(time.curTime(), 2.5);
   SetTimeOffset(10);
   EXPECT_DOUBLE_EQ(time.curTime(), 12.5);
}

TEST_F(TimeFixture, firstUpdateIsASpikeWithVerticalSyncOff)
{
   D.vSync = false;
   frame(0.016);
   EXPECT_EQ(time.delta, 0);
   EXPECT_NEAR(time.rawDelta, 0.016, 1e-12);
   EXPECT_EQ(time.frame, 1);
   frame(0.016);                              // not above 3 x the last: smoothed
   EXPECT_GT(time.delta, 0);
   EXPECT_NEAR(time.appTime, time.delta, 1e-12);
}

TEST_F(TimeFixture, verticalSyncSpikeNeedsAJumpBeyondTheSpread)
{
   D.vSync = true;
   const struct { Dbl history[3]; Dbl next; Bool spike; } cases[] = {
      {{0.016, 0.016, 0.016}, 0.0496, true},     // equal deltas: above 3 x is a spike
      {{0.016, 0.016, 0.016}, 0.0464, false},
      {{0.010, 0.020, 0.030}, 0.1,    false},    // spread 0.04: a spike needs above 0.2
      {{0.010, 0.020, 0.030}, 0.21,   true},
   };
   for(const auto &c : cases)
   {
      TimeClass t;
      t.start();
      for(const Dbl d : c.history) { FakeNow += Long(d * 1e9); t.update(); }
      // A spike leaves delta as it was, so an unchanged value after the next update marks one.
      // With equal deltas of 0.016 the limit is 0.048: 0.0496 is a spike and 0.0464 is not.
      const Dbl before = t.delta;
      FakeNow += Long(c.next * 1e9);
      t.update();
      EXPECT_EQ(t.delta == before, c.spike) << "next " << c.next;
      EXPECT_NEAR(t.rawDelta, c.next, 1e-9);
   }
}

TEST_F(TimeFixture, skipKeepsTheDeltaForOneFrame)
{
   D.vSync = false;
   for(Int i = 0; i < 6; i++) frame(0.02);
   const Dbl steady = time.delta;
   EXPECT_NEAR(steady, 0.02, 1e-9);
   time.skip = 1;
   frame(0.5);
   EXPECT_EQ(time.delta, steady);
   EXPECT_EQ(time.skip, 0);
   EXPECT_NEAR(time.rawDelta, 0.5, 1e-9);
   frame(0.04);                               // measured again (not above 3 x 0.5)
   EXPECT_NE(time.delta, steady);
}

TEST_F(TimeFixture, framesSumIntoTheTimesAndFps)
{
   D.vSync = false;
   time.speed = 2;
   for(Int i = 0; i < 60; i++) frame(0.02);
   EXPECT_NEAR(time.appTime, time.stateTime, 1e-12);
   EXPECT_NEAR(time.gameTime, 2 * time.appTime, 1e-12);
   EXPECT_NEAR(time.scaledDelta, 2 * time.delta, 1e-12);
   EXPECT_NEAR(time.fps, 50, 1);
   EXPECT_EQ(time.frame, 60);
}

TEST_F(TimeFixture, fixedStepAdvancesExactlyAndCurTimeStaysWithinTheStep)
{
   SetFixedTimeStep(0.1);
   time.skip = 1;
   for(Int i = 1; i <= 5; i++)
   {
      // The counter moves 3 ms here, yet the clock must advance by the whole step of 0.1.
      frame(0.003);
      EXPECT_NEAR(time.lastTime, 0.1 * i, 1e-12);
      EXPECT_EQ(time.delta, 0.1);
      EXPECT_EQ(time.skip, 0);
   }
   EXPECT_NEAR(time.curTime(), 0.5, 1e-12);
   // Until the next update curTime() may run at most 0.09 past the last one. With the counter more
   // than 5 s ahead it therefore stops at 0.5 + 0.09 = 0.59.
   for(const Long ahead : {Long(30000000), Long(5000000000)})
   {
      FakeNow += ahead;
      const Dbl t = time.curTime();
      EXPECT_GE(t, 0.5);
      EXPECT_LE(t, 0.5 + 0.09 + 1e-12);
   }
   EXPECT_NEAR(time.curTime(), 0.59, 1e-12);
}
