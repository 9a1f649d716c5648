// What the physics library calls back into: memory, errors, its tasks and the simulation's
// contact and trigger reports.
#include "Physics/Physx.h"

#include "Application/Error.h"
#include "Misc/Str.h"
#include "Physics/Physics.h"

#include <new>

namespace TG {
namespace {

constexpr Int ContactPointsMax = 32;       // per report, over all pairs

Vec ToVec(const physx::PxVec3 &v) { return Vec(v.x, v.y, v.z); }

void RunTask(Ptr data, Ptr, Int)
{
   // The release comes last: it gives up the task's hold on its continuation, which may then be
   // submitted, and the task must not be touched afterwards.
   physx::PxBaseTask &task = *static_cast<physx::PxBaseTask *>(data);
   task.run();
   task.release();
}

// The first shape of a rigid actor; null for another kind of actor or one without shapes.
physx::PxShape *FirstShape(physx::PxActor *actor)
{
   if(!actor || !actor->isKindOf("PxRigidActor")) return nullptr;
   physx::PxShape *shape = nullptr;
   return static_cast<physx::PxRigidActor *>(actor)->getShapes(&shape, 1) == 1 ? shape : nullptr;
}

TRIGGER_STATE TriggerState(physx::PxPairFlag::Enum status)
{
   switch(status)
   {
      case physx::PxPairFlag::eNOTIFY_TOUCH_LOST : return TRIGGER_EXIT;
      case physx::PxPairFlag::eNOTIFY_TOUCH_FOUND: return TRIGGER_ENTER;
      // A status that is neither found nor lost counts as a stay.
      default                                    : return TRIGGER_STAY;
   }
}

} // namespace

ActorInfo::ActorInfo(const physx::PxShape *shape)
{
   physx::PxRigidActor *const owner = shape ? shape->getActor() : nullptr;
   if(!owner) return;
   actor     = owner;
   collision = shape->getFlags().isSet(physx::PxShapeFlag::eSIMULATION_SHAPE);
   // The type is tested first, because only a rigid dynamic may be cast to read the kinematic
   // flag.
   dynamic   = owner->getConcreteType() == physx::PxConcreteType::eRIGID_DYNAMIC
            && !static_cast<physx::PxRigidDynamic *>(owner)->getRigidBodyFlags().isSet(physx::PxRigidBodyFlag::eKINEMATIC);
   group     = shape->getSimulationFilterData().word0;
   user      = owner->userData;
   name      = owner->getName();
}

// ---------------------------------------------------------------------------------------------

void *PhysxClass::AllocatorCallback::allocate(std::size_t size, const char *, const char *, int)
{
   void *const block = ::operator new(size, std::align_val_t(16)); // counted like every engine block
   if(block) live.fetch_add(1, std::memory_order_relaxed);
   return block;
}

void PhysxClass::AllocatorCallback::deallocate(void *ptr)
{
   if(!ptr) return;
   // The aligned delete below has to match the aligned new in allocate, with the same 16.
   live.fetch_sub(1, std::memory_order_relaxed);
   ::operator delete(ptr, std::align_val_t(16));
}

void ErrorCallbackClass::reportError(physx::PxErrorCode::Enum code, const char *message, const char *, int)
{
   // Error codes are single bits, so warnings and invalid-parameter errors end here without a
   // message.
   if(!(Int(code) & physx::PxErrorCode::eABORT)) return;
   FatalExit(Str("Physx(") + Int(code) + "): " + (message ? message : ""));
}

void CpuDispatcherClass::submitTask(physx::PxBaseTask &task) { pool.queue(&task, RunTask); }

physx::PxU32 CpuDispatcherClass::getWorkerCount()const { return physx::PxU32(pool.threads()); }

void CpuDispatcherClass::stop()
{
   // Can run twice, from PhysxClass::del and again from the destructor, so both calls have to
   // accept a pool that is already stopped.
   pool.runQueued();
   pool.del();
}

// ---------------------------------------------------------------------------------------------

// Pairs and their points are walked from last to first; a report carries at most 32 points, and
// one is made also when no pair had any.
void EventCallbackClass::onContact(const physx::PxContactPairHeader &header, const physx::PxContactPair *pairs, physx::PxU32 nbPairs)
{
   using physx::PxContactPairHeaderFlag;
   // The library calls this from fetchResults, so the report function runs while update or
   // stopSimulation holds the physics write lock.
   const ContactReportFunc report = Physics.contactReport;
   // A removed actor may already be deleted, so the header's pointers must not be followed.
   if(!report || header.flags & (PxContactPairHeaderFlag::eREMOVED_ACTOR_0 | PxContactPairHeaderFlag::eREMOVED_ACTOR_1)) return;
   // Each actor is described by its first shape, even when another of its shapes made the contact;
   // the reported group and collision flag come from that first shape.
   physx::PxShape *const shape0 = FirstShape(header.actors[0]);
   if(!shape0) return;
   physx::PxShape *const shape1 = FirstShape(header.actors[1]);
   if(!shape1) return;
   const ActorInfo actor0(shape0), actor1(shape1);

   // Physics.dt is no substitute here: stepCallbacks sets it to the step time only after
   // fetchResults has returned.
   const Flt step = Physics.stepTime;
   ContactPoint points[ContactPointsMax];
   physx::PxContactPairPoint extracted[ContactPointsMax];
   Int count = 0;
   // The limit of 32 is shared by the pairs. If the last pair gives 20 points and the one before
   // it also has 20, the second adds 12, its indices 19 down to 8, and earlier pairs are dropped.
   for(Int p = Int(nbPairs); --p >= 0 && count < ContactPointsMax; )
   {
      const physx::PxContactPair &pair = pairs[p];
      if(!pair.flags.isSet(physx::PxContactPairFlag::eINTERNAL_HAS_IMPULSES)) continue;
      // The buffer is filled afresh for each pair, and a pair with more than 32 points offers only
      // its first 32.
      const Int n = Int(pair.extractContacts(extracted, ContactPointsMax));
      for(Int i = n; --i >= 0 && count < ContactPointsMax; )
      {
         ContactPoint &point = points[count++];
         point.pos    = ToVec(extracted[i].position);
         point.normal = ToVec(extracted[i].normal);
         const Vec impulse = ToVec(extracted[i].impulse);
         // An impulse of 2 over a step of 0.02 gives a force of 100; the test avoids dividing by a
         // zero step.
         point.force  = step ? impulse / step : impulse;
      }
   }
   report(actor0, actor1, points, count);
}

void EventCallbackClass::onTrigger(physx::PxTriggerPair *pairs, physx::PxU32 count)
{
   using physx::PxTriggerPairFlag;
   const TriggerReportFunc report = Physics.triggerReport;
   if(!report) return;
   for(physx::PxU32 i = 0; i < count; i++)
   {
      const physx::PxTriggerPair &pair = pairs[i];
      // As with contacts, a removed shape may be gone, so the pair is skipped before either shape
      // is read.
      if(pair.flags & (PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER | PxTriggerPairFlag::eREMOVED_SHAPE_OTHER)) continue;
      // Unlike a contact report, this describes the very shapes of the pair, with one report for
      // each pair.
      report(ActorInfo(pair.triggerShape), ActorInfo(pair.otherShape), TriggerState(pair.status));
   }
}

} // namespace TG
