#pragma once
// PhysBody: the physical description of an object, a list of parts with a density, a bounding
// box and a physics material. Bodies load by name through the "PhysBody" cache (File/Caches.h)
// from "PHYS" files (or the single-part "PHSB" and "PHSP"), and save as "PHYS" version 1.
#include "Memory/Mems.h"
#include "Physics/PhysMesh.h"

namespace TG {

struct File;
struct PhysMtrl;
struct Str;

struct PhysPart {
   Flt       density = 0;
   Char8     name[32] = {};                // at most 31 characters
   Shape     shape{};                      // PHYS_SHAPE parts
   Byte      type    = PHYS_NONE;          // PHYS_TYPE
   PhysMesh *mesh    = nullptr;            // PHYS_CONVEX and PHYS_MESH: one reference held

   PhysPart() = default;
  ~PhysPart() { del(); }
   PhysPart(const PhysPart &) = delete;
   PhysPart &operator=(const PhysPart &) = delete;

   PhysPart &del ();                       // the mesh reference released, everything cleared
   Bool      load(File &f);                // part versions 0 to 6; false leaves it cleared
   Bool      save(File &f)const;           // version 6; false for a type or shape it cannot write

   // This part becomes a PHYS_MESH part of density 1 made from the geometry's positions and
   // faces; an empty geometry leaves it cleared. False when cooking failed.
   Bool createMeshFrom(const MeshGeometry &geometry);

   // Cook the geometry into the mesh's cooked stream (nothing when it already holds one); true
   // when the mesh has cooked data afterwards. They end the program without the SDK's cooking.
   static Bool createConvex(PhysMesh &mesh, const MeshGeometry *geometry);
   static Bool createMesh  (PhysMesh &mesh, const MeshGeometry *geometry);
};

struct PhysBody {
   Flt            density  = 1;
   Box            box      = {};
   PhysMtrl      *material = nullptr;      // an element of the "Physics Material" cache, one reference held
   Mems<PhysPart> parts;

   PhysBody() = default;
  ~PhysBody() { del(); }
   PhysBody(const PhysBody &) = delete;
   PhysBody &operator=(const PhysBody &) = delete;

   PhysBody &del    ();                    // density 1, zero box, no material, no parts
   Bool      load   (File &f, const Str &path); // material names relative to path; false leaves it cleared
   Bool      loadAdd(File &f);             // another body appended; false leaves this one as it was
   Bool      save   (File &f)const;
   Bool      setBox ();                    // from the parts, last to first; false and a zero box when none adds anything

   static Bool loadCallback(Ptr elm, const Str &name); // the cache's: the paks first, then the disk
};

} // namespace TG
