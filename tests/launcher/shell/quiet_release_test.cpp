// When the launcher hands its free heap pages back: a quiet second after the last drawn frame, once per burst.
#include "shell/quiet_release.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using Clock = QuietRelease::Clock;

TEST(QuietRelease, onceAQuietSecondAfterTheLastDrawnFrameAndAgainOnlyAfterTheNextDraw)
{
   QuietRelease release;
   const Clock::time_point t0{};
   EXPECT_FALSE(release.kept(t0 + milliseconds(5000))) << "nothing drawn yet: nothing to hand back";
   EXPECT_LT(release.secondsUntilDue(t0), 0) << "a resting window may sleep on";
   release.drawn(t0);
   release.drawn(t0 + milliseconds(600));            // the burst goes on: the second counts from its last frame
   EXPECT_DOUBLE_EQ(release.secondsUntilDue(t0 + milliseconds(1100)), 0.5) << "the rest ends when the release is due";
   EXPECT_FALSE(release.kept(t0 + milliseconds(1500)));
   EXPECT_DOUBLE_EQ(release.secondsUntilDue(t0 + milliseconds(3000)), 0) << "overdue: no rest";
   EXPECT_TRUE(release.kept(t0 + milliseconds(1600)));
   EXPECT_FALSE(release.kept(t0 + milliseconds(9000))) << "one release per burst";
   EXPECT_LT(release.secondsUntilDue(t0 + milliseconds(9000)), 0);
   release.drawn(t0 + milliseconds(9000));
   EXPECT_FALSE(release.kept(t0 + milliseconds(9999)));
   EXPECT_TRUE(release.kept(t0 + milliseconds(10000)));
}

} // namespace
