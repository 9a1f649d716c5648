#pragma once
// Scene queries: what a hit carries, where hits go, and how the caller filters them.
#include "PxFiltering.h"
#include "foundation/PxFlags.h"
#include "foundation/PxVec3.h"

namespace physx {

class PxRigidActor;
class PxShape;

struct PxHitFlag {
   enum Enum {
      ePOSITION      = 1 << 0,
      eNORMAL        = 1 << 1,
      eUV            = 1 << 3,
      eASSUME_NO_INITIAL_OVERLAP = 1 << 4,
      eMESH_MULTIPLE = 1 << 5,                // every hit on a mesh, not only the nearest
      eMESH_ANY      = 1 << 6,
      eMESH_BOTH_SIDES = 1 << 7,
      eFACE_INDEX    = 1 << 10,
      eDEFAULT       = ePOSITION | eNORMAL | eFACE_INDEX,
   };
};
using PxHitFlags = PxFlags<PxHitFlag::Enum, PxU16>;

struct PxQueryHit {
   PxRigidActor *actor     = nullptr;
   PxShape      *shape     = nullptr;
   PxU32         faceIndex = 0xffffffffu;     // the triangle of a mesh; none for other geometries
};

struct PxLocationHit : PxQueryHit {
   PxHitFlags flags;
   PxVec3     position;
   PxVec3     normal;
   PxReal     distance = 0;
};

struct PxRaycastHit : PxLocationHit {
   PxReal u = 0, v = 0;
};

// Receives the hits of one query: the blocking one (the nearest) and touches, which overflow
// through processTouches when the buffer is full.
template<typename HitType> struct PxHitCallback {
   PxHitCallback(HitType *aTouches, PxU32 aMaxNbTouches) : hasBlock(false), touches(aTouches), maxNbTouches(aMaxNbTouches), nbTouches(0) {}
   virtual ~PxHitCallback() {}
   // The buffer is full; false ends the query.
   virtual bool processTouches(const HitType *buffer, PxU32 nbHits) = 0;
   virtual void finalizeQuery() {}
   bool hasAnyHits() { return hasBlock || nbTouches > 0; }

   HitType  block;
   bool     hasBlock;
   HitType *touches;
   PxU32    maxNbTouches;
   PxU32    nbTouches;
};

template<typename HitType> struct PxHitBuffer : PxHitCallback<HitType> {
   PxHitBuffer(HitType *aTouches = nullptr, PxU32 aMaxNbTouches = 0) : PxHitCallback<HitType>(aTouches, aMaxNbTouches) {}
   bool processTouches(const HitType *, PxU32) override { return false; }
   PxU32          getNbAnyHits()const  { return this->nbTouches + (this->hasBlock ? 1 : 0); }
   PxU32          getNbTouches()const  { return this->nbTouches; }
   const HitType &getTouch(PxU32 i)const { return this->touches[i]; }
};

using PxRaycastCallback = PxHitCallback<PxRaycastHit>;
using PxRaycastBuffer   = PxHitBuffer<PxRaycastHit>;

struct PxQueryFlag {
   enum Enum {
      eSTATIC     = 1 << 0,
      eDYNAMIC    = 1 << 1,
      ePREFILTER  = 1 << 2,
      ePOSTFILTER = 1 << 3,
      eANY_HIT    = 1 << 4,
      eNO_BLOCK   = 1 << 5,
   };
};
using PxQueryFlags = PxFlags<PxQueryFlag::Enum, PxU16>;

struct PxQueryHitType {
   enum Enum {
      eNONE  = 0,                            // dropped
      eTOUCH = 1,                            // kept, the query goes on
      eBLOCK = 2,                            // kept as the nearest blocking hit
   };
};

// A shape takes part when word 0 of the query is 0 or shares a bit with word 0 of the shape's
// query filter data, and its actor's kind (static, dynamic) is in the flags.
struct PxQueryFilterData {
   PxQueryFilterData() : flags(PxQueryFlags(PxU16(PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC))) {}
   PxQueryFilterData(const PxFilterData &fd, PxQueryFlags f) : data(fd), flags(f) {}
   explicit PxQueryFilterData(PxQueryFlags f) : flags(f) {}

   PxFilterData data;
   PxQueryFlags flags;
};

class PxQueryFilterCallback {
public:
   virtual PxQueryHitType::Enum preFilter (const PxFilterData &filterData, const PxShape *shape, const PxRigidActor *actor, PxHitFlags &queryFlags) = 0;
   virtual PxQueryHitType::Enum postFilter(const PxFilterData &filterData, const PxQueryHit &hit) = 0;
   virtual ~PxQueryFilterCallback() {}
};

struct PxQueryCache;

} // namespace physx
