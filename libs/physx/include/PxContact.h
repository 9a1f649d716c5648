#pragma once
// The contact stream of one shape pair as the simulation hands it to the contact report: patches
// of points that share a normal, the points themselves and, when present, one impulse per point.
// Patches and points are packed records; they are read by copy, so the stream needs no alignment.
#include "foundation/PxVec3.h"

namespace physx {

constexpr PxU32 PXC_CONTACT_NO_FACE_INDEX = 0xffffffffu;

struct PxContactPatch {
   enum PxContactPatchFlags {
      eHAS_FACE_INDICES = 1 << 0,             // the points of the patch name the faces they touch
   };

   PxVec3 normal;                             // from the second shape towards the first
   PxU16  startContactIndex;                  // its first point in the pair's point array
   PxU8   nbContacts;
   PxU8   flags;                              // PxContactPatchFlags
};

struct PxContactPoint {
   PxVec3 point;                              // world position
   PxReal separation;                         // negative while penetrating
   PxU32  internalFaceIndex0;                 // meaningful only with eHAS_FACE_INDICES
   PxU32  internalFaceIndex1;
};

} // namespace physx
