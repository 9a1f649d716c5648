/*
 * Pins the numbers behind moving a pointer with a stick. stickResponse turns a raw axis value into
 * a signed factor from -1 to 1, and stepPointerAxis uses that factor to move a position along one
 * axis for one time step. Both are run over tables of inputs, with a tolerance of zero where the
 * result has to be exact.
 */
#include "patcher/stick_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct ResponseCase { float value, deadZone, expected, tolerance; };

TEST(StickResponse, curveDeadZoneAndCap) {
   // Past the dead zone the rest of the range is stretched to 0..1 and squared, and the sign is
   // kept: for 0.5 and 0.18, (0.32 / 0.82)^2 = 0.1523. A negative dead zone acts as 0, and one of
   // 0.6 as 0.5, so 0.75 gives (0.25 / 0.5)^2 = 0.25. Values beyond 1 are capped, but infinities
   // and NaN count as rest.
   const ResponseCase cases[] = {
      {0.0f, 0.18f, 0.0f, 0.0f},        {0.1f, 0.18f, 0.0f, 0.0f},
      {0.18f, 0.18f, 0.0f, 0.0f},       {-0.18f, 0.18f, 0.0f, 0.0f},
      {0.2f, 0.18f, 0.000595f, 2e-6f},  {0.5f, 0.18f, 0.1523f, 1e-4f},
      {-0.5f, 0.18f, -0.1523f, 1e-4f},  {0.75f, 0.18f, 0.4832f, 1e-4f},
      {0.9f, 0.18f, 0.7710f, 1e-4f},    {1.0f, 0.18f, 1.0f, 0.0f},
      {-1.0f, 0.18f, -1.0f, 0.0f},      {1.5f, 0.18f, 1.0f, 0.0f},
      {-2.0f, 0.18f, -1.0f, 0.0f},      {Inf, 0.18f, 0.0f, 0.0f},
      {-Inf, 0.18f, 0.0f, 0.0f},        {NaN, 0.18f, 0.0f, 0.0f},
      {0.5f, 0.0f, 0.25f, 0.0f},        {-0.5f, 0.0f, -0.25f, 0.0f},
      {0.5f, -0.2f, 0.25f, 0.0f},       {0.5f, 0.6f, 0.0f, 0.0f},
      {0.75f, 0.6f, 0.25f, 0.0f},       {0.5f, 0.25f, 1.0f / 9.0f, 1e-7f},
      {0.75f, 0.25f, 4.0f / 9.0f, 1e-7f},
   };
   for (const ResponseCase &c : cases) {
      const float r = stickResponse(c.value, c.deadZone);
      EXPECT_FALSE(std::isnan(r)) << c.value;
      EXPECT_NEAR(r, c.expected, c.tolerance) << "value " << c.value << " dead zone " << c.deadZone;
   }
}

struct StepCase { float position, value, timeStep, extent, speedFactor, expected, tolerance; };

TEST(StickResponse, pointerStepMovesCapsAndClamps) {
   // Full deflection moves 900 units a second: 100 + 900 * 0.016 = 114.4. The factor scales the
   // speed, so 3 gives 640 + 45 * 3 = 775. A negative time step moves nothing, and an extent of 1
   // or less leaves 0 as the only position.
   const StepCase cases[] = {
      {100.0f, 1.0f, 0.016f, 1280.0f, 1.0f, 114.4f, 1e-3f},
      {100.0f, 1.0f, 0.1f, 1280.0f, 1.0f, 145.0f, 1e-4f},     // time step capped at 0.05 s
      {100.0f, 1.0f, -0.02f, 1280.0f, 1.0f, 100.0f, 0.0f},
      {10.0f, -1.0f, 0.05f, 1280.0f, 1.0f, 0.0f, 0.0f},
      {1279.5f, 1.0f, 0.05f, 1280.0f, 1.0f, 1279.0f, 0.0f},   // upper bound is extent - 1
      {2000.0f, 0.0f, 0.016f, 1280.0f, 1.0f, 1279.0f, 0.0f},  // bounds apply at rest
      {-5.0f, 0.0f, 0.016f, 1280.0f, 1.0f, 0.0f, 0.0f},
      {640.0f, 1.0f, 0.05f, 1.0f, 1.0f, 0.0f, 0.0f},
      {640.0f, 1.0f, 0.05f, 0.0f, 1.0f, 0.0f, 0.0f},
      {640.0f, 1.0f, 0.05f, 0.5f, 1.0f, 0.0f, 0.0f},
      {640.0f, 1.0f, 0.05f, 1280.0f, 3.0f, 775.0f, 1e-4f},
      {640.0f, 1.0f, 0.05f, 1280.0f, 0.25f, 651.25f, 1e-4f},
      {640.0f, 0.5f, 0.02f, 1280.0f, 1.0f, 642.74f, 1e-2f},
      {640.0f, NaN, 0.02f, 1280.0f, 1.0f, 640.0f, 0.0f},
   };
   for (const StepCase &c : cases)
      EXPECT_NEAR(stepPointerAxis(c.position, c.value, c.timeStep, c.extent, c.speedFactor, 0.18f), c.expected,
                  c.tolerance)
         << "from " << c.position << " value " << c.value << " step " << c.timeStep << " extent " << c.extent
         << " factor " << c.speedFactor;
}

// Each product is stored in a float, so it is rounded before the next step. Working in double or
// grouping the factors differently could change the last bit, which the exact comparison would
// catch.
TEST(StickResponse, stepIsComputedInFloat32InTheGivenOrder) {
   const float r = stickResponse(0.5f, 0.18f);
   const float speed = r * 900.0f;
   const float scaled = speed * 1.0f;
   const float expected = 640.0f + scaled * 0.02f;
   EXPECT_EQ(stepPointerAxis(640.0f, 0.5f, 0.02f, 1280.0f, 1.0f, 0.18f), expected);
}
}
