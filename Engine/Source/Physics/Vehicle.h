#pragma once
// The raycast cars the physics step moves. Physics.vehicles lists them.
namespace TG {

struct Vehicle;

void VehicleStep(Vehicle &vehicle);        // one simulation step of the car, with Physics.dt; write lock held

} // namespace TG
