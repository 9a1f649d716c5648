// The foundation: the allocator and error callbacks every other object of the library uses, and
// Bullet's allocator hooks pointed at the same callback while it exists.
#include "Internal.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>

namespace physx::internal {
namespace {

class Foundation : public PxFoundation {
public:
   Foundation(PxAllocatorCallback &allocator, PxErrorCallback &error) : allocator(allocator), error(error) {}
   void release() override;

   PxAllocatorCallback &allocator;
   PxErrorCallback     &error;
};

std::atomic<Foundation *> Live{nullptr};

// The callback hands out 16-byte aligned blocks, which covers every alignment Bullet asks for.
void *BulletAlloc(size_t size, int alignment)
{
   Foundation *const f = Live.load(std::memory_order_acquire);
   if(!f || alignment > 16) return nullptr;
   return f->allocator.allocate(size ? size : 1, "bullet", __FILE__, __LINE__);
}

void BulletFree(void *block)
{
   if(!block) return;
   if(Foundation *const f = Live.load(std::memory_order_acquire)) f->allocator.deallocate(block);
}

void Foundation::release()
{
   btAlignedAllocSetCustomAligned(nullptr, nullptr);    // Bullet's own heap again
   PxAllocatorCallback &a = allocator;
   Live.store(nullptr, std::memory_order_release);
   this->~Foundation();
   a.deallocate(this);
}

} // namespace

PxAllocatorCallback *Allocator()
{
   Foundation *const f = Live.load(std::memory_order_acquire);
   return f ? &f->allocator : nullptr;
}

void *Allocate(std::size_t size, const char *type)
{
   PxAllocatorCallback *const a = Allocator();
   if(!a || !size) return nullptr;
   void *const block = a->allocate(size, type, __FILE__, __LINE__);
   if(!block) PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "allocation failed");
   return block;
}

void Deallocate(void *block)
{
   if(!block) return;
   if(PxAllocatorCallback *const a = Allocator()) a->deallocate(block);
}

void Report(PxErrorCode::Enum code, const char *message, const char *file, int line)
{
   if(Foundation *const f = Live.load(std::memory_order_acquire)) f->error.reportError(code, message, file, line);
}

bool FoundationIs(const PxFoundation &foundation) { return Live.load(std::memory_order_acquire) == &foundation; }

} // namespace physx::internal

physx::PxFoundation *PxCreateFoundation(physx::PxU32 version, physx::PxAllocatorCallback &allocator, physx::PxErrorCallback &errorCallback)
{
   using namespace physx;
   using internal::Foundation;
   if(version != PX_PHYSICS_VERSION)
   {
      errorCallback.reportError(PxErrorCode::eINVALID_PARAMETER, "PxCreateFoundation: wrong version", __FILE__, __LINE__);
      return nullptr;
   }
   if(internal::Live.load(std::memory_order_acquire))
   {
      errorCallback.reportError(PxErrorCode::eINVALID_OPERATION, "PxCreateFoundation: a foundation already exists", __FILE__, __LINE__);
      return nullptr;
   }
   void *const block = allocator.allocate(sizeof(Foundation), "PxFoundation", __FILE__, __LINE__);
   if(!block)
   {
      errorCallback.reportError(PxErrorCode::eOUT_OF_MEMORY, "PxCreateFoundation: out of memory", __FILE__, __LINE__);
      return nullptr;
   }
   Foundation *const f = new(block) Foundation(allocator, errorCallback);
   Foundation *expected = nullptr;
   if(!internal::Live.compare_exchange_strong(expected, f, std::memory_order_acq_rel))
   {
      f->~Foundation();
      allocator.deallocate(block);
      errorCallback.reportError(PxErrorCode::eINVALID_OPERATION, "PxCreateFoundation: a foundation already exists", __FILE__, __LINE__);
      return nullptr;
   }
   btAlignedAllocSetCustomAligned(internal::BulletAlloc, internal::BulletFree);
   return f;
}
