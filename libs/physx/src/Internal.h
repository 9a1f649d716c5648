#pragma once
// What the stand-in's parts share: the one foundation, its allocator and error reporting, and
// arrays allocated through it.
#include "foundation/PxAllocatorCallback.h"
#include "foundation/PxErrorCallback.h"
#include "foundation/PxFoundation.h"

#include <cstring>
#include <new>
#include <utility>

namespace physx::internal {

PxAllocatorCallback *Allocator();                      // null without a foundation
void *Allocate  (std::size_t size, const char *type);  // null without a foundation or for size 0
void  Deallocate(void *block);
void  Report    (PxErrorCode::Enum code, const char *message, const char *file, int line);
bool  FoundationIs(const PxFoundation &foundation);    // the live one

#define PX_REPORT(code, message) ::physx::internal::Report(code, message, __FILE__, __LINE__)

template<typename T, typename... A> T *New(A &&...args)
{
   void *const block = Allocate(sizeof(T), "object");
   return block ? new(block) T(std::forward<A>(args)...) : nullptr;
}

template<typename T> void Delete(T *object)
{
   if(!object) return;
   object->~T();
   Deallocate(object);
}

// Plain elements only, in one block from the foundation's allocator.
template<typename T> class Array {
public:
   Array() = default;
   Array(const Array &) = delete;
   Array &operator=(const Array &) = delete;
  ~Array() { Deallocate(mData); }

   bool resize(PxU32 count)                            // contents dropped; false when out of memory
   {
      Deallocate(mData);
      mData  = count ? static_cast<T *>(Allocate(std::size_t(count) * sizeof(T), "array")) : nullptr;
      mCount = mData ? count : 0;
      return mData || !count;
   }
   PxU32    size()const { return mCount; }
   T       *data()      { return mData; }
   const T *data()const { return mData; }
   T       &operator[](PxU32 i)      { return mData[i]; }
   const T &operator[](PxU32 i)const { return mData[i]; }

private:
   T    *mData  = nullptr;
   PxU32 mCount = 0;
};

} // namespace physx::internal
