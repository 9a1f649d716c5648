#pragma once
// For benchmarks and tests: the Bullet world a scene runs on, to measure the library's ray casts against
// Bullet's own on the same objects.
#include "PxScene.h"

class btCollisionWorld;

namespace physx {

btCollisionWorld *PxBulletWorldForBench(PxScene &scene);

} // namespace physx
