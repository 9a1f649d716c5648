#pragma once
// Ray queries against the physics scene: every hit goes to the caller's callback instead of a
// buffer, in the order the scene finds them, until the callback asks to stop.
#include "Physics/Physics.h"

#include "PxQueryReport.h"

namespace TG {

struct Actor;

struct PhysHit {
   Int       face = -1;                    // the hit triangle, as the source mesh numbers it; negative = none
   Flt       frac = 0;                     // dist / ray length, 0 for a ray of length 0
   Flt       dist = 0;                     // from the ray's start
   Vec       faceNormal{0, 0, 0};          // the hit triangle's normal in world axes; the hit normal when no triangle applies
   Vec       pos{0, 0, 0};                 // world position
   Vec       normal{0, 0, 0};              // the surface normal at the hit
   ActorInfo obj;
};

struct PhysHitCallback {
   virtual Bool hit(const PhysHit &h) = 0; // false stops the query
   virtual ~PhysHitCallback() = default;
};

// The query filter of PhysicsClass::ray: hits are handed to the callback in the post-filter and
// never kept, so the scene's hit buffer stays empty.
struct RayCallbackAll : physx::PxQueryFilterCallback {
   Flt              length   = 0;
   PhysHitCallback *callback = nullptr;    // cleared once it asks to stop

   RayCallbackAll(Flt rayLength, PhysHitCallback &cb) : length(rayLength), callback(&cb) {}

   physx::PxQueryHitType::Enum preFilter (const physx::PxFilterData &filterData, const physx::PxShape *shape, const physx::PxRigidActor *actor, physx::PxHitFlags &queryFlags) override;
   physx::PxQueryHitType::Enum postFilter(const physx::PxFilterData &filterData, const physx::PxQueryHit &hit) override;
};

// The wheel ray's callback: keeps the nearest hit a wheel can stand on.
struct VehicleCallback : PhysHitCallback {
   const Actor *actor  = nullptr;          // the vehicle's body, never its own ground
   Byte         hasHit = 0;              // a hit is stored
   Flt          dist   = 0;
   Vec          pos{0, 0, 0};
   Vec          normal{0, 0, 0};
   Vec          up{0, 1, 0};               // the vehicle's up axis

   void clear(const Actor *body, const Vec &upAxis);
   Bool hit(const PhysHit &h) override;    // always true: the ray goes on
};

void FillPhysHit(PhysHit &out, const physx::PxLocationHit &hit, Flt rayLength);

// Squared distance of point from the segment a-b, in x and y only.
Flt DistPointSegment2Sq(const Vec &point, const Vec &a, const Vec &b);

} // namespace TG
