// The scene over a btDiscreteDynamicsWorld: one synchronous Bullet step per simulate, reports
// gathered from the dispatcher's manifolds and from trigger overlaps diffed per step, delivered
// by fetchResults; ray casts through rayTest with the query filter applied per shape.
#include "Meshes.h"
#include "Objects.h"

#include "PxBulletWorld.h"
#include "PxCombineRecord.h"
#include "PxSceneDesc.h"
#include "PxSimulationEventCallback.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <cmath>
#include <mutex>

namespace physx::internal {
namespace {

// ----------------------------------------------------------------------- materials of a pair

Shape *ShapeOf(const btCollisionObject *o, int index)
{
   // User index 1 marks a dynamic actor's body, whose user pointer is its ActorCore; on other
   // objects the pointer is the Shape itself. Whoever creates a collision object must keep to
   // this, as the casts here are unchecked.
   if(o->getUserIndex() == 1)
   {
      const ActorCore *const core = static_cast<const ActorCore *>(o->getUserPointer());
      Shape *const s = core->childShape(index);
      // Bullet does not always have a child index to give, as with the -1 a ray cast passes when
      // there is no shape info; the first child then answers for the body.
      return s ? s : core->childShape(0);
   }
   // The index is ignored here: for a mesh it is a triangle, not a child.
   return static_cast<Shape *>(o->getUserPointer());
}

// Null for an object without a shape or a shape without an actor; ray casts leave such objects
// out.
ActorCore *ActorOf(const btCollisionObject *o)
{
   if(o->getUserIndex() == 1) return static_cast<ActorCore *>(o->getUserPointer());
   const Shape *const s = static_cast<const Shape *>(o->getUserPointer());
   return s ? s->actor : nullptr;
}

// Bullet asks per object pair; an object's material is that of its (first) shape.
const Material *MaterialOf(const btCollisionObject *o)
{
   const Shape *const s = ShapeOf(o, 0);
   return s ? s->firstMaterial() : nullptr;
}

PxReal Combine(PxCombineMode::Enum mode, PxReal a, PxReal b)
{
   // For 0.2 and 0.6, average gives 0.4, min 0.2, multiply 0.12 and max 0.6. Average is also what
   // an unknown mode falls back to.
   switch(mode)
   {
      case PxCombineMode::eMIN:      return std::min(a, b);
      case PxCombineMode::eMULTIPLY: return a * b;
      case PxCombineMode::eMAX:      return std::max(a, b);
      default:                       return (a + b) * 0.5f;
   }
}

// Of two modes the one with the larger value wins (average < min < multiply < max).
PxCombineMode::Enum Stronger(PxCombineMode::Enum a, PxCombineMode::Enum b) { return a > b ? a : b; }

// Installed as Bullet's process-wide callback. Bullet's contact takes one sliding friction value,
// so the dynamic coefficients are the ones combined; an object without a material slides freely.
btScalar CombinedFriction(const btCollisionObject *a, const btCollisionObject *b)
{
   const Material *const ma = MaterialOf(a), *const mb = MaterialOf(b);
   if(!ma || !mb) return 0;
   return Combine(Stronger(ma->getFrictionCombineMode(), mb->getFrictionCombineMode()), ma->getDynamicFriction(), mb->getDynamicFriction());
}

btScalar CombinedRestitution(const btCollisionObject *a, const btCollisionObject *b)
{
   const Material *const ma = MaterialOf(a), *const mb = MaterialOf(b);
   if(!ma || !mb) return 0;
   return Combine(Stronger(ma->getRestitutionCombineMode(), mb->getRestitutionCombineMode()), ma->getRestitution(), mb->getRestitution());
}

// A body's shapes are the children of one compound object, so the object's material is not each
// point's: a point added on a body takes the materials of the two shapes it lies on.
bool CombinedAtPoint(btManifoldPoint &point, const btCollisionObjectWrapper *w0, int, int index0, const btCollisionObjectWrapper *w1, int, int index1)
{
   // Bullet runs this for new points where at least one object carries
   // CF_CUSTOM_MATERIAL_CALLBACK. The indices are the compound child on a body, so each side
   // resolves to the shape that was touched.
   const Shape *const s0 = ShapeOf(w0->getCollisionObject(), index0), *const s1 = ShapeOf(w1->getCollisionObject(), index1);
   const Material *const m0 = s0 ? s0->firstMaterial() : nullptr, *const m1 = s1 ? s1->firstMaterial() : nullptr;
   // Leaves on the point the values that Bullet has already set from the two objects.
   if(!m0 || !m1) return false;
   point.m_combinedFriction    = Combine(Stronger(m0->getFrictionCombineMode(), m1->getFrictionCombineMode()), m0->getDynamicFriction(), m1->getDynamicFriction());
   point.m_combinedRestitution = Combine(Stronger(m0->getRestitutionCombineMode(), m1->getRestitutionCombineMode()), m0->getRestitution(), m1->getRestitution());
   return true;
}

std::mutex                 CallbacksLock;     // the combine callbacks are process-wide
// Guarded by CallbacksLock, as are the saved pointers below: the first scene stores and replaces
// Bullet's callbacks and the last one puts them back.
int                        LiveScenes = 0;
CalculateCombinedCallback  SavedFriction = nullptr, SavedRestitution = nullptr;
ContactAddedCallback       SavedAdded = nullptr;

const btCollisionObject *ObjectOf(const Shape &s)
{
   // A shape with its own collision object answers with that, a compound child with its actor's
   // body. Null is left for a shape with neither.
   if(s.object) return s.object;
   return s.actor ? s.actor->body : nullptr;
}

// Kinematic bodies count as resting here even while they move, so a contact between one and a
// static or sleeping object goes unreported.
bool Resting(const btCollisionObject *o) { return o->isStaticOrKinematicObject() || o->getActivationState() == ISLAND_SLEEPING; }

// The normal points from shape 1 towards shape 0, as Bullet's normal on B points towards A, and a
// negative separation means penetration. The face indices hold a triangle for mesh shapes and the
// no-face value for the rest.
struct PointRecord {
   PxVec3 position, normal;
   PxReal separation, impulse;
   PxU32  face0, face1;
};

struct PairRecord {
   const ActorCore *core0, *core1;            // keys only: never read once the step is over
   // Copied at the step so that delivery need not go through the cores; an actor removed since
   // then is still passed on, with the removed flags set.
   PxRigidActor    *actor0, *actor1;
   Shape           *shape0, *shape1;
   // Indices rather than pointers, because the point array may move while it grows and the pair
   // records are sorted afterwards.
   int              first, count;             // into the point records
   PxU16            pairFlags, headerFlags;
   bool             faces;
};

// Two overlaps are equal when their shapes are; the actors come along so that a later lost report
// can name them.
struct Overlap {
   Shape *trigger, *other;
   PxRigidActor *triggerActor, *otherActor;
   bool operator==(const Overlap &o)const { return trigger == o.trigger && other == o.other; }
};

// Brings records of the same two actors side by side, which delivery relies on to group them. The
// order among actors is just that of their addresses; first breaks ties, so one actor pair's
// records stay in the order they were gathered although quickSort is not stable.
struct ByActors {
   bool operator()(const PairRecord &a, const PairRecord &b)const
   {
      if(a.core0 != b.core0) return a.core0 < b.core0;
      if(a.core1 != b.core1) return a.core1 < b.core1;
      return a.first < b.first;
   }
};

// Compares addresses without reading the shape, so the pointer it is given need not be followed.
bool Owns(const ActorCore &core, const Shape *s)
{
   for(int i = 0; i < core.shapes.size(); i++)
      if(core.shapes[i] == s) return true;
   return false;
}

} // namespace

class Scene : public PxScene {
public:
   explicit Scene(const PxSceneDesc &desc) : events(desc.simulationEventCallback), dispatcherTasks(desc.cpuDispatcher)
   {
      userData   = desc.userData;
      // Each part is handed to a later one, so the order matters here, and the destructor deletes
      // them in reverse.
      config     = new btDefaultCollisionConfiguration();
      dispatcher = new btCollisionDispatcher(config);
      broadphase = new btDbvtBroadphase();
      solver     = new btSequentialImpulseConstraintSolver();
      world      = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config);
      world->setGravity(ToBt(desc.gravity));
      std::lock_guard<std::mutex> lock(CallbacksLock);
      // With two scenes the first installs the callbacks and the second merely raises the count to
      // 2; saving again then would record our own functions as the originals.
      if(!LiveScenes++)
      {
         SavedFriction    = gCalculateCombinedFrictionCallback;
         SavedRestitution = gCalculateCombinedRestitutionCallback;
         SavedAdded       = gContactAddedCallback;
         gCalculateCombinedFrictionCallback    = CombinedFriction;
         gCalculateCombinedRestitutionCallback = CombinedRestitution;
         gContactAddedCallback                 = CombinedAtPoint;
      }
   }

   ~Scene() override
   {
      // The scene owns its actors at its end: whatever is still in it is released with it.
      while(actors.size()) actors[actors.size() - 1]->self.release();
      // The world goes first as it refers to the others, and the actors have left before it
      // because their removal calls into it.
      delete world;
      delete solver;
      delete broadphase;
      delete dispatcher;
      delete config;
      std::lock_guard<std::mutex> lock(CallbacksLock);
      // Other scenes still depend on the callbacks, so they are restored when the count reaches 0.
      if(!--LiveScenes)
      {
         gCalculateCombinedFrictionCallback    = SavedFriction;
         gCalculateCombinedRestitutionCallback = SavedRestitution;
         gContactAddedCallback                 = SavedAdded;
      }
   }

   void release() override { Delete(this); }

   void addActor(PxActor &actor) override
   {
      // The kind is tested before the cast, since a PxActor that is no rigid actor has no core to
      // look for.
      ActorCore *const core = actor.isKindOf("PxRigidActor") ? CoreOf(static_cast<PxRigidActor &>(actor)) : nullptr;
      if(!core)
      {
         PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "addActor: not a rigid actor of this library");
         return;
      }
      if(core->scene)
      {
         PX_REPORT(PxErrorCode::eINVALID_OPERATION, "addActor: the actor is in a scene already");
         return;
      }
      // An actor without shapes is listed too, though it puts nothing into Bullet's world;
      // SceneAddObjects brings in shapes that come later.
      core->scene = this;
      actors.push_back(core);
      add(*core);
   }

   void   setGravity(const PxVec3 &g) override { world->setGravity(ToBt(g)); }
   PxVec3 getGravity()const override { return ToPx(world->getGravity()); }

   bool simulate(PxReal dt, PxBaseTask *, void *, PxU32, bool) override
   {
      // Written as a negation so that NaN is refused along with zero and negative times.
      if(!(dt > 0) || !std::isfinite(dt))
      {
         PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "simulate: the step time is not positive");
         return false;
      }
      // gather empties the contact lists, so a second step would drop the reports of the first
      // before anyone saw them.
      if(pending)
      {
         PX_REPORT(PxErrorCode::eINVALID_OPERATION, "simulate: the previous step has not been fetched");
         return false;
      }
      // Bullet scales velocities by (1 - d)^dt per step; the interface's damping c means
      // 1 / (1 + c dt), so d = 1 - (1 + c dt)^(-1 / dt).
      for(int i = 0; i < actors.size(); i++)
         if(ActorCore *const a = actors[i]; a->body && !a->kinematic())
            a->body->setDamping(btScalar(1 - std::pow(1 + double(a->linearDamping) * dt, -1.0 / dt)),
                                btScalar(1 - std::pow(1 + double(a->angularDamping) * dt, -1.0 / dt)));
      // With 0 as the maximum of substeps Bullet takes exactly one step of length dt, with no time
      // carried over and no interpolated poses. The results are complete when the call returns.
      world->stepSimulation(dt, 0, dt);
      for(int i = 0; i < actors.size(); i++)
         if(actors[i]->dynamic) actors[i]->placeObjects();  // triggers carried by bodies
      // Copies what the reports need out of the manifolds now, because Bullet changes them
      // whenever objects move or leave.
      gather();
      pending = true;
      return true;
   }

   // The step has finished by the time simulate returns, so there is nothing to wait for.
   bool checkResults(bool) override { return true; }

   bool fetchResults(bool, PxU32 *errorState) override
   {
      if(errorState) *errorState = 0;
      // Trigger reports added by a removal between steps stay queued here and go out with the next
      // step that is fetched.
      if(!pending) return false;
      pending = false;
      deliverContacts();
      // The size is tested because an empty array has no element 0 to take the address of.
      if(events && triggers.size()) events->onTrigger(&triggers[0], PxU32(triggers.size()));
      // Emptied after the callbacks have read them; resize(0) keeps the memory for the next step.
      triggers.resize(0);
      pairs.resize(0);
      points.resize(0);
      return true;
   }

   bool raycast(const PxVec3 &origin, const PxVec3 &dir, PxReal distance, PxRaycastCallback &hitCall, PxHitFlags hitFlags,
                const PxQueryFilterData &filterData, PxQueryFilterCallback *filterCall, const PxQueryCache *)const override;

   void add(ActorCore &core)
   {
      // Can be called again for an actor already in the world: what is in gets fresh bounds, what
      // is not gets added.
      for(int i = 0; i < core.shapes.size(); i++)
         if(btCollisionObject *const o = core.shapes[i]->object)
         {
            // Bullet gives an object a broadphase handle while it is in a world, so the handle
            // serves as the membership test.
            if(!o->getBroadphaseHandle())
            {
               // A moving actor's triggers meet all groups. A static actor's objects have the
               // static bit taken out of their mask, -1 ^ 2 = -3, so static pairs are dropped in
               // the broadphase and a static trigger does not see static shapes.
               if(core.dynamic) world->addCollisionObject(o, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
               else world->addCollisionObject(o, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            }
            else world->updateSingleAabb(o);
         }
      // A body whose compound is empty has no extent to place in the broadphase, so it waits for
      // its first child.
      if(core.body && core.compound->getNumChildShapes())
      {
         // addRigidBody picks the collision group from the body's static or kinematic state at
         // this moment; a later change of that state takes effect when the body is removed and
         // added again.
         if(!core.inWorld) world->addRigidBody(core.body);
         else world->updateSingleAabb(core.body);
         core.inWorld = true;
      }
   }

   void remove(ActorCore &core, bool leaving)
   {
      // leaving tells a real departure, which marks reports and unlinks the actor, from a brief
      // exit that is followed by add.
      if(leaving)
      {
         // Contacts of the last step may still wait for fetchResults. They are kept, and flagged
         // so that the receiver knows not to use the removed actor and shapes.
         for(int i = 0; i < pairs.size(); i++)
         {
            PairRecord &p = pairs[i];
            if(p.core0 == &core) { p.headerFlags |= PxContactPairHeaderFlag::eREMOVED_ACTOR_0; p.pairFlags |= PxContactPairFlag::eREMOVED_SHAPE_0; }
            if(p.core1 == &core) { p.headerFlags |= PxContactPairHeaderFlag::eREMOVED_ACTOR_1; p.pairFlags |= PxContactPairFlag::eREMOVED_SHAPE_1; }
         }
         for(int i = 0; i < triggers.size(); i++)
         {
            PxTriggerPair &t = triggers[i];
            if(Owns(core, static_cast<Shape *>(t.triggerShape))) t.flags.set(PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER);
            if(Owns(core, static_cast<Shape *>(t.otherShape)))   t.flags.set(PxTriggerPairFlag::eREMOVED_SHAPE_OTHER);
         }
         // Runs backwards because removeAtIndex fills the gap with the last element, which a
         // downward loop has already looked at.
         for(int i = touching.size() - 1; i >= 0; i--)
         {
            // A copy, not a reference: removeAtIndex overwrites the slot.
            const Overlap o = touching[i];
            const bool trigger = Owns(core, o.trigger), other = Owns(core, o.other);
            if(!trigger && !other) continue;
            // The overlap ends with the removal, so the lost report is queued here. Taking the
            // entry out of touching keeps the next step from reporting the same loss again.
            PxTriggerPair lost{o.trigger, o.triggerActor, o.other, o.otherActor, PxPairFlag::eNOTIFY_TOUCH_LOST, PxTriggerPairFlags()};
            if(trigger) lost.flags.set(PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER);
            if(other)   lost.flags.set(PxTriggerPairFlag::eREMOVED_SHAPE_OTHER);
            triggers.push_back(lost);
            touching.removeAtIndex(i);
         }
         // The destructor's loop relies on this to shrink the list. The last actor takes the freed
         // place, so the list's order is not stable.
         actors.remove(&core);
         core.scene = nullptr;
      }
      // Both kinds of object are tested for membership first, so an actor with nothing in the
      // world passes through unchanged.
      for(int i = 0; i < core.shapes.size(); i++)
         if(btCollisionObject *const o = core.shapes[i]->object)
            if(o->getBroadphaseHandle()) world->removeCollisionObject(o);
      if(core.body && core.inWorld) world->removeRigidBody(core.body);
      core.inWorld = false;
   }

   btDiscreteDynamicsWorld *world = nullptr;

private:
   void gather()
   {
      // The trigger list is not cleared with these, since removals before the step may have queued
      // lost reports in it.
      pairs.resize(0);
      points.resize(0);
      btAlignedObjectArray<Overlap> now;
      for(int m = 0, n = dispatcher->getNumManifolds(); m < n; m++)
      {
         const btPersistentManifold *const manifold = dispatcher->getManifoldByIndexInternal(m);
         const btCollisionObject *const o0 = manifold->getBody0(), *const o1 = manifold->getBody1();
         // Suppresses contact reports between two resting objects. Trigger overlaps are gathered
         // all the same, or a body falling asleep inside a trigger would look as if it had left.
         const bool quiet = Resting(o0) && Resting(o1);
         // Limits the search for an existing record to this manifold, so records from different
         // manifolds are not merged.
         const int firstPair = pairs.size();
         for(int c = 0; c < manifold->getNumContacts(); c++)
         {
            const btManifoldPoint &pt = manifold->getContactPoint(c);
            Shape *s0 = ShapeOf(o0, pt.m_index0), *s1 = ShapeOf(o1, pt.m_index1);
            // Without an actor there is nothing to name in a report.
            if(!s0 || !s1 || !s0->actor || !s1->actor) continue;
            if(s0->isTrigger() || s1->isTrigger())
            {
               // Two triggers do not report each other. Bullet also keeps points of shapes that
               // are near but apart, so a positive distance is no overlap yet.
               if(s0->isTrigger() == s1->isTrigger() || pt.getDistance() > 0) continue;
               // Puts the trigger first whichever side Bullet had it on, so that the same overlap
               // compares equal from step to step.
               const Overlap o = s0->isTrigger() ? Overlap{s0, s1, &s0->actor->self, &s1->actor->self} : Overlap{s1, s0, &s1->actor->self, &s0->actor->self};
               // Several points of one overlap make one entry; findLinearSearch returns the size
               // when nothing matches.
               if(now.findLinearSearch(o) == now.size()) now.push_back(o);
               continue;
            }
            if(quiet || !s0->flags.isSet(PxShapeFlag::eSIMULATION_SHAPE) || !s1->flags.isSet(PxShapeFlag::eSIMULATION_SHAPE)) continue;
            PointRecord point{ToPx(pt.m_positionWorldOnB), ToPx(pt.m_normalWorldOnB), pt.getDistance(), pt.getAppliedImpulse(),
                              s0->type == PxGeometryType::eTRIANGLEMESH ? PxU32(pt.m_index0) : PXC_CONTACT_NO_FACE_INDEX,
                              s1->type == PxGeometryType::eTRIANGLEMESH ? PxU32(pt.m_index1) : PXC_CONTACT_NO_FACE_INDEX};
            const ActorCore *c0 = s0->actor, *c1 = s1->actor;
            if(c1 < c0)                                      // one order per actor pair
            {
               // The actors change places, so all that belongs to a side must follow: shape, core
               // and face index. The normal turns round, (0, 1, 0) becoming (0, -1, 0), while
               // position, separation and impulse are the same for both sides.
               std::swap(s0, s1);
               std::swap(c0, c1);
               std::swap(point.face0, point.face1);
               point.normal = -point.normal;
            }
            // The last match is the one kept, as no other could still end at the end of the
            // points. A record with first 4 and count 2 can grow while there are 6 points; if
            // another pair has added a seventh, a new record is opened for the same shapes.
            int pair = -1;
            for(int p = firstPair; p < pairs.size(); p++)
               if(pairs[p].shape0 == s0 && pairs[p].shape1 == s1) pair = p;
            // Points of one pair are contiguous: each manifold's pairs are closed before the next.
            if(pair < 0 || pairs[pair].first + pairs[pair].count != points.size())
            {
               // Bullet solves no impulse when either object has contact response switched off, so
               // the flag would promise values that are not there.
               const bool impulses = !(o0->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) && !(o1->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
               pairs.push_back(PairRecord{c0, c1, &c0->self, &c1->self, s0, s1, points.size(), 0,
                                          PxU16(impulses ? PxContactPairFlag::eINTERNAL_HAS_IMPULSES : 0), 0,
                                          s0->type == PxGeometryType::eTRIANGLEMESH || s1->type == PxGeometryType::eTRIANGLEMESH});
               pair = pairs.size() - 1;
            }
            // The count is delivered as a PxU8, so a record stops at 255 points and further ones
            // are dropped.
            if(pairs[pair].count < 255)
            {
               points.push_back(point);
               pairs[pair].count++;
            }
         }
      }
      // Sorting moves the records alone; their indices into the points stay valid.
      pairs.quickSort(ByActors());
      // Trigger pairs: found when new this step, lost when gone.
      for(int i = 0; i < now.size(); i++)
         if(touching.findLinearSearch(now[i]) == touching.size())
            triggers.push_back(PxTriggerPair{now[i].trigger, now[i].triggerActor, now[i].other, now[i].otherActor, PxPairFlag::eNOTIFY_TOUCH_FOUND, PxTriggerPairFlags()});
      // If A and B were touching and now B and C are, C has been reported as found above, A is
      // reported as lost here, and B gives no report.
      for(int i = 0; i < touching.size(); i++)
         if(now.findLinearSearch(touching[i]) == now.size())
            triggers.push_back(PxTriggerPair{touching[i].trigger, touching[i].triggerActor, touching[i].other, touching[i].otherActor, PxPairFlag::eNOTIFY_TOUCH_LOST, PxTriggerPairFlags()});
      // Replaced after both comparisons, as each needs the old list.
      touching = now;
   }

   // One onContact per actor pair; each shape pair's stream is patches of points that share a
   // normal, then the points, then one impulse per point.
   void deliverContacts()
   {
      // Without a receiver nothing is built; fetchResults still empties the lists.
      if(!events) return;
      for(int first = 0; first < pairs.size();)
      {
         // The sort has put one actor pair's records next to each other, so the run from first up
         // to end is one callback.
         int end = first + 1;
         while(end < pairs.size() && pairs[end].core0 == pairs[first].core0 && pairs[end].core1 == pairs[first].core1) end++;
         out.resize(0);
         stream.resize(0);
         // Offsets are kept instead of pointers because growing the stream can move it.
         btAlignedObjectArray<int> offsets;
         PxU16 headerFlags = 0;
         for(int p = first; p < end; p++)
         {
            const PairRecord &r = pairs[p];
            headerFlags |= r.headerFlags;
            offsets.push_back(stream.size());
            int patchCount = 0;
            btAlignedObjectArray<PxContactPatch> patches;
            for(int i = 0; i < r.count; i++)
            {
               const PointRecord &pt = points[r.first + i];
               // Just the latest patch is compared, and exactly. Normals n, n, m give two patches,
               // one from point 0 with 2 points and one from point 2 with 1; a further n would
               // open a third.
               if(!patches.size() || patches[patches.size() - 1].normal != pt.normal)
               {
                  patches.push_back(PxContactPatch{pt.normal, PxU16(i), 0, PxU8(r.faces ? PxContactPatch::eHAS_FACE_INDICES : 0)});
                  patchCount++;
               }
               patches[patches.size() - 1].nbContacts++;
            }
            append(patches.size() ? &patches[0] : nullptr, patches.size() * sizeof(PxContactPatch));
            for(int i = 0; i < r.count; i++)
            {
               const PointRecord &pt = points[r.first + i];
               const PxContactPoint cp{pt.position, pt.separation, pt.face0, pt.face1};
               append(&cp, sizeof(cp));
            }
            for(int i = 0; i < r.count; i++) append(&points[r.first + i].impulse, sizeof(PxReal));
            PxContactPair pair{};
            pair.shapes[0]          = r.shape0;
            pair.shapes[1]          = r.shape1;
            pair.contactCount       = PxU8(r.count);
            pair.patchCount         = PxU8(patchCount);
            // Covers patches and points but not impulses, so it is also the offset where the
            // impulses begin. Three points add 3 * 4 = 12 bytes of impulses to the required size.
            pair.contactStreamSize  = PxU16(patchCount * sizeof(PxContactPatch) + r.count * sizeof(PxContactPoint));
            pair.requiredBufferSize = PxU32(pair.contactStreamSize + r.count * sizeof(PxReal));
            pair.flags              = PxContactPairFlags(r.pairFlags);
            pair.events             = PxPairFlags(PxU16(PxPairFlag::eNOTIFY_TOUCH_PERSISTS | PxPairFlag::eNOTIFY_CONTACT_POINTS));
            out.push_back(pair);
         }
         for(int p = 0; p < out.size(); p++)                 // the stream has stopped growing
         {
            // The stream cannot be empty here: gather opens a record just before adding its first
            // point, so each pair has written at least one patch and one point.
            const PxU8 *const base = &stream[0] + offsets[p];
            out[p].contactPatches  = base;
            out[p].contactPoints   = base + out[p].patchCount * sizeof(PxContactPatch);
            out[p].contactImpulses = reinterpret_cast<const PxReal *>(base + out[p].contactStreamSize);
         }
         PxContactPairHeader header{};
         header.actors[0] = pairs[first].actor0;
         header.actors[1] = pairs[first].actor1;
         header.pairs     = &out[0];
         header.nbPairs   = PxU32(out.size());
         header.flags     = PxContactPairHeaderFlags(headerFlags);
         // The pair and stream buffers are reused for the next actor pair, so a receiver that
         // wants the data later must copy it during the call.
         events->onContact(header, &out[0], PxU32(out.size()));
         first = end;
      }
   }

   void append(const void *data, std::size_t size)
   {
      // The index is taken before the resize, and the write position from the array after it,
      // since the resize may move the memory.
      const int at = stream.size();
      stream.resize(at + int(size));
      if(size) std::memcpy(&stream[at], data, size);
   }

   PxSimulationEventCallback *events;
   PxCpuDispatcher           *dispatcherTasks;   // the step runs on the calling thread
   btDefaultCollisionConfiguration     *config     = nullptr;
   btCollisionDispatcher               *dispatcher = nullptr;
   btDbvtBroadphase                    *broadphase = nullptr;
   btSequentialImpulseConstraintSolver *solver     = nullptr;
   btAlignedObjectArray<ActorCore *>    actors;
   btAlignedObjectArray<PairRecord>     pairs;
   btAlignedObjectArray<PointRecord>    points;
   btAlignedObjectArray<PxTriggerPair>  triggers;   // reports waiting for fetchResults
   btAlignedObjectArray<Overlap>        touching;   // trigger overlaps after the last step
   btAlignedObjectArray<PxContactPair>  out;
   btAlignedObjectArray<PxU8>           stream;
   bool                                 pending = false;
   // The broadphase's ray test keeps its traversal stack in the broadphase: casts from several
   // reader threads take turns.
   mutable std::mutex                   rayLock;
};

void SceneRemove(Scene &scene, ActorCore &actor) { scene.remove(actor, true); }
void SceneAddObjects(Scene &scene, ActorCore &actor) { scene.add(actor); }
// leave true is the first half of a refresh, false the second; the reports and the actor's scene
// link are not touched by either.
void SceneReenter(Scene &scene, ActorCore &actor, bool leave) { if(leave) scene.remove(actor, false); else scene.add(actor); }

PxScene *NewScene(const PxSceneDesc &desc)
{
   // A scene is not built from an invalid description, so the constructor needs no checks of its
   // own.
   if(!desc.isValid())
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createScene: no CPU dispatcher or invalid gravity");
      return nullptr;
   }
   return New<Scene>(desc);
}

// --------------------------------------------------------------------------------- ray casts

namespace {

// Bullet asks needsCollision for an object whose bounds the ray meets and then calls
// addSingleResult per hit, in no promised order of distance. So the nearest block is tracked along
// the way, and raycast prunes the touches when the traversal is done.
class RayResult : public btCollisionWorld::RayResultCallback {
public:
   RayResult(const PxVec3 &origin, const PxVec3 &dir, PxReal distance, PxRaycastCallback &hits, PxHitFlags hitFlags,
             const PxQueryFilterData &filterData, PxQueryFilterCallback *filter)
      : origin(origin), dir(dir), distance(distance), hits(hits), hitFlags(hitFlags), filterData(filterData), filter(filter)
 {}

   bool needsCollision(btBroadphaseProxy *proxy)const override
   {
      if(stopped) return false;
      const btCollisionObject *const o = static_cast<const btCollisionObject *>(proxy->m_clientObject);
      const ActorCore *const a = ActorOf(o);
      if(!a || !filterData.flags.isSet(a->dynamic ? PxQueryFlag::eDYNAMIC : PxQueryFlag::eSTATIC)) return false;
      // A body is let through untested because its children can differ in flags and filter data;
      // they are tested one at a time when hit. An object of its own has a single shape, so it can
      // be refused here, before the costlier narrow test.
      return o->getUserIndex() == 1 || passes(*static_cast<const Shape *>(o->getUserPointer()));
   }

   btScalar addSingleResult(btCollisionWorld::LocalRayResult &r, bool normalInWorldSpace) override
   {
      if(stopped) return m_closestHitFraction;
      const btCollisionObject *const o = r.m_collisionObject;
      // A child index on a compound, a triangle on a mesh, and -1 where Bullet has no parts to
      // tell apart.
      const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      Shape *const s = ShapeOf(o, index);
      if(!s || !s->actor || !passes(*s)) return m_closestHitFraction;
      // Bullet meets a plane as the two triangles of a quad whose diagonal is the ray itself:
      // one hit per plane.
      if(s->type == PxGeometryType::ePLANE)
      {
         if(planes.findLinearSearch(s) < planes.size()) return m_closestHitFraction;
         planes.push_back(s);
      }
      PxRigidActor *const actor = &s->actor->self;
      PxQueryHitType::Enum type = PxQueryHitType::eBLOCK;
      PxHitFlags shapeFlags = hitFlags;
      if(filter && filterData.flags.isSet(PxQueryFlag::ePREFILTER))
      {
         // The pre-filter decides once per shape, however many of a mesh's triangles the ray meets.
         int at = 0;
         while(at < preFiltered.size() && preFiltered[at].shape != s) at++;
         if(at == preFiltered.size())
         {
            // The filter receives the flags in a variable of their own, so a change it makes
            // counts for this shape and not for the others.
            PreFiltered p{s, PxQueryHitType::eBLOCK, hitFlags};
            p.type = filter->preFilter(filterData.data, s, actor, p.flags);
            preFiltered.push_back(p);
         }
         type       = preFiltered[at].type;
         shapeFlags = preFiltered[at].flags;
         if(type == PxQueryHitType::eNONE) return m_closestHitFraction;
      }
      PxRaycastHit hit;
      hit.actor     = actor;
      hit.shape     = s;
      // On a body the index is that of a child, which must not pass for a triangle, so other types
      // get the no-face value.
      hit.faceIndex = s->type == PxGeometryType::eTRIANGLEMESH && index >= 0 ? PxU32(index) : 0xffffffffu;
      // Some shapes report the normal in object space. Just the rotation is applied to it, as a
      // direction is not moved by the object's position.
      const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : o->getWorldTransform().getBasis() * r.m_hitNormalLocal;
      hit.normal    = ToPx(n).getNormalized();
      // Bullet gives the hit as a share of the ray: 0.25 on a ray of 40 is a distance of 10. As
      // dir has unit length, the position follows from it directly.
      hit.distance  = r.m_hitFraction * distance;
      hit.position  = origin + dir * hit.distance;
      // Keeps the flags for the fields filled in above, so that a hit does not claim data it
      // lacks.
      hit.flags     = shapeFlags & PxHitFlags(PxU16(PxHitFlag::ePOSITION | PxHitFlag::eNORMAL | PxHitFlag::eFACE_INDEX));
      // Runs on the finished hit, and its answer replaces the pre-filter's.
      if(filter && filterData.flags.isSet(PxQueryFlag::ePOSTFILTER))
      {
         type = filter->postFilter(filterData.data, hit);
         if(type == PxQueryHitType::eNONE) return m_closestHitFraction;
      }
      // Applied after both filters, so with eNO_BLOCK neither of them can produce a blocking hit.
      if(type == PxQueryHitType::eBLOCK && filterData.flags.isSet(PxQueryFlag::eNO_BLOCK)) type = PxQueryHitType::eTOUCH;
      if(type == PxQueryHitType::eTOUCH) touch(hit);
      else if(!hits.hasBlock || hit.distance < hits.block.distance)
      {
         hits.block    = hit;
         hits.hasBlock = true;
      }
      // One accepted hit answers the query; stopped makes the remaining calls return at once, as
      // Bullet's traversal itself is not broken off.
      if(filterData.flags.isSet(PxQueryFlag::eANY_HIT)) stopped = true;
      // The fraction stays where it was, so that Bullet goes on to every hit along the ray.
      return m_closestHitFraction;
   }

private:
   bool passes(const Shape &s)const
   {
      // A word0 of 0 in the query accepts all query shapes. Otherwise one shared bit is enough: 6
      // against a shape's 2 gives 2 and passes, 6 against 1 gives 0 and is refused.
      if(!s.flags.isSet(PxShapeFlag::eSCENE_QUERY_SHAPE)) return false;
      return !filterData.data.word0 || (filterData.data.word0 & s.query.word0);
   }

   void touch(const PxRaycastHit &hit)
   {
      if(!hits.touches || !hits.maxNbTouches) return;           // a buffer keeping no touches
      // A full buffer is handed over before the new hit is stored: with room for 4, the fifth
      // touch sends off the first four and becomes entry 0. A false answer ends the query, and the
      // new hit is not stored.
      if(hits.nbTouches == hits.maxNbTouches)
      {
         if(!hits.processTouches(hits.touches, hits.nbTouches)) { stopped = true; return; }
         hits.nbTouches = 0;
      }
      hits.touches[hits.nbTouches++] = hit;
   }

   PxVec3 origin, dir;
   PxReal distance;
   PxRaycastCallback &hits;
   PxHitFlags hitFlags;
   const PxQueryFilterData &filterData;
   PxQueryFilterCallback *filter;
   struct PreFiltered { const Shape *shape; PxQueryHitType::Enum type; PxHitFlags flags; };
   btAlignedObjectArray<const Shape *> planes;          // planes already hit
   btAlignedObjectArray<PreFiltered>   preFiltered;     // the pre-filter's answer for each shape met
   bool stopped = false;
};

} // namespace

bool Scene::raycast(const PxVec3 &origin, const PxVec3 &dir, PxReal distance, PxRaycastCallback &hitCall, PxHitFlags hitFlags,
                    const PxQueryFilterData &filterData, PxQueryFilterCallback *filterCall, const PxQueryCache *)const
{
   // Cleared before the checks, so a refused cast leaves no hits from an earlier one.
   hitCall.hasBlock  = false;
   hitCall.nbTouches = 0;
   // The tolerance is on the squared length: 1.0004 squares to about 1.0008 and passes, 1.001
   // squares to about 1.002 and does not. Hit distances rely on the unit length.
   if(!origin.isFinite() || !dir.isFinite() || std::fabs(dir.magnitudeSquared() - 1) > 1e-3f || !(distance >= 0) || !std::isfinite(distance))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "raycast: the direction is not a unit vector or the distance is negative");
      return false;
   }
   RayResult result(origin, dir, distance, hitCall, hitFlags, filterData, filterCall);
   {
      // The filter and touch callbacks run with this lock held, so they must not cast into the
      // same scene: the mutex is not recursive.
      std::lock_guard<std::mutex> lock(rayLock);
      world->rayTest(ToBt(origin), ToBt(origin + dir * distance), result);
   }
   if(hitCall.hasBlock)                                 // touches beyond the blocking hit are hidden by it
   {
      // Compacts in place, as kept does not run ahead of i. With the block at 5, touches at 3, 7
      // and 5 leave 3 and 5, since an equal distance is kept.
      PxU32 kept = 0;
      for(PxU32 i = 0; i < hitCall.nbTouches; i++)
         if(hitCall.touches[i].distance <= hitCall.block.distance) hitCall.touches[kept++] = hitCall.touches[i];
      hitCall.nbTouches = kept;
   }
   // Comes after the pruning so that the callback object sees the final touches.
   hitCall.finalizeQuery();
   return hitCall.hasAnyHits();
}

} // namespace physx::internal

bool physx::PxCombinedMaterialForTest(const PxShape &a, const PxShape &b, PxReal &friction, PxReal &restitution)
{
   using namespace internal;
   const btCollisionObject *const oa = ObjectOf(static_cast<const Shape &>(a)), *const ob = ObjectOf(static_cast<const Shape &>(b));
   // Asks through the installed callbacks, so the answer is what Bullet gets for the two objects.
   // On false the outputs are not written.
   if(!oa || !ob || !gCalculateCombinedFrictionCallback || !gCalculateCombinedRestitutionCallback) return false;
   friction    = gCalculateCombinedFrictionCallback(oa, ob);
   restitution = gCalculateCombinedRestitutionCallback(oa, ob);
   return true;
}

// The scene must come from NewScene, and it keeps ownership: the world is gone once the scene is
// released.
btCollisionWorld *physx::PxBulletWorldForBench(PxScene &scene) { return static_cast<internal::Scene &>(scene).world; }
