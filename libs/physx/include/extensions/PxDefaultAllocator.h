#pragma once
// The stock allocator: 16-byte aligned blocks from the C++ heap.
#include "foundation/PxAllocatorCallback.h"

#include <new>

namespace physx {

class PxDefaultAllocator : public PxAllocatorCallback {
public:
   void *allocate(std::size_t size, const char *, const char *, int) override
   {
      return ::operator new(size ? size : 1, std::align_val_t(16), std::nothrow);
   }
   void deallocate(void *ptr) override
   {
      if(ptr) ::operator delete(ptr, std::align_val_t(16));
   }
};

} // namespace physx
