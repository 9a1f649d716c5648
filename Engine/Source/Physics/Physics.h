#pragma once
// Physics: the process-wide physics object. The simulation step and its history, the built-in
// materials, the physics lock, the report callbacks and the vehicles stepped with the scene.
//
// The physics lock: writers for every change of the physics library's state (the step, actor,
// mesh and material creation and release), readers for ray queries; read locks re-enter per
// thread, and a writer may take read locks. Inside it the writer lock comes before the list lock.
#include "Memory/Memc.h"
#include "Misc/Sync.h"
#include "Misc/Vec.h"
#include "Physics/PhysMtrl.h"

#include <atomic>

namespace physx { class PxActor; class PxShape; }

namespace TG {

struct PhysHitCallback;
struct Vehicle;

struct ActorInfo {                         // a library actor as reports and ray hits describe it
   Byte            collision = 0;          // the shape takes part in contacts
   Byte            dynamic   = 0;          // a rigid dynamic that is not kinematic
   UInt            group     = 0;          // collision group: word 0 of the shape's simulation filter data
   Ptr             user      = nullptr;    // the actor's user data
   CChar8         *name      = nullptr;    // the actor's name
   physx::PxActor *actor     = nullptr;

   ActorInfo() = default;
   explicit ActorInfo(const physx::PxShape *shape); // all zero for a null shape or one without an actor
};

struct ContactPoint {
   Vec pos;                                // world position
   Vec normal;
   Vec force;                              // the point's impulse over the step time (the impulse for a zero step)
};

enum TRIGGER_STATE : Int {                 // what a trigger report says of the pair
   TRIGGER_ENTER,
   TRIGGER_STAY,
   TRIGGER_EXIT,
};

using ContactReportFunc = void (*)(const ActorInfo &actor0, const ActorInfo &actor1, const ContactPoint *points, Int count);
using TriggerReportFunc = void (*)(const ActorInfo &trigger, const ActorInfo &other, TRIGGER_STATE state);

struct PhysicsClass {
   PhysMtrl          materials[3];         // built-in; the first is the default one
   PhysMtrl         &defaultMaterial = materials[0]; // every shape the actors create, and an actor given none
   void            (*stepCallback)() = nullptr; // the end of every step's callbacks
   Byte              simulating     = 0;   // a step started and not yet collected by stopSimulation
   Byte              simulatedNow   = 0;   // the current frame ran a step
   Byte              simulatedPrev  = 0;
   Byte              simulatedPrev2 = 0;
   Byte              groupTable[32][32] = {}; // collision groups that touch
   Int               precision      = 0;   // 0: the step rate follows the display's refresh rate
   Int               hz             = 0;   // steps per second
   std::atomic<Int>  pendingSteps{0};      // steps still to simulate; tested before the lock is taken
   Int               completedSteps = 0;   // frames collected by stopSimulation
   UInt              groupRayMasks[32] = {}; // per collision group: the groups a vehicle's wheel rays hit
   Flt               skin           = 0;   // contact offset of every created shape
   Flt               simTimePrev    = 0;   // simTime of the previous frame
   Flt               simTime        = 0;   // seconds spent collecting, in step callbacks and starting steps
   Flt               frameTime      = 0;
   Flt               frameTimeNext  = 0;
   Flt               frameTimePrev  = 0;
   Flt               stepTimeHz     = 0;   // 1 / hz, written by the display
   Flt               stepTime       = 0;   // seconds per step: every simulate, and the time base of contact forces
   Flt               dt             = 0;   // the step time inside step callbacks, the frame's time outside
   UInt              reserved32     = 0;
   ULong             reserved64     = 0;
   ReadWriteSync     lock;
   ContactReportFunc contactReport  = nullptr;
   TriggerReportFunc triggerReport  = nullptr;
   Memc<Vehicle *>   vehicles;             // stepped last to first in every step

   PhysicsClass() = default;
  ~PhysicsClass();
   PhysicsClass(const PhysicsClass &) = delete;
   PhysicsClass &operator=(const PhysicsClass &) = delete;

   void          update        ();         // at most one pending step; nothing while none is pending
   // Every static and dynamic shape of the groups (bits of collision groups) the segment from
   // from to from + move touches goes to the callback; read side of the lock. PhysHit.h.
   void          ray           (const Vec &from, const Vec &move, PhysHitCallback &callback, UInt groups);
   PhysicsClass &stopSimulation();         // collects a started simulation and shifts the history
   void          del           ();         // shut-down: the library's objects, both physics caches, the materials

private:
   void stepCallbacks();                   // after every fetchResults, write lock held
};
extern PhysicsClass Physics;

} // namespace TG
