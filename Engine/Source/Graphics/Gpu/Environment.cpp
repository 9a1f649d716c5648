/*
 * Reads environment records from a versioned binary format and makes them available through
 * EnvironmentCache. EnvironmentLoad goes to the load by name, that to the load from a File, and
 * that to read, which calls one reader per block. The blocks must be read in exactly this order,
 * as nothing in the file tells where one begins. Values go straight into a temporary record and
 * image names into a separate EnvironmentImageNames; images are required only once the whole file
 * has been read. When loading fails, the target record is reset.
 */
#include "Graphics/Gpu/Environment.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Misc/Color.h"
#include "Misc/Path.h"

#include <bit>
#include <utility>

namespace TG {

Cache EnvironmentCache("Environment");

namespace {

constexpr Byte Magic[4]      = {'E', 'N', 'V', 0};
constexpr UInt FormatNewest  = 2;
constexpr UInt WideCount     = 0x80000000u; // fixed-count strings: UTF-16 units follow

// Built after the cache in this module.
struct EnvironmentSetup {
   EnvironmentSetup()
   {
      EnvironmentCache.setType(Int(sizeof(Environment)), Int(alignof(Environment)), EnvironmentCreate, EnvironmentDelete);
      EnvironmentCache.lockMain();
      EnvironmentCache.load = EnvironmentLoad;
      EnvironmentCache.unlockMain();
   }
} const Setup;

// ---------------------------------------------------------------------------------------------
// fields; a short read gives zeros and clears the File's 'ok', which each block tests once

Flt  GetFlt (File &f) { return std::bit_cast<Flt>(f.getUInt()); }
Int  GetInt (File &f) { return Int(f.getUInt()); }
Vec2 GetVec2(File &f) { const Flt x = GetFlt(f); return {x, GetFlt(f)}; }
Vec4 GetVec4(File &f)
{
   const Vec v = f.getVec();
   return {v.x, v.y, v.z, GetFlt(f)};
}

Bool Skip(File &f, const Long bytes) { return f.expectLeft(bytes) && f.setPos(f.pos() + bytes); }

// A fixed-count string whose count is checked against the bytes left before anything is sized:
// a count past the end fails the file instead of taking what is there.
Bool GetName(File &f, Str &name)
{
   name.clear();
   const Long at   = f.pos();
   const UInt word = f.getUInt();
   if(!f.ok()) return false;
   // The top bit selects the unit size: 5 means 5 bytes, 0x80000005 means 5 units or 10 bytes.
   // Computed as Long, since 0x7FFFFFFF wide units come to 4294967294 bytes, more than an Int
   // holds.
   const Long bytes = Long(word & ~WideCount) * ((word & WideCount) ? 2 : 1);
   // Back to the count, because getStrFixedCount reads it again itself.
   if(!f.expectLeft(bytes) || !f.setPos(at)) return false;
   f.getStrFixedCount(name);
   return f.ok();
}

Flt AtLeast0(const Flt v) { return v >= 0 ? v : 0; }              // NaN gives 0 too
// NaN fails the test against 1 and so reaches AtLeast0.
Flt Unit    (const Flt v) { return v > 1 ? 1 : AtLeast0(v); }

// ---------------------------------------------------------------------------------------------
// blocks: each starts with its own version; an unknown one fails the file

Bool ReadAmbient(File &f, Environment::Ambient &a)
{
   const UInt version = f.getVarUInt();
   // A short read gives version 0 and passes this test; the ok() at the end of the block catches
   // it.
   if(version > 1) return false;
   a.on         = f.getByte();
   a.colour     = f.getVec();
   a.nightShade = version >= 1 ? f.getVec() : Vec(0, 0, 0);
   return f.ok();
}

// Format version 0 kept a block here that nothing reads any more; its length by sub-version.
Bool SkipObsolete(File &f)
{
   constexpr Byte bytes[] = {20, 20, 17, 16, 17};
   const UInt version = f.getVarUInt();
   // ok() comes first, because a failed read looks like sub-version 0, and the range test guards
   // the table. Sub-version 2, for instance, skips 17 bytes.
   return f.ok() && version < UInt(sizeof(bytes)) && Skip(f, bytes[version]);
}

Bool ReadClouds(File &f, Environment::Clouds &c, EnvironmentImageNames &names)
{
   if(f.getVarUInt() != 0) return false;
   c.on    = f.getByte();
   c.value = GetFlt(f);
   // Four bytes of the block that are not kept.
   if(!Skip(f, 4)) return false;
   for(Int i = 0; i < 4; i++)
   {
      Environment::Clouds::Layer &layer = c.layers[i];
      layer.scale    = GetFlt (f);
      layer.velocity = GetVec2(f);
      layer.colour   = GetVec4(f);
      // Checked at once, as the next layer starts where this name ends.
      if(!GetName(f, names.cloud[i])) return false;
   }
   return f.ok();
}

Bool ReadFog(File &f, Environment::Fog &fog)
{
   if(f.getVarUInt() != 0) return false;
   fog.on      = f.getByte();
   fog.second  = f.getByte();
   fog.density = GetFlt(f);
   fog.colour  = f.getVec();
   return f.ok();
}

// Called only from ReadSky, yet with a version of its own. The order of the statements is the file
// layout, so fields cannot be rearranged here. Version 0 lacks value22 and value23, which then get
// fixed values.
Bool ReadAtmosphere(File &f, Environment::Atmosphere &a)
{
   const UInt version = f.getVarUInt();
   if(version > 1) return false;
   a.on                  = f.getByte();
   a.planetRadius        = GetFlt(f);
   a.thickness           = GetFlt(f);
   a.rayleighScaleHeight = GetFlt(f);
   a.mieScattering       = GetFlt(f);
   a.mieAbsorption       = GetFlt(f);
   a.mieScaleHeight      = GetFlt(f);
   a.miePhaseAsymmetry   = GetFlt(f);
   a.ozoneCentre         = GetFlt(f);
   a.ozoneWidth          = GetFlt(f);
   a.sunAngularRadius    = GetFlt(f);
   a.value12             = GetFlt(f);
   a.value13             = f.getVec();
   a.value14             = GetFlt(f);
   a.value15             = GetFlt(f);
   a.value16             = GetFlt(f);
   a.value17             = GetFlt(f);
   a.rayleighScattering  = f.getVec();
   a.ozoneAbsorption     = f.getVec();
   a.groundAlbedo        = f.getVec();
   a.value21             = f.getVec();
   a.value22             = version >= 1 ? f.getVec() : Vec(0, 1, 0);
   a.value23             = version >= 1 ? f.getVec() : Vec(0, 0, 0);
   a.sizes[0]            = GetInt(f);
   a.sizes[1]            = GetInt(f);
   a.size25              = GetInt(f);
   a.size26              = GetInt(f);
   return f.ok();
}

Bool ReadSky(File &f, Environment::Sky &s, EnvironmentImageNames &names)
{
   const UInt version = f.getVarUInt();
   if(version > 1) return false;
   s.on          = f.getByte();
   s.valueA      = GetFlt(f);
   s.valueB      = GetFlt(f);
   s.valueC      = GetFlt(f);
   s.colour1     = GetVec4(f);
   s.colour2     = GetVec4(f);
   s.orientation = f.getMatrix3();
   if(!GetName(f, names.sky1) || !GetName(f, names.sky2)) return false;
   // Version 0 ends after the two names. The remaining fields are set to defaults explicitly, so
   // the result does not depend on what the record held before.
   if(version == 0)
   {
      s.secondSwitch = 0;
      s.atmosphere   = Environment::Atmosphere();
      return f.ok();
   }
   s.secondSwitch = f.getByte();
   return f.ok() && ReadAtmosphere(f, s.atmosphere);
}

Bool ReadSun(File &f, Environment::Sun &s, EnvironmentImageNames &names)
{
   const UInt version = f.getVarUInt();
   if(version > 1) return false;
   s.on = f.getByte();
   // Version 0 has one more byte here, which is dropped; without the skip every later field would
   // be read one byte off.
   if(version == 0 && !Skip(f, 1)) return false;
   s.second      = f.getByte();
   for(Flt &v : s.values) v = GetFlt(f);
   s.direction   = f.getVec();
   s.colour      = f.getVec();
   s.colour2     = f.getVec();
   s.imageColour = GetVec4(f);
   // Version 0 refers to the image by name, version 1 by id. Just one of names.sun and names.sunId
   // is filled, and Environment::load picks by that.
   if(version == 0) return GetName(f, names.sun);
   names.sunId = f.getID16();
   return f.ok();
}

// The renderer relies on these ranges: two small enumerations and non-negative or unit factors.
void LimitExtra(Environment::Extra &e)
{
   constexpr Int unit[]    = {1, 2, 3, 5, 6, 11, 12, 13, 14, 16, 17};
   constexpr Int atLeast[] = {0, 4, 8, 10, 15, 18};               // floats 7 and 9 may be anything
   // Bytes are unsigned, so an upper limit is enough: 9 becomes 7.
   if(e.bytes[6] > 7) e.bytes[6] = 7;
   if(e.bytes[7] > 2) e.bytes[7] = 2;
   // A value of 1.5 is cut to 1 in the unit list but would stay 1.5 in the other, where just
   // negatives and NaN turn into 0.
   for(const Int i : unit)    e.floats[i] = Unit    (e.floats[i]);
   for(const Int i : atLeast) e.floats[i] = AtLeast0(e.floats[i]);
}

Bool ReadExtra(File &f, Environment::Extra &e)
{
   if(f.getVarUInt() != 0) return false;
   for(Byte &b : e.bytes)  b = f.getByte();
   for(Flt  &v : e.floats) v = GetFlt(f);
   if(!f.ok()) return false;
   LimitExtra(e);
   return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Environment

Vec4 Environment::Sky::DefaultColour1() { return LinearToSRGB(Vec4(0.093f, 0.202f, 0.374f, 1)); }
Vec4 Environment::Sky::DefaultColour2() { return LinearToSRGB(Vec4(0.032f, 0.113f, 0.24f, 1)); }

// Frees the data block and lets go of the images; plain values such as colours and switches stay.
// Use reset to return those to their defaults as well.
void Environment::del()
{
   MemFree(data);
   dataSize = 0;
   sun.image.clear();
   sky.image1.clear();
   sky.image2.clear();
   for(Clouds::Layer &layer : clouds.layers) layer.image.clear();
}

void Environment::reset()
{
   // The block assignments below do not touch data, so it has to be freed here.
   del();
   ambient = Ambient();
   clouds  = Clouds();
   fog     = Fog();
   sky     = Sky();
   sun     = Sun();
   extra   = Extra();
}

// May stop halfway with some blocks already overwritten, so call it on a record that can be thrown
// away. It loads no images, just collects their names.
Bool Environment::read(File &f, EnvironmentImageNames &names)
{
   Byte magic[4] = {};
   if(!f.get(magic, 4) || magic[0] != Magic[0] || magic[1] != Magic[1] || magic[2] != Magic[2] || magic[3] != Magic[3]) return false;
   const UInt format = f.getVarUInt();
   if(!f.ok() || format > FormatNewest) return false;
   if(!ReadAmbient(f, ambient)) return false;
   // The dropped block sits between ambient and clouds in format 0 and must be stepped over for
   // the clouds to be found.
   if(format == 0 && !SkipObsolete(f)) return false;
   if(!ReadClouds(f, clouds, names) || !ReadFog(f, fog) || !ReadSky(f, sky, names) || !ReadSun(f, sun, names)) return false;
   // Formats 0 and 1 end here, and extra keeps what the record had, which is the defaults for a
   // fresh one.
   return format < 2 || ReadExtra(f, extra);
}

// Moves the image references out of from, which should not be used for its images afterwards. data
// and dataSize are not transferred; each record keeps its own.
void Environment::takeValues(Environment &from)
{
   ambient = from.ambient;
   clouds  = std::move(from.clouds);
   fog     = from.fog;
   sky     = std::move(from.sky);
   sun     = std::move(from.sun);
   extra   = from.extra;
}

Bool Environment::load(File &f, CChar *folder)
{
   // The values go into a fresh record, so that damage anywhere leaves no image half set.
   Environment fresh;
   EnvironmentImageNames names;
   if(!fresh.read(f, names))
   {
      // The previous contents go too: after a failed load the record holds defaults, not the
      // environment it had before.
      reset();
      return false;
   }
   // Reached only after a complete read, so a damaged file never causes an image to be required.
   for(Int i = 0; i < 4; i++) fresh.clouds.layers[i].image.requireName(names.cloud[i].data(), folder);
   fresh.sky.image1.requireName(names.sky1.data(), folder);
   fresh.sky.image2.requireName(names.sky2.data(), folder);
   if(names.sunId.is()) fresh.sun.image.require(names.sunId, folder);
   else fresh.sun.image.requireName(names.sun.data(), folder);
   takeValues(fresh);
   return true;
}

Bool Environment::load(const Str &name)
{
   File f;
   if(!f.read(name))
   {
      reset();
      return false;
   }
   // The environment file's own directory is passed on as the folder for its images.
   const Str folder = PathDirectory(name);
   return load(f, folder.data());
}

// ---------------------------------------------------------------------------------------------
// cache callbacks

void EnvironmentCreate(const Ptr elm) { new(elm) Environment(); }
// Ends the object but does not free its memory, the counterpart of the placement new in
// EnvironmentCreate.
void EnvironmentDelete(const Ptr elm) { static_cast<Environment *>(elm)->~Environment(); }
Bool EnvironmentLoad  (const Ptr elm, const Str &name) { return static_cast<Environment *>(elm)->load(name); }

} // namespace TG
