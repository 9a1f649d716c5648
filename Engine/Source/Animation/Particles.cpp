// Particles and the "PRTC" reader, versions 0 and 1. No writer: files come from the content tools.
#include "Animation/Particles.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Misc/Path.h"
#include "Misc/Str.h"

#include <bit>
#include <climits>
#include <cstring>

namespace TG {

Cache ParticlesCache("Particles");

namespace {

constexpr Int  StoredFieldBytes = 168;     // fields 1 to 34
constexpr Int  ElementBytes     = Int(sizeof(ParticleElement));
// Elements a file does not store cost it no bytes, so their count alone would let a file of a few
// hundred bytes ask for gigabytes of zeros. 2^20 (46 MB) is far beyond any effect.
constexpr UInt MaxZeroElements  = 1 << 20;

Bool LoadParticles(const Ptr elm, const Str &name) { return static_cast<Particles *>(elm)->load(name); }

// Built after the cache in this module: the type is set before anything can ask for an element.
struct ParticlesCacheSetup {
   ParticlesCacheSetup() { ParticlesCache.setType<Particles>(LoadParticles); }
} const Setup;

// One fixed-size record read whole, then taken apart field by field.
struct Record {
   const Byte *at;

   Byte   byte () { return *at++; }
   UShort u16  () { UShort v; std::memcpy(&v, at, 2); at += 2; return v; }
   UInt   u32  () { UInt v; std::memcpy(&v, at, 4); at += 4; return v; }
   Flt    flt  () { return std::bit_cast<Flt>(u32()); }
   Vec    vec  () { const Flt x = flt(), y = flt(); return Vec(x, y, flt()); }
};

void ParseFields(Record r, ParticlesFields &p)
{
   p.option1 = r.byte(); p.option2 = r.byte(); p.option3 = r.byte();
   p.option4 = r.byte(); p.option5 = r.byte(); p.option6 = r.byte();
   p.value7  = Int(r.u32());
   p.option8 = r.byte(); p.option9 = r.byte();
   for(Flt *v : {&p.value10, &p.value11, &p.value12, &p.value13, &p.value14, &p.value15}) *v = r.flt();
   for(Flt &v : p.values16) v = r.flt();
   p.vector21 = r.vec();
   p.vector22 = r.vec();
   p.emitterMatrix.x   = r.vec();
   p.emitterMatrix.y   = r.vec();
   p.emitterMatrix.z   = r.vec();
   p.emitterMatrix.pos = r.vec();
   for(Flt *v : {&p.value24, &p.value25, &p.value26, &p.value27, &p.value28, &p.value29, &p.value30}) *v = r.flt();
   p.count31 = r.u16();
   p.count32 = r.u16();
   p.value33 = r.flt();
   p.value34 = r.u32();
}

void DefaultShape(Shape &s)
{
   std::memset(static_cast<Ptr>(&s), 0, sizeof(s));
   s.type = SHAPE_BALL;
}

Byte DerivedMode(const ParticlesFields &p) { return !p.option3 ? 8 : !p.option4 ? 14 : 15; }

} // namespace

Particles::Particles() { DefaultShape(emitterShape); }

Particles::~Particles() { reset(); }

void Particles::reset()
{
   elements.del();
   image.clear();
   secondImage.clear();
   thirdImage.clear();
   Ptr const heldMesh = mesh;
   mesh = nullptr;
   if(heldMesh) MeshCache.decRef(heldMesh);
   static_cast<ParticlesFields &>(*this) = ParticlesFields();
   DefaultShape(emitterShape);
   mode = 8;
}

Bool Particles::load(const Str &name)
{
   File f;
   if(!f.read(name))
   {
      reset();
      return false;
   }
   const Str folder = PathDirectory(name);
   return load(f, folder.data());
}

Bool Particles::load(File &f, CChar *folder)
{
   reset();
   Byte magic[4] = {};
   f.get(magic, 4);
   const UInt version = f.getVarUInt();
   if(!f.ok() || std::memcmp(magic, "PRTC", 4) != 0 || version > 1)
   {
      reset();
      return false;
   }
   if(version == 0) return true;

   // Everything is read before an image is asked for, so a damaged file loads nothing.
   Byte stored[StoredFieldBytes];
   f.get(stored, StoredFieldBytes);
   ParticlesFields fields;
   ParseFields(Record{stored}, fields);
   const Bool rawElements = f.getByte() != 0;
   const UInt count = f.getVarUInt();
   const Bool fits = rawElements ? Long(count) * ElementBytes <= f.left() : count <= MaxZeroElements;
   if(!f.ok() || ULong(count) * ElementBytes > ULong(INT_MAX) || !fits)
   {
      reset();
      return false;
   }
   elements.setNum(Int(count));            // zero elements
   if(rawElements) elements.loadRaw(f);
   const UID imageId = f.getID16(), secondImageId = f.getID16();
   Shape shape;
   const Bool shapeRead = shape.load(f);
   if(!shapeRead || !f.ok())
   {
      reset();
      return false;
   }
   static_cast<ParticlesFields &>(*this) = fields;
   emitterShape = shape;
   image.require(imageId, folder);
   secondImage.require(secondImageId, folder);
   mode = DerivedMode(fields);
   return true;
}

} // namespace TG
