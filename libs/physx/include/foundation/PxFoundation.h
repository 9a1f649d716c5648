#pragma once
// The first SDK object: it holds the allocator and error callbacks every later object uses, and
// goes last. One foundation exists at a time.
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxAllocatorCallback;
class PxErrorCallback;

constexpr PxU32 PX_PHYSICS_VERSION = (4u << 24) + (1u << 16) + (1u << 8); // 4.1.1

class PxFoundation {
public:
   virtual void release() = 0;
protected:
   virtual ~PxFoundation() {}
};

} // namespace physx

// Null for another version or while a foundation exists (that is reported to the callback).
// The library, its Bullet back end included, allocates through the callback from here on.
physx::PxFoundation *PxCreateFoundation(physx::PxU32 version, physx::PxAllocatorCallback &allocator, physx::PxErrorCallback &errorCallback);
