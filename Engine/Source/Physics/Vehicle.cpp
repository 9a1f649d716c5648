/*
 * Advances a four-wheeled car by one physics step, turning its controls into impulses on one rigid
 * body. A first pass over the wheels casts a ray to the ground and applies drive and spring; a
 * second applies sideways grip and spins the wheels; a third brakes. The first pass leaves
 * compression, contact normal, wheel frames and centres for the later ones, so it has to run
 * first. PhysicsClass::stepCallbacks runs it after results are fetched and before the next
 * simulate, with the write lock held.
 */
#include "Physics/Vehicle.h"

#include "Physics/PhysHit.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

physx::PxVec3 ToPx(const Vec &v) { return physx::PxVec3(v.x, v.y, v.z); }
Vec           ToVec(const physx::PxVec3 &v) { return Vec(v.x, v.y, v.z); }

// The body that forces reach: a rigid dynamic that is not kinematic.
physx::PxRigidDynamic *Pushable(const Actor &actor)
{
   // Null for a kinematic body makes the impulse helpers do nothing, while wheel contact,
   // compression and spin are still updated.
   physx::PxRigidDynamic *const d = actor.dynamic;
   return d && !d->getRigidBodyFlags().isSet(physx::PxRigidBodyFlag::eKINEMATIC) ? d : nullptr;
}

void ImpulseAt(physx::PxRigidDynamic *body, const Vec &impulse, const Vec &at)
{
   if(body) physx::PxRigidBodyExt::addForceAtPos(*body, ToPx(impulse), ToPx(at), physx::PxForceMode::eIMPULSE, true);
}

void VelocityChange(physx::PxRigidDynamic *body, const Vec &change)
{
   if(body) body->addForce(ToPx(change), physx::PxForceMode::eVELOCITY_CHANGE, true);
}

Bool Driven(Byte driveMode, Int wheel)
{
   switch(driveMode)
   {
      case 1 : return wheel < 2;
      case 2 : return wheel >= 2;
      default: return true;
   }
}

// The collision groups the wheels' rays hit: those of the body's first shape's group.
UInt RayMask(const Actor &actor)
{
   physx::PxShape *shape = nullptr;
   if(!actor.actor || actor.actor->getShapes(&shape, 1) != 1) return Physics.groupRayMasks[0];
   const UInt g = shape->getSimulationFilterData().word0;
   // A group of 32 or more has no mask; the 0 returned makes VehicleStep cast no rays, so the
   // wheels find no ground.
   return g < 32 ? Physics.groupRayMasks[g] : 0;
}

Vec WithoutAlong(const Vec &v, const Vec &n) { return v - n * Dot(v, n); }

void Shorten(Vec &v, Flt length)
{
   if(v.length() > length) v.setLength(length);
}

} // namespace

void VehicleStep(Vehicle &car)
{
   const Flt dt = Physics.dt;
   const Actor &actor = car.actor;
   physx::PxRigidDynamic *const body  = actor.dynamic;
   physx::PxRigidDynamic *const push  = Pushable(actor);
   const Matrix M = actor.matrix();
   const Vec cm   = body ? ToVec(body->getCMassLocalPose().p) * M : M.pos;
   const Flt mass = body ? body->getMass() : 0;

   // Force per driven wheel: mode 0 splits it over four wheels, modes 1 and 2 over two. With mass
   // 1000, accelForward 8 and full accel, mode 0 gives 2000 a wheel, 8000 in all.
   const Flt drive = car.accel ? (car.accel > 0 ? car.accelForward : car.accelBackward) * (car.driveMode == 0 ? 0.25f : 0.5f) * mass * car.accel : 0;
   // A change of speed, not yet multiplied by mass. The half offsets the front and rear shares,
   // which add up to 2 over four wheels.
   const Flt brakeImpulse = car.brake ? dt * car.brakeStrength * 0.5f * car.brake : 0;
   const UInt mask = RayMask(actor);

   Matrix3 frames[4];
   Vec     centres[4];
   for(Int i = 4; --i >= 0; )
   {
      VehicleWheel &w = car.wheels[i];
      const Vec P = w.pos * M;
      const Flt r = w.radius;
      centres[i] = P;
      Matrix3 &W = frames[i];
      W = M;
      if(i < 2) W.rotateAboutOwnY(car.maxSteer * car.steer);

      VehicleCallback ground;
      ground.clear(&actor, M.y);
      // The ray starts half a radius above the wheel centre and ends one radius below it, so 0.5 *
      // r is taken off the distance afterwards.
      if(Physx.scene && mask) Physics.ray(P + M.y * (0.5f * r), M.y * (-1.5f * r), ground, mask);

      Flt c = 0;
      if(ground.hasHit && ground.dist - 0.5f * r < r)
      {
         w.contactPos    = ground.pos;
         w.contactNormal = ground.normal;
         // 0 is just touching, 1 fully compressed. With r 0.4, travel 0.5 and a hit at 0.5, the
         // ground is 0.3 below the centre: 0.1 / 0.2 = 0.5.
         c = std::min(1.0f, (r - (ground.dist - 0.5f * r)) / (r * car.travel));
         if(drive && Driven(car.driveMode, i))
         {
            Vec f = WithoutAlong(W.z, w.contactNormal);
            const Flt length = f.length();
            if(length)
            {
               // Rescaled to the full drive after projection, so a slope takes nothing off it;
               // applied at the centre of mass, it does not turn the body.
               f *= drive / length;
               ImpulseAt(push, f * dt, cm);
            }
         }
      }
      // Without contact the spring still pulls along the last ground normal, for the one step
      // that the wheel leaves the ground.
      const Flt s = ((c - w.compression) * car.springDamping / dt + car.spring * c) * mass;
      ImpulseAt(push, w.contactNormal * (s * dt), P);
      // Stored only after the spring has used the previous value, since the damping works on the
      // difference.
      w.compression = c;
   }

   const Vec v  = body ? ToVec(body->getLinearVelocity())  : Vec(0, 0, 0);
   const Vec av = body ? ToVec(body->getAngularVelocity()) : Vec(0, 0, 0);
   Flt k = v.length() * 0.125f;
   k = k > 1 ? std::max(1 - k, -1.0f) : 0;
   // At speeds up to 8, a is 0 and b 0.25; at 12 they are -0.125 and 0.125; from 16 on, -0.25 and
   // 0. As b - a stays 0.25, the grip's push is the same, but it moves from the wheel to the
   // centre and turns the body less.
   const Flt a = k * 0.25f, b = a + 0.25f;
   // The power makes the loss independent of the step rate: 0.75 keeps a quarter after one second.
   // Above 1 the base would be negative and the power a NaN, hence the other branch.
   const Flt keep = car.sideDamping < 1 ? std::pow(1 - car.sideDamping, dt) : 1 - car.sideDamping;
   const Flt forwardSpeed = Dot(v, M.z);
   const Flt limit = dt * car.grip;

   for(Int i = 4; --i >= 0; )
   {
      VehicleWheel &w = car.wheels[i];
      if(w.compression <= 0) w.angularVel *= std::pow(0.9f, dt);
      else
      {
         // Rolling without slip: speed 10 on radius 0.4 spins at 25.
         w.angularVel = forwardSpeed / w.radius;
         const Matrix3 &W = frames[i];
         // Grip acts at the corners of a square around the centre of mass, not at the wheel
         // positions; even wheels are on the -X side.
         const Vec o = M.z * (i < 2 ? car.spacing : -car.spacing) + M.x * ((i & 1) ? car.spacing : -car.spacing);
         const Vec lateral = W.x * Dot(v + Cross(av, o), W.x);
         Vec B = lateral * keep;
         Shorten(B, limit);
         const Vec A = lateral * (keep - 1);
         VelocityChange(push, B * a);
         ImpulseAt(push, (A - B * b) * mass, cm + o);
      }
      w.angle += dt * w.angularVel;
   }

   if(!brakeImpulse) return;
   for(Int i = 4; --i >= 0; )
   {
      const VehicleWheel &w = car.wheels[i];
      if(w.compression <= 0) continue;
      const Vec P = centres[i];
      Vec u = WithoutAlong(v + Cross(av, P - cm), w.contactNormal);
      // With brakeRatio 0.6, each front wheel may take off 0.6 of brakeImpulse and each rear wheel
      // 0.4.
      const Flt L = (i < 2 ? car.brakeRatio : 1 - car.brakeRatio) * brakeImpulse;
      u = -u;
      Shorten(u, L);
      ImpulseAt(push, u * mass, P);
   }
}

} // namespace TG
