#pragma once
// Object: a game object as a designer described it. Every property whose override bit is clear is
// taken from the base object once a record is read, so an object always holds its effective
// values. The base, mesh and physical body are counted references into their caches.
#include "Game/Param.h"
#include "Memory/Memc.h"
#include "Mesh/MeshPtr.h"
#include "Misc/Matrix.h"
#include "Misc/Shape.h"
#include "Misc/UID.h"

namespace TG {

struct File;
struct PhysBody;

enum OBJ_FLAG : UShort {
   OF_SCALE     = 0x001,                   // its own axis lengths
   OF_MESH      = 0x002,
   OF_VARIATION = 0x004,
   OF_ALIGN     = 0x008,
   OF_PHYS      = 0x010,
   OF_TYPE      = 0x020,
   OF_EMBED     = 0x040,
   OF_USER      = 0x080,
   OF_CONST_SET = 0x100,                   // OF_CONST is its own
   OF_CONST     = 0x200,
};

enum ObjEmbed : Byte {
   EMBED_NONE   = 0,                       // the area makes a world object of its type
   EMBED_OBJECT = 1,                       // kept as an embedded static object
   EMBED_MESH   = 2,                       // its mesh and body join the area's instanced meshes
   EMBED_OTHER  = 3,                       // stored and inherited only
};

struct Extent {                            // a box as half size and centre
   Vec ext, pos;
};

Extent TransformedExtent(const Box &box, const Matrix &m); // around the 8 corners of the box transformed by m

struct Object {
   Matrix      matrix;                     // axis lengths carry the scale
   Memc<Param> params;
   Memc<Object> objs;
   UShort      flags     = 0;              // OBJ_FLAG
   Byte        align     = 12;             // 2 bits an axis (x, y, z): 0 none, 1 box maximum, 2 centre, 3 minimum at the position
   Byte        embed     = EMBED_OBJECT;   // ObjEmbed
   Byte        userByte  = 0;
   UID         type;
   Object     *base      = nullptr;
   MeshPtr     mesh;
   UInt        variation = 0;
   PhysBody   *phys      = nullptr;

   Object();
  ~Object() { del(); }
   Object(const Object &) = delete;
   Object &operator=(const Object &) = delete;

   Bool    load   (File &f, CChar *path);  // one record of version 0 to 7; false leaves it reset
   Bool    save   (File &f)const;          // version 7
   Object &updateBase();                   // every property without its override bit from the base
   Matrix  alignedMatrix()const;
   Object &reset  ();                      // defaults, no references, empty lists
   void    del    ();                      // the references dropped, both lists freed

   void setBase(const Str &name, CChar *path);
   void setMesh(const Str &name, CChar *path);
   void setPhys(const Str &name, CChar *path);
   void setLegacyMode(Byte mode);          // the placement modes of records before version 6

   static Bool loadCache(Ptr elm, const Str &name); // an "OBJ" file: magic, then one record

private:
   Bool loadAt     (File &f, CChar *path, Int depth);
   Bool loadCurrent(File &f, CChar *path, Int depth);
   Bool loadOlder  (File &f, CChar *path, UInt version, Int depth);
   Bool loadOldest (File &f, Int depth);
   void takeBase   (Object *counted);
   void takePhys   (PhysBody *counted);
};

} // namespace TG
