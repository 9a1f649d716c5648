// Object records: versions 0 to 7 read, version 7 written. After a record is read the object
// inherits from its base, then the records of versions 2 to 5 get the old type rule for embedding.
#include "Game/Object.h"
#include "Animation/Skeleton.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Mesh/Mesh.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"

#include <cstring>

namespace TG {

Cache ObjectCache("Object");

namespace {

Flt Min(Flt a, Flt b) { return a < b ? a : b; }
Flt Max(Flt a, Flt b) { return a > b ? a : b; }

static_assert(sizeof(Matrix) == 48, "a matrix is stored as its 12 floats");

// The static instance below stands after ObjectCache in the same source file, so the cache is
// already constructed when loadCache is registered with it.
struct ObjectCacheSetup {
   ObjectCacheSetup() { ObjectCache.setType<Object>(Object::loadCache); }
} const Setup;

// Sub-objects nest: deeper files fail rather than run the loading thread out of stack.
constexpr Int MaxDepth = 256;

constexpr Int OldSkeletonBit = 0x80;       // records 3 and 4: a skeleton name follows; 0 and 1: the old placement mode

enum TEXT_CODING : Byte { TEXT_R8, TEXT_R16, TEXT_FC };

void GetText(File &f, Str &s, TEXT_CODING coding)
{
   switch(coding)
   {
      case TEXT_R8 : s = f.getStr8Raw(); break;
      case TEXT_R16: s = f.getStrRaw(); break;
      case TEXT_FC : f.getStrFixedCount(s); break;
   }
}

void GetText256(File &f, Str &s)
{
   // The extra byte stays zero, so a text that fills all 256 stored bytes is still terminated.
   Char8 field[257] = {};
   f.getZeroFill(field, 256);
   s = field;
}

// An empty name means no reference and gives null, which the setters store as it is. Otherwise the
// result is a counted reference that the setter must hand on to a take method.
Ptr RequireNamed(Cache &cache, const Str &name, CChar *path)
{
   return name.is() ? cache.require(name.data(), path, true) : nullptr;
}

// A stored int32 count: negative, or more than one byte an element could hold, fails the record.
Bool GetCount(File &f, Int bytesEach, Int &count)
{
   // A stored value of 0x80000000 or more turns negative here and is refused. The product is taken
   // as Long so that a large count can't overflow it: at 41 bytes each, a count of 3 needs 123
   // bytes left.
   count = Int(f.getUInt());
   return f.ok() && count >= 0 && Long(count) * bytesEach <= f.left();
}

Box BoxAround(const Box &box, const Matrix &m)
{
   const Extent e = TransformedExtent(box, m);
   return {e.pos - e.ext, e.pos + e.ext};
}

Box Union(const Box &a, const Box &b)
{
   return {{Min(a.min.x, b.min.x), Min(a.min.y, b.min.y), Min(a.min.z, b.min.z)},
           {Max(a.max.x, b.max.x), Max(a.max.y, b.max.y), Max(a.max.z, b.max.z)}};
}

// The old inline parameter of version 0 files: a parameter whose bytes run out is reset and the
// loop goes on, the File's ok flag deciding the record.
void LoadInlineParam(Param &p, File &f)
{
   p.reset();
   p.type = f.getByte();
   Char8 name[41] = {};
   f.getZeroFill(name, 40);
   p.name = name;
   Str t;
   if(p.type == PT_ENUM)
   {
      GetText256(f, t);
      if(t.is()) p.enm = static_cast<Enum *>(EnumCache.require(t.data(), nullptr, false));
   }
   // Types 5 and up have no value in this layout, so nothing is read for them.
   switch(p.type)
   {
      case PT_BOOL : f.getZeroFill(p.value, 1); break;
      case PT_INT  :
      case PT_FLOAT: f.getZeroFill(p.value, 4); break;
      case PT_STR  : GetText256(f, p.text); break;
      case PT_ENUM :
         GetText256(f, p.text);
         // The element's name stays in text even when the enum or the element isn't found; value
         // then keeps the zeros from reset.
         if(p.enm)
         {
            const Int i = p.enm->find(p.text.data());
            if(i >= 0) std::memcpy(p.value, p.enm->elms[i].id.b, 16);
         }
         break;
      default: break;
   }
   // A type no record version defines could never be written back readable: it goes as a
   // parameter whose bytes ran out does.
   if(!f.ok() || p.type >= PT_NUM) p.reset();
}

CChar8 *const LegacyTypes[] = {"OBJ_NONE", "OBJ_STATIC", "OBJ_CHR", "OBJ_ITEM", "OBJ_DOOR"};

} // namespace

Extent TransformedExtent(const Box &box, const Matrix &m)
{
   Vec lo, hi;
   for(Int i = 0; i < 8; i++)
   {
      // Bits 0, 1 and 2 of i pick the side in x, y and z: i = 5 gives maximum x, minimum y and
      // maximum z. All corners are needed because under a rotation any of them can become the
      // outermost.
      const Vec corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
      const Vec p = corner * m;
      if(!i) lo = hi = p;
      else
      {
         lo = {Min(lo.x, p.x), Min(lo.y, p.y), Min(lo.z, p.z)};
         hi = {Max(hi.x, p.x), Max(hi.y, p.y), Max(hi.z, p.z)};
      }
   }
   Extent e;
   // Along one axis, a range of 2 to 6 gives half size 2 and centre 4.
   e.ext = (hi - lo) * 0.5f;
   e.pos = lo + e.ext;
   return e;
}

Object::Object() { matrix.identity(); }

// The pointers are nulled once their references are dropped, so a second call, such as the
// destructor's after a reset, doesn't drop them twice.
void Object::del()
{
   if(phys) { PhysBodyCache.decRef(phys); phys = nullptr; }
   mesh.clear();
   if(base) { ObjectCache.decRef(base); base = nullptr; }
   params.del();
   objs.del();
}

Object &Object::reset()
{
   del();
   matrix.identity();
   flags     = 0;
   // 12 is binary 001100: mode 3 for y and 0 for x and z, so by default the bottom of the box is
   // put at the position. updateBase falls back to the same value and must stay in step.
   align     = 12;
   embed     = EMBED_OBJECT;
   userByte  = 0;
   type      = UID();
   variation = 0;
   return *this;
}

// Takes over a reference the caller has already counted. The old one is dropped last, so handing
// in the object already held never lets its count touch zero in between.
void Object::takeBase(Object *counted)
{
   Object *const old = base;
   base = counted;
   if(old) ObjectCache.decRef(old);
}

void Object::takePhys(PhysBody *counted)
{
   PhysBody *const old = phys;
   phys = counted;
   if(old) PhysBodyCache.decRef(old);
}

void Object::setBase(const Str &name, CChar *path) { takeBase(static_cast<Object *>(RequireNamed(ObjectCache, name, path))); }
void Object::setMesh(const Str &name, CChar *path) { mesh.take(static_cast<Mesh *>(RequireNamed(MeshCache, name, path))); }
void Object::setPhys(const Str &name, CChar *path) { takePhys(static_cast<PhysBody *>(RequireNamed(PhysBodyCache, name, path))); }

// Looks at base->flags, so the base must be set first. Modes 2 to 4 are one above the ObjEmbed
// value they give. Mode 1 makes the object constant; 0 and unknown modes make it not constant. The
// constant bits are overridden only where the base would give the other answer; elsewhere
// updateBase inherits them.
void Object::setLegacyMode(Byte mode)
{
   flags |= OF_EMBED;
   switch(mode)
   {
      case 1:
         embed = EMBED_NONE;
         if(!base || !(base->flags & OF_CONST)) flags |= OF_CONST_SET | OF_CONST;
         break;
      case 2: embed = EMBED_OBJECT; break;
      case 3: embed = EMBED_MESH; break;
      case 4: embed = EMBED_OTHER; break;
      default:
         embed = EMBED_NONE;
         if(base && (base->flags & OF_CONST)) { flags |= OF_CONST_SET; flags &= UShort(~OF_CONST); }
         break;
   }
}

// Copies from the direct base only, since a base read from a record already holds its own
// effective values. The flags and the base must be in place first, so the loaders call this after
// the fields are read.
Object &Object::updateBase()
{
   if(!(flags & OF_TYPE)) type = base ? base->type : UID();
   if(!(flags & OF_MESH))
   {
      Mesh *const m = base ? base->mesh.get() : nullptr;
      // The base keeps its own reference, so another is counted for this object before take
      // assumes ownership of it.
      if(m) MeshCache.incRef(m);
      mesh.take(m);
   }
   if(!(flags & OF_VARIATION)) variation = base ? base->variation : 0;
   if(!(flags & OF_PHYS))
   {
      PhysBody *const p = base ? base->phys : nullptr;
      if(p) PhysBodyCache.incRef(p);
      takePhys(p);
   }
   if(!(flags & OF_ALIGN)) align    = base ? base->align    : 12;
   if(!(flags & OF_EMBED)) embed    = base ? base->embed    : Byte(EMBED_OBJECT);
   if(!(flags & OF_USER )) userByte = base ? base->userByte : 0;
   if(!(flags & OF_CONST_SET))
   {
      // This property lives inside flags, so the old bit is cleared before the base's is copied
      // in. Without a base the object ends up not constant.
      flags &= UShort(~OF_CONST);
      if(base) flags |= base->flags & OF_CONST;
   }
   if(!(flags & OF_SCALE))
   {
      if(base)
      {
         Vec *const axes[3] = {&matrix.x, &matrix.y, &matrix.z};
         const Vec *const from[3] = {&base->matrix.x, &base->matrix.y, &base->matrix.z};
         // Only the length is inherited, the direction stays its own: an axis (0, 2, 0) under a
         // base axis of length 3 becomes (0, 3, 0). A zero axis has no direction to stretch and is
         // left alone.
         for(Int i = 0; i < 3; i++)
            if(axes[i]->length2() != 0) axes[i]->setLength(from[i]->length());
      }else matrix.Matrix3::normalize();
   }
   return *this;
}

// Returns a copy of the matrix, shifted so that the chosen point of the bounding box lands on the
// old position. The box is the union of the physical parts that have bounds, else the mesh's box,
// else a cube as wide as the average scale.
Matrix Object::alignedMatrix()const
{
   if(!(align & 0x3F)) return matrix;
   Box  box = {};
   Bool any = false;
   if(phys)
      for(Int i = phys->parts.elms(); --i >= 0; )
      {
         const PhysPart &part = phys->parts[i];
         Box b;
         if(part.type == PHYS_SHAPE)
         {
            Shape s = part.shape;
            s.transform(matrix).box(b);
         }else if((part.type == PHYS_CONVEX || part.type == PHYS_MESH) && part.mesh) b = BoxAround(part.mesh->box, matrix);
         else continue;
         box = any ? Union(box, b) : b;
         any = true;
      }
   if(!any)
   {
      const Mesh *const m = mesh.get();
      if(m && (m->parts.elms() || m->lods.elms()))
         box = BoxAround({m->center - m->ext, m->center + m->ext}, matrix);
      else
      {
         const Flt h = 0.5f * matrix.avgScale();
         box = {matrix.pos - Vec{h, h, h}, matrix.pos + Vec{h, h, h}};
      }
   }
   Matrix out = matrix;
   Flt *const p = &out.pos.x;
   const Flt lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
   for(Int i = 0; i < 3; i++)
      switch((align >> (2 * i)) & 3)
      {
         // The box moves along with the position. For position 10 and a box from 8 to 14, mode 1
         // gives 6 (box 4 to 10), mode 2 gives 9 (box 7 to 13) and mode 3 gives 12 (box 10 to 16).
         case 1: p[i] = 2 * p[i] - hi[i]; break;
         case 2: p[i] = 2 * p[i] - (lo[i] + hi[i]) / 2; break;
         case 3: p[i] = 2 * p[i] - lo[i]; break;
         default: break;
      }
   return out;
}

Bool Object::load(File &f, CChar *path) { return loadAt(f, path, 0); }

// Starts from the defaults and returns to them on failure, so no half-read record stays in the
// object. Sub-objects come back through here, so each carries its own version number. The
// outermost record has depth 0; depth 256 is still read and 257 fails.
Bool Object::loadAt(File &f, CChar *path, Int depth)
{
   reset();
   if(depth > MaxDepth) return false;
   const UInt version = f.getVarUInt();
   Bool ok;
   if(version == 7) ok = loadCurrent(f, path, depth);
   else if(version >= 1 && version <= 6) ok = loadOlder(f, path, version, depth);
   else if(version == 0) ok = loadOldest(f, depth);
   else ok = false;
   if(!ok || !f.ok()) { reset(); return false; }
   return true;
}

Bool Object::loadCurrent(File &f, CChar *path, Int depth)
{
   // Two bytes of flags, then the 48 of the matrix.
   Byte head[50];
   if(!f.getZeroFill(head, 50)) return false;
   std::memcpy(&flags, head, 2);
   std::memcpy(&matrix, head + 2, 48);
   takeBase(static_cast<Object *>(ObjectCache.requireUID(f.getID16(), path, true)));
   // A clear bit means the field has no bytes in the record. The order here must match save(), or
   // every later field is read from the wrong place.
   if(flags & OF_TYPE     ) type = f.getUID();
   if(flags & OF_MESH     ) mesh.take(static_cast<Mesh *>(MeshCache.requireUID(f.getID16(), path, true)));
   if(flags & OF_VARIATION) variation = f.getUInt();
   if(flags & OF_PHYS     ) takePhys(static_cast<PhysBody *>(PhysBodyCache.requireUID(f.getID16(), path, true)));
   if(flags & OF_EMBED    ) f.getZeroFill(&embed, 1);
   if(flags & OF_USER     ) f.getZeroFill(&userByte, 1);
   if(flags & OF_ALIGN    ) align = f.getByte();
   if(!f.ok()) return false;

   const UInt paramCount = f.getVarUInt();
   if(!f.ok() || paramCount > UInt(f.left())) return false; // at least a byte each
   params.setNum(Int(paramCount));
   for(Int i = 0; i < params.elms(); i++)
      if(!params[i].load(f, path)) return false;

   const UInt objCount = f.getVarUInt();
   if(!f.ok() || objCount > UInt(f.left())) return false;
   objs.setNum(Int(objCount));
   for(Int i = 0; i < objs.elms(); i++)
      if(!objs[i].loadAt(f, path, depth + 1)) return false;
   if(!f.ok()) return false;
   updateBase();
   return true;
}

Bool Object::loadOlder(File &f, CChar *path, UInt version, Int depth)
{
   const TEXT_CODING coding = version >= 4 ? TEXT_FC : version == 3 ? TEXT_R16 : TEXT_R8;
   if(version == 1) f.getByte();
   // Records before version 6 have one byte of flags, so OF_CONST_SET and OF_CONST can't come from
   // the file; setLegacyMode supplies them.
   flags = version == 6 ? f.getU16() : f.getByte();
   f.getZeroFill(&matrix, 48);
   if(version == 1 && !matrix.x.y && !matrix.x.z && !matrix.y.y && !matrix.y.z && !matrix.z.y && !matrix.z.z)
   {
      // old files stored a uniform scale in the first float of x
      const Flt s = matrix.x.length();
      matrix.x = {s, 0, 0};
      matrix.y = {0, s, 0};
      matrix.z = {0, 0, s};
   }
   Str text, typeName, skeletonName;
   GetText(f, text, coding);
   setBase(text, path);
   if(flags & OF_TYPE)
   {
      GetText(f, typeName, coding);
      if(version == 6)
      {
         // Version 6 stores both a name and an id. The name is read only to get past it, and the
         // id decides the type.
         typeName.clear();
         type = f.getUID();
      }else type = ObjTypeID(typeName.data());
   }
   if(flags & OF_MESH) { GetText(f, text, coding); setMesh(text, path); }
   // The stored text is read past and not used. With the bit cleared, updateBase takes the base's
   // variation.
   if(flags & OF_VARIATION) { GetText(f, text, coding); flags &= UShort(~OF_VARIATION); }
   const Bool hasSkeleton = (version == 3 || version == 4) && (flags & OldSkeletonBit);
   if(hasSkeleton)
   {
      GetText(f, text, coding);
      Ptr const skel = text.is() ? SkeletonCache.require(text.data(), path, false) : nullptr;
      skeletonName = SkeletonCache.name(skel);
      // This bit has the same value as OF_USER. Left set, it would keep updateBase from inheriting
      // userByte and make save() write one.
      flags &= UShort(~OldSkeletonBit);
   }
   if(flags & OF_PHYS) { GetText(f, text, coding); setPhys(text, path); }
   if(flags & OF_EMBED)
   {
      if(version == 6) embed = f.getByte();
      else if(version >= 2) setLegacyMode(f.getByte());
   }
   if((flags & OF_USER) && version >= 5) userByte = f.getByte();
   if(flags & OF_ALIGN) align = f.getByte();
   if(version == 1)
   {
      // In version 1 the bit selects mode 1 or 0, and setLegacyMode marks the embedding as the
      // object's own. It must be cleared here, as it would otherwise be taken for OF_USER.
      const Bool oldMode = flags & OldSkeletonBit;
      flags &= UShort(~OldSkeletonBit);
      setLegacyMode(oldMode ? 1 : 0);
   }
   if(!f.ok()) return false;

   Int n;
   if(!GetCount(f, 1, n)) return false;
   for(Int i = 0; i < n; i++)
      if(!params.New().load(f, path)) return false;
   if(hasSkeleton)
   {
      // The skeleton's name lives on as a text parameter. It was appended at the end, so the list
      // is sorted to bring it into the order of Param::compare.
      Param &p = params.New();
      p.type = PT_STR;
      p.name = "skeleton";
      p.text = skeletonName;
      params.sort(Param::compare);
   }
   if(!GetCount(f, 1, n)) return false;
   for(Int i = 0; i < n; i++)
      if(!objs.New().loadAt(f, path, depth + 1)) return false;
   if(!f.ok()) return false;

   updateBase();
   if(version >= 2 && version <= 5 && !(flags & OF_EMBED) && !base)
   {
      // A typed object, or one with parameters or sub-objects, becomes a world object; a plain one
      // keeps the default EMBED_OBJECT. An "OBJ_ITEM" with empty lists gets EMBED_NONE. A record
      // that named a skeleton is never plain, because the parameter added above counts.
      const Bool plain = (!typeName.is() || typeName == "OBJ_STATIC") && !params.elms() && !objs.elms();
      if(!plain)
      {
         flags |= OF_EMBED;
         embed  = EMBED_NONE;
      }
   }
   return true;
}

Bool Object::loadOldest(File &f, Int depth)
{
   f.getByte();
   const Byte legacyType = f.getByte();
   flags = f.getByte();
   f.getZeroFill(&matrix, 48);
   const Str typeName = LegacyTypes[legacyType <= 4 ? legacyType : 0];
   // Numbers outside 1 to 4 give an empty type. Even a known type lasts only if OF_TYPE is set,
   // since updateBase otherwise replaces it.
   type = legacyType >= 1 && legacyType <= 4 ? ObjTypeID(typeName.data()) : UID();
   Str text;
   GetText256(f, text);
   setBase(text, nullptr);
   if(flags & OF_MESH) { GetText256(f, text); setMesh(text, nullptr); }
   if(flags & OF_VARIATION) { Byte dropped[256]; f.getZeroFill(dropped, 256); flags &= UShort(~OF_VARIATION); }
   if(flags & OF_PHYS) { GetText256(f, text); setPhys(text, nullptr); }
   if(flags & OF_ALIGN) align = f.getByte();
   {
      const Bool oldMode = flags & OldSkeletonBit;
      flags &= UShort(~OldSkeletonBit);
      setLegacyMode(oldMode ? 1 : 0);
   }
   if(!f.ok()) return false;

   Int n;
   if(!GetCount(f, 41, n)) return false; // a type byte and a 40-byte name at least
   for(Int i = 0; i < n; i++) LoadInlineParam(params.New(), f);
   if(!GetCount(f, 1, n)) return false;
   for(Int i = 0; i < n; i++)
   {
      objs.New().loadAt(f, nullptr, depth + 1); // a failed sub-object stays, reset; the File decides
      if(!f.ok()) return false;
   }
   if(!f.ok()) return false;
   updateBase();
   return true;
}

// Writes only the overridden properties; the others are taken from the base again at the next
// load. A missing reference is written as an empty id, so the field keeps its place.
Bool Object::save(File &f)const
{
   f.putVarUInt(7).putU16(flags);
   f.put(&matrix, 48);
   f.putID16(base ? ObjectCache.id(base) : UID());
   if(flags & OF_TYPE     ) f.put(type.b, 16);
   if(flags & OF_MESH     ) f.putID16(mesh ? MeshCache.id(mesh.get()) : UID());
   if(flags & OF_VARIATION) f.putUInt(variation);
   if(flags & OF_PHYS     ) f.putID16(phys ? PhysBodyCache.id(phys) : UID());
   if(flags & OF_EMBED    ) f.putByte(embed);
   if(flags & OF_USER     ) f.putByte(userByte);
   if(flags & OF_ALIGN    ) f.putByte(align);
   f.putVarUInt(UInt(params.elms()));
   for(Int i = 0; i < params.elms(); i++)
      if(!params[i].save(f)) break;
   f.putVarUInt(UInt(objs.elms()));
   for(Int i = 0; i < objs.elms(); i++)
      if(!objs[i].save(f)) return false;
   return f.ok();
}

Bool Object::loadCache(Ptr elm, const Str &name)
{
   Object &o = *static_cast<Object *>(elm);
   File f;
   // The magic is the three letters and their terminating zero, four bytes in all.
   Char8 magic[4] = {};
   if(!f.read(name) || !f.get(magic, 4) || std::memcmp(magic, "OBJ", 4)) { o.reset(); return false; }
   Char folder[1024 + 1] = {};
   // A name over 1024 characters would not fit the buffer. Its folder stays empty, and the record
   // is then loaded with a null path.
   if(name.length() <= 1024) PathDirectoryBuf(name.data(), folder);
   return o.load(f, folder[0] ? folder : nullptr);
}

} // namespace TG
