#pragma once
// Everything an area holds besides its objects' run-time state: its own meshes and body, the
// designer's object records and what is derived from them, heightmap images and materials, water,
// decals, mesh overlays, the navigation tile and the path grid. Stored as a "CHNK" container of
// named, versioned chunks; the same bytes are an area file's and a generation cache file's body.
#include "Game/Area.h"
#include "Game/AreaPath.h"
#include "Game/Decals.h"
#include "Game/Object.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Shader/WaterMesh.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshPtr.h"
#include "Physics/Actor.h"
#include "Physics/PhysBody.h"

namespace TG {

struct ChunkWriter;
struct NavMeshCell;

namespace Game {

struct Area::Data {
   struct ObjectRecord {                   // a designer's object and its id
      Object obj;
      UID    guid;
   };
   struct Embedded {                       // an EMBED_OBJECT record kept as a static object
      Object  *base  = nullptr;            // one reference into the "Object" cache
      PhysBody*phys  = nullptr;            // one reference into the "PhysBody" cache
      Matrix   matrix;                     // the record's aligned matrix
      Actor    actor;
      Int      variation = 0;              // the mesh variation index
      // kept for area drawing, which lies outside the area data
      ULong    drawKey   = 0;
      Int      drawFirst = -1, drawLast = -1;
      Int      drawFrame = -2147483647 - 1;
      Int      drawCount = 1;

      Embedded() = default;
     ~Embedded();
      Embedded(const Embedded &) = delete;
      Embedded &operator=(const Embedded &) = delete;
   };
   struct Instance {
      Matrix matrix;
      Actor  actor;
   };
   struct Instanced {                      // EMBED_MESH records sharing a mesh, a variation and a body
      MeshPtr        mesh;
      Int            variation = 0;
      PhysBody      *phys = nullptr;       // one reference into the "PhysBody" cache
      Memc<Instance> instances;

      Instanced() = default;
     ~Instanced();
      Instanced(const Instanced &) = delete;
      Instanced &operator=(const Instanced &) = delete;
   };
   struct ScatterItem {                    // a generated placement; never stored
      Vec  pos{0, 0, 0};                   // area-local x, absolute height, area-local z
      Flt  scale = 1, rotation = 0;
      Byte type  = 0;
   };

   Byte               tileRel      = 0;    // positions relative to the area's corner
   Byte               authoredVoid = 0;    // authored as empty: never counts as empty
   Byte               procedural   = 0;    // generated; never stored
   Memc<UID>          sources;             // embedded sources
   MeshGroup          mesh;
   PhysBody           phys;
   Actor              physActor;           // made from phys while the area is loaded
   Memc<ObjectRecord> objects;
   Memc<Embedded>     embedded;            // derived from objects after reading
   Extent             embeddedBounds{};    // half-extents, then centre; all 0 without boxes
   Memc<Instanced>    instanced;           // derived from objects after reading
   Extent             instancedBounds{};
   Image              heights;
   Image              materialImage;       // per-vertex index into materials
   Mems<MaterialPtr>  materials;
   Memc<WaterMesh>    water;
   Memc<Decal>        decals;
   Memc<MeshOverlay>  overlays;
   Memc<ScatterItem>  scatter;
   Mems<Actor>        scatterActors;       // one per scatter item while the area has physics; sized before any is made
   Extent             scatterBounds{};
   Area              *area          = nullptr;
   Int                firstPathCell = 0;   // the area's first group in the world's path-cell list
   NavMeshCell       *pathMesh      = nullptr;
   AreaPath          *areaPath      = nullptr;

   Data() = default;
   explicit Data(Area *owner) : area(owner) {}
   Data(const Data &) = delete;
   Data &operator=(const Data &) = delete;

   // What a derived class may add, in this order.
   virtual void shadersReset    () {}      // the display re-selected the shaders: re-select those of its own draws
   virtual Bool reserved0       () { return false; } // no code of the engine calls these three
   virtual void reserved1       () {}
   virtual void reserved2       () {}
   virtual void loadChunk       (File &, const Str &, UInt) {} // a chunk the reader does not handle
   virtual void physicsReleasing() {}      // before the area's physics is released
   virtual void loaded          () {}      // after a load
   virtual void deactivate      () {}
   virtual void activate        () {}
   virtual Bool needsSave       () { return false; } // whether unloading must save the data
   virtual Bool saveExtra       (ChunkWriter &) { return true; } // extra chunks into the open writer
   virtual ~Data();                        // ray-tracing instance, cell record, path grid, then every member

   // Meant for fresh data: tileRel, authoredVoid and sources are cleared, the rest is appended to.
   // The result is the file's ok flag; members read before a failure stay.
   Bool load (File &f);
   Bool save (File &f);                    // false on a failed member: the open chunk closed, no end byte
   Bool empty()const;

   void rebuildDerived();                  // embedded and instanced lists and their bounds from objects
};

Area::Data *PlainAreaData(Area *area);     // the world's default data factory

} // namespace Game
} // namespace TG
