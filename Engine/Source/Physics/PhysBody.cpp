// Physical bodies and their parts: the "PHYS", "PHSB" and "PHSP" files, part records 0 to 6.
#include "Physics/PhysBody.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Physics/PhysMtrl.h"

#include <algorithm>
#include <cstring>

namespace TG {
namespace {

// Bytes of each shape type's payload, in the stored form and in part version 0.
constexpr Int ShapePayload[SHAPE_PLANE + 1] = {0, 12, 24, 16, 24, 72, 12, 16, 32, 32, 32, 36, 44, 24};
// This equals the largest entry of ShapePayload, so the payload of every listed type fits in a
// slot.
constexpr Int ShapeSlot = 72;              // part version 0 keeps every shape in a slot of this size

// The value travels as the 32 bits of a UInt, so PutFlt and GetFlt return the same bit pattern;
// memcpy reinterprets it without breaking the aliasing rules.
Flt GetFlt(File &f)
{
   const UInt bits = f.getUInt();
   Flt v;
   std::memcpy(&v, &bits, sizeof(v));
   return v;
}

void PutFlt(File &f, Flt v)
{
   UInt bits;
   std::memcpy(&bits, &v, sizeof(bits));
   f.putUInt(bits);
}

// Two separate statements fix the read order, min before max, as PutBox writes them.
Box GetBox(File &f)
{
   Box b;
   b.min = f.getVec();
   b.max = f.getVec();
   return b;
}

void PutVec(File &f, const Vec &v) { PutFlt(f, v.x); PutFlt(f, v.y); PutFlt(f, v.z); }
void PutBox(File &f, const Box &b) { PutVec(f, b.min); PutVec(f, b.max); }

Box Union(const Box &a, const Box &b)
{
   Box u;
   u.min = Vec(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z));
   u.max = Vec(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z));
   return u;
}

// A block of size bytes into an owned buffer; the size is checked against the bytes left first.
Bool GetBlock(File &f, Byte *&data, Int &size)
{
   // A size beyond the bytes left is refused before anything is allocated, so a damaged count
   // cannot ask for a huge block. A size of zero succeeds and leaves data null.
   const UInt n = f.getUInt();
   if(!f.ok() || n > UInt(INT_MAX_) || Long(n) > f.left()) return false;
   data = n ? static_cast<Byte *>(MemAlloc(Long(n))) : nullptr;
   size = Int(n);
   return f.get(data, Int(n)) || !n;
}

// The source geometry of a mesh part, as a geometry section of the mesh files.
Bool LoadPartGeometry(MeshGeometry &geometry, File &f) { return geometry.load(f); }
Bool SavePartGeometry(const MeshGeometry &geometry, File &f) { return geometry.save(f); }

// PutShape indexes ShapePayload with the type, so both save methods ask this before they write.
Bool ShapeWritable(const Shape &s) { return Int(s.type) <= SHAPE_PLANE; }

// A zero and the type byte lead the payload, the same two values PhysPart::load puts in front of a
// version 0 shape. A ball goes out field by field, radius first; the other types are copied as raw
// bytes from the start of their shared storage.
void PutShape(File &f, const Shape &s)
{
   f.putVarUInt(0);
   f.putByte(s.type);
   if(s.type == SHAPE_BALL)
   {
      PutFlt(f, s.ball.r);
      PutVec(f, s.ball.pos);
   }
   else f.put(&s.obox, ShapePayload[s.type]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// parts

PhysPart &PhysPart::del()
{
   if(mesh) mesh->release();
   mesh    = nullptr;
   density = 0;
   std::memset(name, 0, sizeof(name));
   std::memset(static_cast<void *>(&shape), 0, sizeof(shape));
   type    = PHYS_NONE;
   return *this;
}

// The part is cleared first and again on each failure. Mesh data is gathered in a temporary and
// reaches the part only through store() at the end, so a half-read mesh never becomes shared.
Bool PhysPart::load(File &f)
{
   del();
   const UInt version = f.getVarUInt();
   if(!f.ok() || version > 6) return false;
   if(version == 0) f.getByte();
   const Byte kind = f.getByte();
   const Flt  dens = GetFlt(f);
   if(version == 6) f.getStrInto(name, Int(sizeof(name)));
   if(!f.ok() || kind > PHYS_MESH) return del(), false;
   type    = kind;
   density = dens;

   if(kind == PHYS_NONE) return f.ok() ? true : (del(), false);
   if(kind == PHYS_SHAPE)
   {
      if(version == 0)
      {
         const UInt stored = f.getUInt();
         if(!f.ok() || stored > SHAPE_PLANE) return del(), false;
         // The old slot is rebuilt as a small record that Shape::load can read. For stored type 2
         // the file advances by the full 72 bytes, but payload covers only 2 + 24 = 26 of them,
         // which leaves out the slot's padding.
         Byte record[2 + ShapeSlot] = {0, Byte(stored)};
         if(!f.get(record + 2, ShapeSlot)) return del(), false;
         File payload(record, 2 + ShapePayload[stored]);
         if(!shape.load(payload)) return del(), false;
      }
      else if(!shape.load(f) || !f.ok()) return del(), false;
      return true;
   }

   PhysMesh temporary;
   temporary.type = kind;
   if(version >= 4) temporary.box = GetBox(f);
   if(version >= 5)
   {
      temporary.ball.r   = GetFlt(f);
      temporary.ball.pos = f.getVec();
   }
   // The test order matters: the flag byte exists from version 2 on, and an older record must not
   // have a byte consumed here.
   if(version >= 2 && f.getByte())
   {
      temporary.geometry = new MeshGeometry;
      if(!LoadPartGeometry(*temporary.geometry, f)) return del(), false;
   }
   if(!f.ok() || !GetBlock(f, temporary.cooked, temporary.cookedSize)) return del(), false;
   if(version >= 3)
   {
      const UInt mode = f.getVarUInt();
      if(mode == 1)
      {
         if(!GetBlock(f, temporary.bulletData, temporary.bulletSize)) return del(), false;
      }
      else if(mode)
      {
         // Any other nonzero mode holds a block that is stepped over by its stored size, checked
         // against the bytes left before the move.
         const UInt skip = f.getUInt();
         if(!f.ok() || Long(skip) > f.left() || !f.setPos(f.pos() + skip)) return del(), false;
      }
   }
   if(!f.ok()) return del(), false;
   // This has to precede setBox: without source geometry the box is measured from the library
   // object, which exists only after adjustCooked has tried to create it. Versions from 5 on carry
   // both box and ball, so theirs are kept as read.
   temporary.adjustCooked();
   if(version < 5) temporary.setBox();
   mesh = temporary.store();
   return true;
}

// The type is checked before the first byte, so a refused part writes nothing.
Bool PhysPart::save(File &f)const
{
   if(type > PHYS_MESH || (type == PHYS_SHAPE && !ShapeWritable(shape))) return false;
   f.putVarUInt(6);
   f.putByte(type);
   PutFlt(f, density);
   f.putStr(Str8(name));
   if(type == PHYS_SHAPE) PutShape(f, shape);
   else if(type != PHYS_NONE)
   {
      // A part without a mesh is written from these default fields, which keeps the record's
      // layout the same: no geometry, a cooked size of 0 and mode 0.
      const PhysMesh empty;
      const PhysMesh &m = mesh ? *mesh : empty;
      PutBox(f, m.box);
      PutFlt(f, m.ball.r);
      PutVec(f, m.ball.pos);
      if(m.geometry)
      {
         f.putByte(1);
         if(!SavePartGeometry(*m.geometry, f)) return false;
      }
      else f.putByte(0);
      f.putUInt(UInt(m.cookedSize));
      f.put(m.cooked, m.cookedSize);
      if(m.bulletData)
      {
         f.putVarUInt(1);
         f.putUInt(UInt(m.bulletSize));
         f.put(m.bulletData, m.bulletSize);
      }
      else f.putVarUInt(0);
   }
   return f.ok();
}

// ---------------------------------------------------------------------------------------------
// bodies

PhysBody &PhysBody::del()
{
   parts.del();
   if(material) PhysicsMaterialCache.decRef(material);
   material = nullptr;
   density  = 1;
   box      = {};
   return *this;
}

// PhysMesh boxes are taken as stored, while shapes are measured here.
Bool PhysBody::setBox()
{
   Bool any = false;
   Box  all = {};
   for(Int i = parts.elms(); --i >= 0; )
   {
      const PhysPart &p = parts[i];
      Box b;
      if(p.type == PHYS_SHAPE) p.shape.box(b);
      else if((p.type == PHYS_CONVEX || p.type == PHYS_MESH) && p.mesh) b = p.mesh->box;
      else continue;
      // The first box is taken as it is. Joining it to the zero box would pull in the origin: a
      // single part spanning 5 to 6 on an axis would come out as 0 to 6.
      all = any ? Union(all, b) : b;
      any = true;
   }
   box = all;
   return any;
}

Bool PhysBody::load(File &f, const Str &path)
{
   del();
   Char8 magic[4] = {};
   if(!f.get(magic, 4)) return del(), false;
   // These files hold one part record straight after the magic, so the density stays at the 1 that
   // del() set and the box comes from the part.
   if(!std::memcmp(magic, "PHSB", 4) || !std::memcmp(magic, "PHSP", 4))
   {
      parts.setNum(1);
      if(!parts[0].load(f)) return del(), false;
      setBox();
      return true;
   }
   if(std::memcmp(magic, "PHYS", 4)) return del(), false;

   const UInt version = f.getVarUInt();
   if(!f.ok()) return del(), false;
   if(version == 0)
   {
      // Version 0 stores no box and no material; the two single bytes around the count are read
      // only to keep the position right.
      f.getByte();
      const UInt count = f.getUInt();
      f.getByte();
      density = GetFlt(f);
      if(!f.ok() || Long(count) > f.left()) return del(), false; // each part takes a byte at least
      parts.setNum(Int(count));
      for(Int i = 0; i < parts.elms(); i++) if(!parts[i].load(f)) return del(), false;
      setBox();
   }
   else if(version == 1)
   {
      density = GetFlt(f);
      box     = GetBox(f);
      const Str mtrl = f.getStrFixedCount();
      const UInt count = f.getVarUInt();
      if(!f.ok() || Long(count) > f.left()) return del(), false;
      parts.setNum(Int(count));
      for(Int i = 0; i < parts.elms(); i++) if(!parts[i].load(f)) return del(), false;
      // The material is required only after the parts have loaded. From here the body owns the
      // reference, and del() gives it back if the final check fails.
      if(mtrl.length()) material = static_cast<PhysMtrl *>(PhysicsMaterialCache.require(mtrl.data(), path.length() ? path.data() : nullptr));
   }
   else return del(), false;
   if(!f.ok()) return del(), false;
   return true;
}

// The other body is read completely before this one changes. Its material is not taken over; that
// reference is dropped when other is destroyed.
Bool PhysBody::loadAdd(File &f)
{
   if(!parts.elms()) return load(f, Str());
   PhysBody other;
   if(!other.load(f, Str())) return false;
   if(const Int add = other.parts.elms())
   {
      // A plain average that ignores the number of parts: densities 1 and 3 give 2. A body without
      // parts leaves the density alone.
      density = density * 0.5f + other.density * 0.5f;
      box     = Union(box, other.box);
      const Int at = parts.elms();
      if(Long(at) + add > INT_MAX_) ContainerExit("'Mems.addNum' size too big");
      parts.setNum(at + add);
      for(Int i = 0; i < add; i++)
      {
         PhysPart &to = parts[at + i], &from = other.parts[i];
         to.density = from.density;
         std::memcpy(to.name, from.name, sizeof(to.name));
         to.shape   = from.shape;
         to.type    = from.type;
         to.mesh    = from.mesh;         // the reference moves
         // Without this, the destructor of other would release a reference that the new part now
         // holds.
         from.mesh  = nullptr;
      }
   }
   return true;
}

Bool PhysBody::save(File &f)const
{
   // All parts are checked before the magic goes out, so an unwritable part anywhere in the list
   // leaves the file untouched.
   for(Int i = 0; i < parts.elms(); i++)
   {
      const PhysPart &p = parts[i];
      if(p.type > PHYS_MESH || (p.type == PHYS_SHAPE && !ShapeWritable(p.shape))) return false;
   }
   f.put("PHYS", 4);
   f.putVarUInt(1);
   PutFlt(f, density);
   PutBox(f, box);
   // No material is stored as an empty name, which load reads back as none.
   f.putStrFixedCount(material ? PhysicsMaterialCache.name(material) : Str());
   f.putVarUInt(UInt(parts.elms()));
   for(Int i = 0; i < parts.elms(); i++) if(!parts[i].save(f) || !f.ok()) return false;
   return f.ok();
}

Bool PhysBody::loadCallback(Ptr elm, const Str &name)
{
   PhysBody &body = *static_cast<PhysBody *>(elm);
   File f;
   if(!f.read(name))
   {
      body.del();
      return false;
   }
   // The body's own folder is passed on, so its material name can be resolved relative to it.
   const Bool ok = body.load(f, PathDirectory(name));
   f.del();
   return ok;
}

} // namespace TG
