// Water materials: the record, its reader for versions 0 to 7, the "Water Material" cache and
// its counted reference.
#include "Graphics/Shader/WaterMtrl.h"

#include "File/File.h"
#include "Misc/Color.h"
#include "Misc/Path.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace TG {

Cache            WaterMaterialCache("Water Material");
WaterMaterialPtr DefaultWaterMaterial;
const WaterMtrl *WaterMtrlApplied = nullptr;

static_assert(offsetof(WaterMtrlParams, w13) + sizeof(Flt) - offsetof(WaterMtrlParams, colour) == WaterMtrlParams::ShaderBlockBytes);

namespace {

constexpr UInt VersionNewest = 7;
constexpr Int  NameUnits     = 1024;       // a name keeps at most NameUnits - 1 of its units
constexpr Int  FolderUnits   = 1024;       // the folder likewise
constexpr UInt WideCount     = 0x80000000u; // fixed-count strings: UTF-16 units follow

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool WaterMaterialsClosed = false;

// Built after the cache in this module, so destroyed before it.
struct WaterMaterialSetup {
   WaterMaterialSetup()
   {
      WaterMaterialCache.setType(Int(sizeof(WaterMtrl)), Int(alignof(WaterMtrl)), WaterMaterialCacheType::create, WaterMaterialCacheType::destroy);
      WaterMaterialCache.lockMain();
      WaterMaterialCache.load = WaterMaterialCacheType::load;
      WaterMaterialCache.unlockMain();
      DefaultWaterMaterial.builtIn();
   }
  ~WaterMaterialSetup()
   {
      DefaultWaterMaterial.clear();
      WaterMaterialCache.del();
      WaterMaterialsClosed = true;
   }
} const Setup;

// ---------------------------------------------------------------------------------------------
// fields; a short read gives zeros and clears the File's 'ok', which the end of the read tests

Flt GetFlt(File &f) { return std::bit_cast<Flt>(f.getUInt()); }

void GetFlts(File &f, Flt *dest, const Int n)
{
   for(Int i = 0; i < n; i++) dest[i] = GetFlt(f);
}

void Skip(File &f, const Long bytes)
{
   if(f.expectLeft(bytes)) f.setPos(f.pos() + bytes);
}

// count units of one or two bytes, checked against the bytes left before anything is read; past
// the end the File fails at its end and the name is empty. The rest past NameUnits - 1 is skipped.
Str GetUnits(File &f, const Long count, const Bool wide)
{
   Str name;
   const Long width = wide ? 2 : 1;
   if(count <= 0 || !f.expectLeft(count * width)) return name;
   const Int keep = Int(count < NameUnits - 1 ? count : NameUnits - 1);
   Char units[NameUnits];
   for(Int i = 0; i < keep; i++)
      units[i] = wide ? Char(f.getUShort()) : Char(f.getByte());
   units[keep] = 0;
   f.setPos(f.pos() + (count - keep) * width);
   if(f.ok()) name = Str(units);
   return name;
}

// The File string coding: a signed variable-length length, negative for UTF-16 units.
Str GetName(File &f)
{
   const Long length = f.getVarInt();
   if(!f.ok()) return Str();
   return GetUnits(f, length < 0 ? -length : length, length < 0);
}

// File::putStrFixedCount's coding: a u32 count, bit 31 for UTF-16 units.
Str GetFixedCountName(File &f)
{
   const UInt word = f.getUInt();
   if(!f.ok()) return Str();
   return GetUnits(f, Long(word & ~WideCount), (word & WideCount) != 0);
}

void Resolve(File &f, ImagePtr &map, const Str &name, CChar *folder)
{
   if(f.ok()) map.requireName(name.data(), folder); // an empty name releases the held one
}

void Maps(File &f, WaterMtrl &m, CChar *folder)
{
   const Str colour = GetName(f);
   Resolve(f, m.colourMap, colour, folder);
   const Str normal = GetName(f);
   Resolve(f, m.normalMap, normal, folder);
   const Str extra = GetName(f);
   Resolve(f, m.extraMap, extra, folder);
}

Flt Reciprocal(const Flt v) { return 1 / v; } // a stored 0 gives an infinite value, as it always did

// Version 0: a layout of its own, every field reset first. The maps stay until their names are
// read; it stores no extra map (its third name is dropped), so that one is left as it was.
void Version0(File &f, WaterMtrl &m, CChar *folder)
{
   static_cast<WaterMtrlParams &>(m) = WaterMtrlParams();
   m.w10 = GetFlt(f);
   m.w11 = GetFlt(f);
   Skip(f, 8);
   m.w7 = GetFlt(f);
   m.w8 = GetFlt(f);
   m.w9 = GetFlt(f);
   m.w5 = GetFlt(f);
   Skip(f, 8);
   m.w12 = GetFlt(f);
   m.w13 = GetFlt(f);
   Skip(f, 8);
   m.w6 = GetFlt(f);
   Skip(f, 8);
   Skip(f, 12);
   m.colour           = f.getVec();
   m.underwaterColour = f.getVec();
   Skip(f, 12);
   m.colour           = SRGBToLinear(m.colour);
   m.underwaterColour = SRGBToLinear(m.underwaterColour);
   m.w7 = Reciprocal(m.w7);
   m.w8 = Reciprocal(m.w8);
   m.w9 = Reciprocal(m.w9);
   const Str colour = GetFixedCountName(f);
   Resolve(f, m.colourMap, colour, folder);
   const Str normal = GetFixedCountName(f);
   Resolve(f, m.normalMap, normal, folder);
   GetFixedCountName(f);                   // a third name, read and dropped
}

// count words from w first, in their order.
void GetWords(File &f, WaterMtrl &m, const Int first, const Int count)
{
   Flt *const words[11] = {&m.w3, &m.w4, &m.w5, &m.w6, &m.w7, &m.w8, &m.w9, &m.w10, &m.w11, &m.w12, &m.w13};
   for(Int i = first - 3; i < first - 3 + count; i++) *words[i] = GetFlt(f);
}

void ShaderBlock(File &f, WaterMtrl &m)
{
   m.colour = f.getVec();
   GetWords(f, m, 3, 11);
}

// Versions 4 to 7: the block and the full parameter set, later versions adding fields at the end.
void Current(File &f, WaterMtrl &m, const UInt version)
{
   ShaderBlock(f, m);
   m.underwaterColour = f.getVec();
   m.shallowColour    = f.getVec();
   m.colourDepth      = GetFlt(f);
   m.foamColour       = f.getVec();
   m.foamAmount       = GetFlt(f);
   m.foamDepth        = GetFlt(f);
   m.causticScale     = GetFlt(f);
   m.causticIntensity = GetFlt(f);
   m.waveCount        = f.getByte();
   m.waveLength       = GetFlt(f);
   m.waveAmplitude    = GetFlt(f);
   m.waveSteepness    = GetFlt(f);
   m.waveDirection    = GetFlt(f);
   if(version >= 5) m.spare     = GetFlt(f);
   if(version >= 6) m.waveSpeed = GetFlt(f);
   if(version >= 7) GetFlts(f, m.densityOverride, 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// the record

WaterMtrlParams::WaterMtrlParams()
   : underwaterColour(SRGBToLinear(Vec(0.329f, 0.708f, 1.0f))),
     shallowColour   (SRGBToLinear(Vec(0.45f, 0.78f, 0.78f)))
{
}

WaterMtrl::~WaterMtrl()
{
   if(WaterMtrlApplied == this) WaterMtrlApplied = nullptr;
}

WaterMtrl &WaterMtrl::reset()
{
   static_cast<WaterMtrlParams &>(*this) = WaterMtrlParams();
   colourMap.clear();
   normalMap.clear();
   extraMap .clear();
   if(WaterMtrlApplied == this) WaterMtrlApplied = nullptr;
   return *this;
}

Bool WaterMtrl::load(File &f, CChar *folder)
{
   {  // items 4 to 18: the colour, the shader words, the under-water colour and the maps stay until read
      const WaterMtrlParams kept = *this;
      WaterMtrlParams &p = *this;
      p = WaterMtrlParams();
      std::memcpy(static_cast<void *>(&p.colour), &kept.colour, ShaderBlockBytes);
      p.underwaterColour = kept.underwaterColour;
   }
   const UInt version = f.getVarUInt();
   if(!f.ok() || version > VersionNewest)
   {
      reset();
      return false;
   }
   switch(version)
   {
      case 0: Version0(f, *this, folder); break;
      case 1:
      {
         colour = f.getVec();
         w3     = 1 - GetFlt(f);
         GetWords(f, *this, 4, 10);
         underwaterColour = f.getVec();
         Skip(f, 12);
         Skip(f, 4);
         Maps(f, *this, folder);
      } break;
      case 2:
      case 3:
      {
         ShaderBlock(f, *this);
         underwaterColour = f.getVec();
         if(version == 2) { Skip(f, 12); Skip(f, 4); }
         Maps(f, *this, folder);
      } break;
      default:
      {
         Current(f, *this, version);
         Maps(f, *this, folder);
      } break;
   }
   if(f.ok()) return true;
   reset();
   return false;
}

Bool WaterMtrl::load(const Str &name)
{
   File f;
   if(!f.read(name))
   {
      reset();
      return false;
   }
   // The folder is kept to its first FolderUnits - 1 characters.
   const Str dir = PathDirectory(name);
   Char folder[FolderUnits];
   Int n = 0;
   for(CChar *s = dir.data(); s && *s && n < FolderUnits - 1; s++) folder[n++] = *s;
   folder[n] = 0;
   const CacheNestedLoad nested;
   return load(f, folder);
}

// ---------------------------------------------------------------------------------------------
// cache callbacks

void WaterMaterialCacheType::create(const Ptr elm) { new(elm) WaterMtrl(); }

void WaterMaterialCacheType::destroy(const Ptr elm)
{
   WaterMtrl *const m = static_cast<WaterMtrl *>(elm);
   m->colourMap.clear();
   m->normalMap.clear();
   m->extraMap .clear();
   m->~WaterMtrl();
}

Bool WaterMaterialCacheType::load(const Ptr elm, const Str &name) { return static_cast<WaterMtrl *>(elm)->load(name); }

// ---------------------------------------------------------------------------------------------
// WaterMaterialPtr

WaterMaterialPtr::WaterMaterialPtr(const WaterMaterialPtr &p)
{
   if(p._elm && !WaterMaterialsClosed)
   {
      WaterMaterialCache.incRef(p._elm);
      _elm = p._elm;
   }
}

WaterMaterialPtr::WaterMaterialPtr(WaterMaterialPtr &&p) noexcept : _elm(p._elm) { p._elm = nullptr; }

WaterMaterialPtr &WaterMaterialPtr::operator=(const WaterMaterialPtr &p)
{
   if(_elm == p._elm) return *this;
   if(WaterMaterialsClosed) { _elm = nullptr; return *this; }
   WaterMaterialCache.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

WaterMaterialPtr &WaterMaterialPtr::operator=(WaterMaterialPtr &&p) noexcept
{
   if(this == &p) return *this;
   WaterMtrl *const taken = p._elm;
   p._elm = nullptr;
   replace(taken);
   return *this;
}

void WaterMaterialPtr::replace(WaterMtrl *const counted)
{
   WaterMtrl *const old = _elm;
   _elm = WaterMaterialsClosed ? nullptr : counted;
   if(old && !WaterMaterialsClosed) WaterMaterialCache.decRef(old);
}

WaterMaterialPtr &WaterMaterialPtr::clear()
{
   replace(nullptr);
   return *this;
}

WaterMaterialPtr &WaterMaterialPtr::builtIn()
{
   replace(WaterMaterialsClosed ? nullptr : static_cast<WaterMtrl *>(WaterMaterialCache.builtIn()));
   return *this;
}

WaterMaterialPtr &WaterMaterialPtr::require(CChar *const name, CChar *const path)
{
   WaterMtrl *const counted = (name && *name && !WaterMaterialsClosed) ? static_cast<WaterMtrl *>(WaterMaterialCache.require(name, path)) : nullptr;
   replace(counted);
   return *this;
}

} // namespace TG
