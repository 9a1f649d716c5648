#pragma once
// An axis-aligned box given by its two corners.
#include "foundation/PxVec3.h"

namespace physx {

class PxBounds3 {
public:
   PxBounds3() = default;
   PxBounds3(const PxVec3 &lo, const PxVec3 &hi) : minimum(lo), maximum(hi) {}

   PxVec3 minimum, maximum;
};

} // namespace physx
