#pragma once
// Where the SDK takes its memory. Blocks must be 16-byte aligned; deallocate accepts null.
#include <cstddef>

namespace physx {

class PxAllocatorCallback {
public:
   virtual ~PxAllocatorCallback() {}
   virtual void *allocate  (std::size_t size, const char *typeName, const char *filename, int line) = 0;
   virtual void  deallocate(void *ptr) = 0;
};

} // namespace physx
