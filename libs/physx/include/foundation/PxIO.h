#pragma once
// Byte streams between the application and the SDK: cooking writes into an output stream, mesh
// creation reads from an input stream.
#include "foundation/PxSimpleTypes.h"

namespace physx {

class PxInputStream {
public:
   virtual PxU32 read(void *dest, PxU32 count) = 0;    // the bytes copied; fewer at the end
   virtual ~PxInputStream() {}
};

class PxOutputStream {
public:
   virtual PxU32 write(const void *src, PxU32 count) = 0; // the bytes taken
   virtual ~PxOutputStream() {}
};

} // namespace physx
