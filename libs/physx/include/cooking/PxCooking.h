#pragma once
// Turns source geometry into the SDK's mesh streams.
namespace physx {

class PxCooking {
public:
   virtual void release() = 0;
protected:
   virtual ~PxCooking() {}
};

} // namespace physx
