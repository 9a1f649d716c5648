#pragma once
// Mass properties of a body from its shapes, and forces at a point.
#include "PxRigidBody.h"

namespace physx {

class PxRigidBodyExt {
public:
   // One density per shape in the actor's shape order (or one for all); sets the mass, the mass
   // frame and the principal inertia. Shapes without the simulation flag count only with
   // includeNonSimShapes; triangle meshes and planes never. A mass centre given overrides the
   // computed one. False (the body unchanged) for no density or a non-positive one.
   static bool updateMassAndInertia(PxRigidBody &body, const PxReal *shapeDensities, PxU32 shapeDensityCount,
                                    const PxVec3 *massLocalPose = nullptr, bool includeNonSimShapes = false);
   static bool updateMassAndInertia(PxRigidBody &body, PxReal density, const PxVec3 *massLocalPose = nullptr, bool includeNonSimShapes = false);
   // Force and position in world space.
   static void addForceAtPos(PxRigidBody &body, const PxVec3 &force, const PxVec3 &pos,
                             PxForceMode::Enum mode = PxForceMode::eFORCE, bool wakeup = true);
};

} // namespace physx
