#pragma once
// The four words a shape carries for collision filtering; word 0 is the engine's collision group.
#include "foundation/PxFlags.h"

namespace physx {

struct PxFilterData {
   PxFilterData() : word0(0), word1(0), word2(0), word3(0) {}
   PxFilterData(PxU32 w0, PxU32 w1, PxU32 w2, PxU32 w3) : word0(w0), word1(w1), word2(w2), word3(w3) {}

   PxU32 word0, word1, word2, word3;
};

// What a pair of shapes asks of the simulation and its reports.
struct PxPairFlag {
   enum Enum {
      eSOLVE_CONTACT        = 1 << 0,
      eMODIFY_CONTACTS      = 1 << 1,
      eNOTIFY_TOUCH_FOUND   = 1 << 2,
      eNOTIFY_TOUCH_PERSISTS = 1 << 3,
      eNOTIFY_TOUCH_LOST    = 1 << 4,
      eNOTIFY_CONTACT_POINTS = 1 << 9,
   };
};
using PxPairFlags = PxFlags<PxPairFlag::Enum, PxU16>;

} // namespace physx
