#pragma once
// Actor: the engine's handle of one rigid actor in the physics scene. It owns the library's actor,
// keeps a reference on every PhysMesh its shapes use, and carries an ignore id. Every actor is
// created at the origin; its shapes carry their own placement in their local poses.
//
// Creation runs under the physics write lock and needs the scene; release works without either.
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Shape.h"

namespace physx { class PxQuat; class PxRigidActor; class PxRigidDynamic; class PxConvexMesh; class PxTriangleMesh; }

namespace TG {

struct PhysBody;
struct PhysMesh;
struct PhysMtrl;
struct PhysPart;

struct PhysShapeList {                     // what an actor is built from
   struct ShapeRecord   { Flt density = 0; Shape shape{}; };
   struct ConvexRecord  { Flt density = 0; Vec scale{1, 1, 1}; physx::PxConvexMesh   *convex  = nullptr; };
   struct TriMeshRecord { Flt density = 0; Vec scale{1, 1, 1}; physx::PxTriangleMesh *triMesh = nullptr; };
   struct Lists {
      Memc<ShapeRecord>   shapes;
      Memc<ConvexRecord>  convexes;
      Memc<TriMeshRecord> triMeshes;
      Memc<PhysMesh *>    meshRefs;        // one reference held on each
   };

   Lists    *lists    = nullptr;           // made on the first append
   PhysMtrl *material = nullptr;           // null: the default material

   PhysShapeList() = default;
  ~PhysShapeList() { del(); }
   PhysShapeList(const PhysShapeList &) = delete;
   PhysShapeList &operator=(const PhysShapeList &) = delete;

   void del     ();                        // the mesh references released, the lists freed
   void addShape(const Shape &shape, Flt density); // box, ball, capsule as they are; oriented box, tube, plane (density 0); others nothing
   void addOBox (const OBox &obox, Flt density);
   void addTube (const Cylinder &tube, Flt density); // four oriented boxes with the cylinder's mass
   void addPart (const PhysPart &part, Flt density, const Vec &scale);

private:
   Lists &need();
};

struct Actor {
   physx::PxRigidActor   *actor   = nullptr;
   physx::PxRigidDynamic *dynamic = nullptr; // the same object when the actor is dynamic
   Mems<PhysMesh *>       meshes;          // one reference held on each
   Int                    ignoreId = 0;    // row of the ignore table, 0 = none

   Actor() = default;
  ~Actor() { del(); }
   Actor(const Actor &) = delete;
   Actor &operator=(const Actor &) = delete;

   // A static actor of the body; failing ends the program with a report on the body.
   Actor &create(const PhysBody &body, const Vec &scale = Vec(1, 1, 1));
   Bool   createFromShapes(const PhysShapeList &list, Flt density); // true and no actor for empty lists
   Bool   createShape  (const Shape &shape, Flt density); // type 0: released, true; a type no actor takes: released, false
   Bool   createBox    (const Box      &box,     Flt density);
   Bool   createOBox   (const OBox     &obox,    Flt density);
   Bool   createBall   (const Ball     &ball,    Flt density);
   Bool   createCapsule(const Capsule  &capsule, Flt density);
   Bool   createTube   (const Cylinder &tube,    Flt density);
   Bool   createPlane  (const Plane    &plane);  // always static

   Actor &del     ();                      // the library's actor released, the ignore id given back, the meshes released last to first
   Actor &group   (Int group);             // 0 to 31 on every shape; others change nothing
   Bool   material(PhysMtrl *material);    // null: the default one; false without an actor or a library material
   Matrix matrix  ()const;                 // the pose; the identity without an actor
   Actor &matrix  (const Matrix &m);       // placed at m's position, turned by its axes with their scale taken out; nothing without an actor

private:
   Bool createFromBody(const PhysBody &body, const Vec &scale);
   Bool createMeshActor(PhysMesh &mesh, const Vec &scale);
   Bool begin(Flt density, Bool canMove); // after del: the new actor at the origin; false without a scene
   Bool finish(Flt density);               // mass, group, default material, into the scene; false releases
};

// The library's rotations and the engine's matrices (rows = axes).
Bool          HasScene();                 // the library and its scene exist: actors can be made
physx::PxQuat ToPxQuat(const Matrix3 &m);
Matrix3       ToMatrix3(const physx::PxQuat &q); // divided by the squared length: any non-zero quaternion

void ReleaseIgnoreId(Int id);              // the id's table row and column cleared, the id back to the free ids

} // namespace TG
