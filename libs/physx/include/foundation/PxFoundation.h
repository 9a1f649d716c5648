#pragma once
// The first SDK object: it holds the allocator and error callbacks every later object uses, and
// goes last.
namespace physx {

class PxFoundation {
public:
   virtual void release() = 0;
protected:
   virtual ~PxFoundation() {}
};

} // namespace physx
