#pragma once
// An actor made of shapes.
#include "PxActor.h"
#include "foundation/PxTransform.h"

namespace physx {

class PxShape;

class PxRigidActor : public PxActor {
public:
   virtual PxU32 getNbShapes()const = 0;
   // Copies up to bufferSize shape pointers from startIndex on; the number written.
   virtual PxU32 getShapes  (PxShape **userBuffer, PxU32 bufferSize, PxU32 startIndex = 0)const = 0;
   virtual bool  attachShape(PxShape &shape) = 0;     // false for a shape attached elsewhere or a geometry the actor cannot carry
   virtual PxTransform getGlobalPose()const = 0;
   virtual void  setGlobalPose(const PxTransform &pose, bool autowake = true) = 0;
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxRigidActor", superClass) || PxActor::isKindOf(superClass); }

protected:
   explicit PxRigidActor(PxU16 concreteType) : PxActor(concreteType) {}
};

} // namespace physx
