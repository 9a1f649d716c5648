#pragma once
// For tests: the friction and restitution Bullet's combine callbacks give two attached shapes
// (what a contact between them would use). False for a shape attached to no actor.
#include "PxShape.h"

namespace physx {

bool PxCombinedMaterialForTest(const PxShape &a, const PxShape &b, PxReal &friction, PxReal &restitution);

} // namespace physx
