#pragma once
// What the simulation reports while fetchResults runs, on the thread that calls it: contacts
// between actor pairs that asked for them, shapes entering and leaving triggers, breaking joints,
// actors falling asleep and waking up.
#include "PxContact.h"
#include "PxFiltering.h"
#include "foundation/PxFlags.h"

#include <cstring>

namespace physx {

class PxActor;
class PxRigidActor;
class PxRigidBody;
class PxShape;
class PxTransform;
struct PxConstraintInfo;

struct PxContactPairHeaderFlag {
   enum Enum {
      eREMOVED_ACTOR_0 = 1 << 0,              // the actor was released during the step
      eREMOVED_ACTOR_1 = 1 << 1,
   };
};
using PxContactPairHeaderFlags = PxFlags<PxContactPairHeaderFlag::Enum, PxU16>;

struct PxContactPair;

struct PxContactPairHeader {
   PxActor                  *actors[2];
   const PxContactPair      *pairs;
   PxU32                     nbPairs;
   PxContactPairHeaderFlags  flags;
};

struct PxContactPairFlag {
   enum Enum {
      eREMOVED_SHAPE_0             = 1 << 0,
      eREMOVED_SHAPE_1             = 1 << 1,
      eACTOR_PAIR_HAS_FIRST_TOUCH  = 1 << 2,
      eACTOR_PAIR_LOST_TOUCH       = 1 << 3,
      eINTERNAL_HAS_IMPULSES       = 1 << 4,  // contactImpulses holds one impulse per point
      eINTERNAL_CONTACTS_ARE_FLIPPED = 1 << 5,
   };
};
using PxContactPairFlags = PxFlags<PxContactPairFlag::Enum, PxU16>;

// One contact point as the report's reader sees it.
struct PxContactPairPoint {
   PxVec3 position;
   PxReal separation;
   PxVec3 normal;
   PxU32  internalFaceIndex0;                 // PXC_CONTACT_NO_FACE_INDEX when the patch names none
   PxVec3 impulse;                            // normal times the point's impulse; zero without impulses
   PxU32  internalFaceIndex1;
};

struct PxContactPair {
   PxShape            *shapes[2];
   const PxU8         *contactPatches;        // patchCount PxContactPatch records
   const PxU8         *contactPoints;         // contactCount PxContactPoint records
   const PxReal       *contactImpulses;       // contactCount impulses, with eINTERNAL_HAS_IMPULSES
   PxU32               requiredBufferSize;    // bytes of the three arrays together
   PxU8                contactCount;
   PxU8                patchCount;
   PxU16               contactStreamSize;
   PxContactPairFlags  flags;
   PxPairFlags         events;

   // Up to bufferSize points in patch order; the number written. Points a patch places outside
   // the pair's contactCount are not read.
   PxU32 extractContacts(PxContactPairPoint *userBuffer, PxU32 bufferSize)const
   {
      if(!userBuffer || !contactPatches || !contactPoints) return 0;
      const bool impulses = flags.isSet(PxContactPairFlag::eINTERNAL_HAS_IMPULSES) && contactImpulses;
      PxU32 written = 0;
      for(PxU32 p = 0; p < patchCount; p++)
      {
         PxContactPatch patch;
         std::memcpy(&patch, contactPatches + p * sizeof(PxContactPatch), sizeof(patch));
         const bool faces = (patch.flags & PxContactPatch::eHAS_FACE_INDICES) != 0;
         for(PxU32 i = patch.startContactIndex, end = i + patch.nbContacts; i < end && i < contactCount; i++)
         {
            if(written >= bufferSize) return written;
            PxContactPoint point;
            std::memcpy(&point, contactPoints + i * sizeof(PxContactPoint), sizeof(point));
            PxContactPairPoint &dst = userBuffer[written++];
            dst.position           = point.point;
            dst.separation         = point.separation;
            dst.normal             = patch.normal;
            dst.internalFaceIndex0 = faces ? point.internalFaceIndex0 : PXC_CONTACT_NO_FACE_INDEX;
            dst.internalFaceIndex1 = faces ? point.internalFaceIndex1 : PXC_CONTACT_NO_FACE_INDEX;
            dst.impulse            = impulses ? patch.normal * contactImpulses[i] : PxVec3(0);
         }
      }
      return written;
   }
};

struct PxTriggerPairFlag {
   enum Enum {
      eREMOVED_SHAPE_TRIGGER = 1 << 0,        // released during the step
      eREMOVED_SHAPE_OTHER   = 1 << 1,
   };
};
using PxTriggerPairFlags = PxFlags<PxTriggerPairFlag::Enum, PxU8>;

struct PxTriggerPair {
   PxShape            *triggerShape;
   PxRigidActor       *triggerActor;
   PxShape            *otherShape;
   PxRigidActor       *otherActor;
   PxPairFlag::Enum    status;                // eNOTIFY_TOUCH_FOUND or eNOTIFY_TOUCH_LOST
   PxTriggerPairFlags  flags;
};

class PxSimulationEventCallback {
public:
   virtual void onConstraintBreak(PxConstraintInfo *constraints, PxU32 count) = 0;
   virtual void onWake           (PxActor **actors, PxU32 count) = 0;
   virtual void onSleep          (PxActor **actors, PxU32 count) = 0;
   virtual void onContact        (const PxContactPairHeader &pairHeader, const PxContactPair *pairs, PxU32 nbPairs) = 0;
   virtual void onTrigger        (PxTriggerPair *pairs, PxU32 count) = 0;
   virtual void onAdvance        (const PxRigidBody *const *bodyBuffer, const PxTransform *poseBuffer, const PxU32 count) = 0;
   virtual ~PxSimulationEventCallback() {}
};

} // namespace physx
