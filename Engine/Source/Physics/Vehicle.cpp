#include "Physics/Vehicle.h"

namespace TG {

// No vehicle exists yet: the list the step walks stays empty.
void VehicleStep(Vehicle &) {}

} // namespace TG
