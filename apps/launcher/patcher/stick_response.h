#pragma once
// Controller stick to pointer motion: pure float32 functions, safe on any thread.

float stickResponse(float value, float deadZone);  // -1..1 with the value's sign; 0 inside the dead zone or for NaN/inf
float stepPointerAxis(float position, float value, float timeStep, float extent, float speedFactor,
                      float deadZone);             // next coordinate along one axis, kept within 0..extent-1
