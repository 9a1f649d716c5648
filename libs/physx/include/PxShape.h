/*
 * Defines the interface through which a rigid actor's collision shape is placed, filtered, flagged
 * and given materials. The flags decide which parts of the SDK see the shape, and two separate
 * sets of filter data serve simulation and scene queries. Geometry is read back by value through
 * one getter per type, so a caller either checks getGeometryType first or tries the getters in
 * turn.
 */
#pragma once
// One collision shape attached to a rigid actor.
#include "PxFiltering.h"
#include "common/PxBase.h"
#include "geometry/PxGeometry.h"

namespace physx {

class PxMaterial;
class PxRigidActor;

struct PxShapeFlag {
   enum Enum {
      eSIMULATION_SHAPE  = 1 << 0,            // takes part in contacts
      eSCENE_QUERY_SHAPE = 1 << 1,
      // Overlaps are reported through onTrigger as touch found or lost, not as contact points.
      eTRIGGER_SHAPE     = 1 << 2,
      eVISUALIZATION     = 1 << 3,
   };
};
using PxShapeFlags = PxFlags<PxShapeFlag::Enum, PxU8>;

class PxShape : public PxBase {
public:
   virtual PxRigidActor *getActor               ()const = 0;  // null while attached to none
   virtual PxShapeFlags  getFlags               ()const = 0;
   virtual PxFilterData  getSimulationFilterData()const = 0;
   virtual void          setSimulationFilterData(const PxFilterData &data) = 0;
   virtual PxFilterData  getQueryFilterData     ()const = 0;
   virtual void          setQueryFilterData     (const PxFilterData &data) = 0;
   virtual void          setFlag                (PxShapeFlag::Enum flag, bool value) = 0; // not while in a scene for the trigger flag
   virtual void          setFlags               (PxShapeFlags flags) = 0;
   // The world pose is the actor's pose times this one: an unturned actor at (10, 0, 0) with a
   // shape at (0, 2, 0) puts the shape at (10, 2, 0).
   virtual PxTransform   getLocalPose           ()const = 0;  // in the actor's frame
   virtual void          setLocalPose           (const PxTransform &pose) = 0;
   virtual void          setContactOffset       (PxReal offset) = 0;
   virtual PxReal        getContactOffset       ()const = 0;
   virtual void          setMaterials           (PxMaterial *const *materials, PxU16 materialCount) = 0;
   virtual PxU16         getNbMaterials         ()const = 0;
   // Copies at most bufferSize pointers, beginning at startIndex, and returns how many were
   // written; getNbMaterials gives the size needed for the whole list.
   virtual PxU32         getMaterials           (PxMaterial **userBuffer, PxU32 bufferSize, PxU32 startIndex = 0)const = 0;
   virtual PxGeometryType::Enum getGeometryType ()const = 0;
   // Each false (leaving the argument alone) when the shape's geometry is of another type.
   virtual bool          getBoxGeometry         (PxBoxGeometry &geometry)const = 0;
   virtual bool          getSphereGeometry      (PxSphereGeometry &geometry)const = 0;
   virtual bool          getCapsuleGeometry     (PxCapsuleGeometry &geometry)const = 0;
   virtual bool          getPlaneGeometry       (PxPlaneGeometry &geometry)const = 0;
   virtual bool          getConvexMeshGeometry  (PxConvexMeshGeometry &geometry)const = 0;
   virtual bool          getTriangleMeshGeometry(PxTriangleMeshGeometry &geometry)const = 0;
   const char *getConcreteTypeName()const override { return "PxShape"; }
   // True for "PxShape" and, through the base, for "PxBase"; the comparison is by exact,
   // case-sensitive text.
   bool isKindOf(const char *superClass)const override { return !std::strcmp("PxShape", superClass) || PxBase::isKindOf(superClass); }

   // Belongs to the application; the constructor sets it to null.
   void *userData;

protected:
   PxShape() : PxBase(PxConcreteType::eSHAPE), userData(nullptr) {}
};

} // namespace physx
