#include "patcher/stick_response.h"

#include <cmath>

namespace {
constexpr float DeadZoneFloor   = 0.0f;
constexpr float DeadZoneCeiling = 0.5f;
constexpr float FullResponse    = 1.0f;    // cap of the normalised deflection, before squaring
constexpr float PointerSpeed    = 900.0f;  // pixels per second at full response and speed factor 1
constexpr float TimeStepCap     = 0.05f;   // seconds; a long frame moves no further than this

float clampTo(const float v, const float lo, const float hi) {
   if (v > hi) return hi;
   if (v < lo) return lo;
   return v;
}
}

float stickResponse(const float value, const float deadZone) {
   const float dz = clampTo(deadZone, DeadZoneFloor, DeadZoneCeiling);
   if (!std::isfinite(value)) return 0.0f;
   const float a = std::fabs(value);
   if (a <= dz) return 0.0f;  // the dead zone's edge counts as centred
   float t = (a - dz) / (1.0f - dz);
   if (!(t < FullResponse)) t = FullResponse;
   const float r = t * t;
   return value < 0.0f ? -r : r;
}

float stepPointerAxis(const float position, const float value, const float timeStep, const float extent,
                      const float speedFactor, const float deadZone) {
   const float upper = extent - 1.0f > 0.0f ? extent - 1.0f : 0.0f;
   const float r = stickResponse(value, deadZone);
   const float dt = clampTo(timeStep, 0.0f, TimeStepCap);
   // Each product is rounded to float32 in this order, so results match bit for bit across callers.
   const float speed = r * PointerSpeed;
   const float scaled = speed * speedFactor;
   const float delta = scaled * dt;
   const float moved = position + delta;
   if (moved > upper) return upper;
   if (moved < 0.0f) return 0.0f;
   return moved;
}
