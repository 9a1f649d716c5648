#pragma once
// Raycast cars: a rigid body with four ray-cast wheels, pushed by impulses for suspension, drive,
// braking and tyre grip once per simulation step. Physics.vehicles lists them.
#include "Physics/Actor.h"

namespace TG {

struct VehicleWheel {
   Flt radius      = 0;
   Flt compression = 0;                    // 0 = not touching, up to 1
   Flt angle       = 0;                    // radians of rotation
   Flt angularVel  = 0;                    // radians per second
   Vec pos{0, 0, 0};                       // the centre, in the body's frame
   Vec contactPos{0, 0, 0};
   Vec contactNormal{0, 0, 0};             // kept after the wheel leaves the ground
};

struct Vehicle {
   Byte         driveMode     = 0;         // 0 all four, 1 front (0 and 1), 2 rear (2 and 3); others all four
   Flt          accel         = 0;         // throttle, negative = reverse
   Flt          brake         = 0;
   Flt          steer         = 0;
   Flt          accelForward  = 0;         // drive strength while accel > 0
   Flt          accelBackward = 0;         // while accel < 0
   Flt          brakeStrength = 0;
   Flt          brakeRatio    = 0;         // each front wheel's share of braking; each rear one gets 1 - it
   Flt          maxSteer      = 0;         // radians at steer 1
   Flt          grip          = 0;         // largest lateral velocity change per second
   Flt          sideDamping   = 0;         // 1 - the fraction of lateral speed kept per second
   Flt          spring        = 0;         // suspension stiffness per unit mass
   Flt          springDamping = 0;         // per unit mass
   Flt          travel        = 0;         // suspension travel as a fraction of the wheel radius
   Flt          unused        = 0;
   Flt          spacing       = 0;         // half the distance between the wheels' grip points
   VehicleWheel wheels[4];                 // 0 and 1 front (+z), 2 and 3 rear; 0 and 2 towards -x
   Actor        actor;                     // the body
};

void VehicleStep(Vehicle &vehicle);        // one simulation step of the car, with Physics.dt; write lock held

} // namespace TG
