#pragma once
// A unit of the SDK's work handed to the CPU dispatcher: run it once, then release it.
namespace physx {

class PxBaseTask {
public:
   virtual ~PxBaseTask() {}
   virtual void        run    () = 0;
   virtual const char *getName()const = 0;
   virtual void        release() = 0;       // after run: the SDK's bookkeeping of the finished task
};

} // namespace physx
