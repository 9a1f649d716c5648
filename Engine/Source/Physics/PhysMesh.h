#pragma once
// PhysMesh: the collision geometry of one convex or triangle-mesh part, in up to four forms: the
// editable source geometry, the cooked stream, a block of Bullet data that is only kept and saved,
// and the library's mesh object made from the cooked stream. Meshes live in one store and are
// shared by reference: every part and actor built from one holds a reference.
//
// Library objects are made and released only under the physics write lock, with the pointer
// checked again once the lock is held. The store lock is taken alone.
#include "Misc/Shape.h"

#include "PxPhysicsAPI.h"

#include <atomic>

namespace TG {

struct MeshGeometry;

enum PHYS_TYPE : Byte {                    // what a body part is
   PHYS_NONE,
   PHYS_SHAPE,                             // a primitive Shape
   PHYS_CONVEX,                            // a convex hull PhysMesh
   PHYS_MESH,                              // a triangle-mesh PhysMesh
};

struct PhysMesh {
   Byte              type       = 0;       // PHYS_CONVEX or PHYS_MESH, 0 when cleared
   std::atomic<Int>  refs{0};
   Box               box        = {};
   Ball              ball       = {};
   MeshGeometry     *geometry   = nullptr; // the source geometry, owned
   Byte             *cooked     = nullptr; // the cooked stream, owned
   Int               cookedSize = 0;
   Byte             *bulletData = nullptr; // owned; only loaded, saved and reported
   Int               bulletSize = 0;
   physx::PxConvexMesh   *convex  = nullptr;
   physx::PxTriangleMesh *triMesh = nullptr;
   Ptr               other      = nullptr; // a third object slot; nothing sets it

   PhysMesh() = default;
  ~PhysMesh() { del(); }
   PhysMesh(const PhysMesh &) = delete;
   PhysMesh &operator=(const PhysMesh &) = delete;

   void      swap        (PhysMesh &other); // every field
   void      freeCooked  ();
   void      freeGeometry();
   void      freeBullet  ();

   Bool      setBox      ();               // box and ball from the geometry or the library object; false and zeros with neither
   void      createPhysX ();               // the library object from cooked (cooking first when needed); nothing without the SDK
   void      adjustCooked();               // out-of-date cooked data dropped or converted, then createPhysX
   PhysMesh &addRef      ();
   void      release     ();               // at 0 references: cleared and out of the store
   void      del         ();               // library objects released, everything freed and cleared

   // Called on a temporary: its contents move into a new store element with one reference, the
   // temporary is left cleared. The element.
   PhysMesh *store();
   static Int StoreElms();                 // elements in the store
};

extern std::atomic<Int> PhysMeshCookCount; // triangle meshes cooked when their library object was made
extern Dbl              PhysMeshCookTime;  // milliseconds spent making triangle-mesh objects, cooking included; physics write lock

// The engine's memory streams between the physics library and its callers.
struct OutputStream : physx::PxOutputStream {
   Int   size     = 0;
   Int   capacity = 0;
   Byte *data     = nullptr;

   OutputStream() = default;
  ~OutputStream();
   OutputStream(const OutputStream &) = delete;
   OutputStream &operator=(const OutputStream &) = delete;

   physx::PxU32 write(const void *src, physx::PxU32 count) override; // grows to size + count + 8192 when full
   Byte        *take ();               // the block handed over, the stream emptied
};

struct InputStream : physx::PxInputStream {
   Int         pos  = 0;
   Int         size = 0;
   const Byte *data = nullptr;             // not owned

   InputStream(const Byte *bytes, Int count) : size(count > 0 ? count : 0), data(bytes) {}
   physx::PxU32 read(void *dest, physx::PxU32 count) override;
};

} // namespace TG
