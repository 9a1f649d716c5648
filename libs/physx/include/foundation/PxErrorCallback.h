#pragma once
// Receives the SDK's errors and warnings, from any thread.
#include "foundation/PxErrors.h"

namespace physx {

class PxErrorCallback {
public:
   virtual ~PxErrorCallback() {}
   virtual void reportError(PxErrorCode::Enum code, const char *message, const char *file, int line) = 0;
};

} // namespace physx
