#pragma once
// A rigid actor with mass; kinematic bodies are moved by the application, not by forces.
#include "PxRigidActor.h"
#include "foundation/PxFlags.h"

namespace physx {

struct PxRigidBodyFlag {
   enum Enum {
      eKINEMATIC  = 1 << 0,                  // moved by setGlobalPose only; infinite mass to others
      eENABLE_CCD = 1 << 2,
   };
};
using PxRigidBodyFlags = PxFlags<PxRigidBodyFlag::Enum, PxU8>;

struct PxForceMode {
   enum Enum {
      eFORCE,                                  // mass * distance / time^2, over the next step
      eIMPULSE,                                // mass * distance / time, at once
      eVELOCITY_CHANGE,                        // distance / time, at once, whatever the mass
      eACCELERATION,
   };
};

class PxRigidBody : public PxRigidActor {
public:
   virtual PxRigidBodyFlags getRigidBodyFlags()const = 0;
   virtual void   setRigidBodyFlag (PxRigidBodyFlag::Enum flag, bool value) = 0;
   // The mass frame: the mass centre and the principal axes of inertia, in the actor's frame.
   virtual PxTransform getCMassLocalPose()const = 0;
   virtual void   setCMassLocalPose(const PxTransform &pose) = 0;
   virtual PxReal getMass()const = 0;
   virtual PxReal getInvMass()const = 0;
   virtual void   setMass(PxReal mass) = 0;
   virtual PxVec3 getMassSpaceInertiaTensor()const = 0;
   virtual void   setMassSpaceInertiaTensor(const PxVec3 &m) = 0;
   virtual PxVec3 getLinearVelocity()const = 0;
   virtual void   setLinearVelocity(const PxVec3 &v, bool autowake = true) = 0;
   virtual PxVec3 getAngularVelocity()const = 0;
   virtual void   setAngularVelocity(const PxVec3 &w, bool autowake = true) = 0;
   // Each step multiplies the velocity by 1 / (1 + dt * damping).
   virtual void   setLinearDamping (PxReal damping) = 0;
   virtual PxReal getLinearDamping ()const = 0;
   virtual void   setAngularDamping(PxReal damping) = 0;
   virtual PxReal getAngularDamping()const = 0;
   // At the mass centre, in world axes.
   virtual void   addForce (const PxVec3 &force, PxForceMode::Enum mode = PxForceMode::eFORCE, bool autowake = true) = 0;
   virtual void   addTorque(const PxVec3 &torque, PxForceMode::Enum mode = PxForceMode::eFORCE, bool autowake = true) = 0;
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxRigidBody", superClass) || PxRigidActor::isKindOf(superClass); }

protected:
   explicit PxRigidBody(PxU16 concreteType) : PxRigidActor(concreteType) {}
};

} // namespace physx
