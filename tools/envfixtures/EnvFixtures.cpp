/*
 * Builds environment files in memory by appending each block's fields to one growing byte buffer.
 * Write puts down the signature and format version, then calls one function per block in file
 * order, noting the buffer's size before each as that block's offset. Each block starts with its
 * own version number, and that number decides which optional fields follow. Nothing is padded or
 * patched afterwards, so the order of the calls is the file layout. Sample supplies a filled set
 * of values to write.
 */
#include "EnvFixtures.h"

#include <cstring>

namespace TG::EnvFixtures {
namespace {

// Integers are split by shifts, low byte first, so the output does not depend on the byte order of
// the machine.
struct Writer {
   Bytes out;

   void byte(std::uint8_t b) { out.push_back(b); }
   void u32(std::uint32_t v) { for(int i = 0; i < 4; i++) byte(std::uint8_t(v >> (8 * i))); }
   // Seven bits per byte, low group first, with the top bit set while more follow: 300 becomes AC
   // 02. Zero still takes one byte.
   void varUInt(std::uint32_t v)
   {
      for(; v >= 0x80; v >>= 7) byte(std::uint8_t(v | 0x80));
      byte(std::uint8_t(v));
   }
   // Stores the float's bit pattern unchanged, so 1.0 becomes 00 00 80 3F.
   void f32(float f)
   {
      std::uint32_t v;
      std::memcpy(&v, &f, 4);
      u32(v);
   }
   template<std::size_t N> void floats(const std::array<float, N> &a) { for(float f : a) f32(f); }
   void bytes(const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); }
   void name(const std::string &s) { bytes(FixedCount(s)); }
   // Drops the zero bytes at the end and stores how many remain. An id whose fifth byte is the
   // last nonzero one becomes the count 5 and five bytes; zeros before that byte are kept.
   void id16(const std::array<std::uint8_t, 16> &id)
   {
      std::size_t count = 16;
      while(count && !id[count - 1]) count--;
      byte(std::uint8_t(count));
      out.insert(out.end(), id.begin(), id.begin() + std::ptrdiff_t(count));
   }
};

void Ambient(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   w.byte(v.ambientOn);
   w.floats(v.ambientColour);
   if(version >= 1) w.floats(v.nightShade);
}

// The obsolete block's filler, by sub-version; unknown ones get none.
void Obsolete(Writer &w, std::uint32_t version)
{
   // Indexed by sub-version. The filler counts up from A0, so a 20-byte body ends in B3 and a
   // reader that skips too few or too many bytes lands on a recognisable value.
   static const std::size_t bytes[] = {20, 20, 17, 16, 17};
   w.varUInt(version);
   if(version < 5) for(std::size_t i = 0; i < bytes[version]; i++) w.byte(std::uint8_t(0xA0 + i));
}

// The version changes only the number written; the body is the same for all of them. The four
// layers have no count before them.
void Clouds(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   w.byte(v.cloudsOn);
   w.f32(v.cloudsValue);
   w.u32(0xDEADBEEF); // skipped by the reader
   for(const Layer &l : v.layers)
   {
      w.f32(l.scale);
      w.floats(l.velocity);
      w.floats(l.colour);
      w.name(l.image);
   }
}

void Fog(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   w.byte(v.fogOn);
   w.byte(v.fogSecond);
   w.f32(v.fogDensity);
   w.floats(v.fogColour);
}

void Atmosphere(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   w.byte(v.atmosphereOn);
   w.floats(v.atmosphereFloats);
   w.floats(v.rayleigh);
   w.floats(v.ozone);
   w.floats(v.albedo);
   w.floats(v.field21);
   // Fields 22 and 23 lie before the sizes, so in version 0 the sizes move forward by 24 bytes.
   if(version >= 1)
   {
      w.floats(v.field22);
      w.floats(v.field23);
   }
   for(std::int32_t s : v.sizes) w.u32(std::uint32_t(s));
}

// Takes all the versions because the atmosphere is nested in this block with a version of its own.
// Sky version 0 stops before it, and then versions.atmosphere has no effect.
void Sky(Writer &w, const Values &v, const Versions &versions)
{
   w.varUInt(versions.sky);
   w.byte(v.skyOn);
   w.f32(v.skyA);
   w.f32(v.skyB);
   w.f32(v.skyC);
   w.floats(v.skyColour1);
   w.floats(v.skyColour2);
   w.floats(v.orientation);
   w.name(v.skyImage1);
   w.name(v.skyImage2);
   if(versions.sky == 0) return;
   w.byte(v.skySecond);
   Atmosphere(w, v, versions.atmosphere);
}

void Sun(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   w.byte(v.sunOn);
   if(version == 0) w.byte(0x5A); // skipped by the reader
   w.byte(v.sunSecond);
   w.floats(v.sunValues);
   w.floats(v.sunDirection);
   w.floats(v.sunColour);
   w.floats(v.sunColour2);
   w.floats(v.sunImageColour);
   // Version 0 names the image by text and later versions by id, so only one of sunImage and sunId
   // reaches the file.
   if(version == 0) w.name(v.sunImage);
   else w.id16(v.sunId);
}

void Extra(Writer &w, const Values &v, std::uint32_t version)
{
   w.varUInt(version);
   for(std::uint8_t b : v.extraBytes) w.byte(b);
   w.floats(v.extraFloats);
}

} // namespace

Values Sample()
{
   Values v{};
   v.ambientOn = 0; v.ambientColour = {0.1f, 0.2f, 0.3f}; v.nightShade = {0.01f, 0.02f, 0.03f};
   v.cloudsOn = 0; v.cloudsValue = 2.5f;
   // Each layer gets different numbers, so swapped layers show up: the last has scale 4.5,
   // velocity 0.4 and -0.4, and a fourth colour value of 0.45.
   for(int i = 0; i < 4; i++)
      v.layers[std::size_t(i)] = {1.5f + i, {0.1f * (i + 1), -0.1f * (i + 1)}, {0.5f, 0.25f, 0.125f, 0.75f - 0.1f * i}, ""};
   v.fogOn = 1; v.fogSecond = 3; v.fogDensity = 0.07f; v.fogColour = {0.6f, 0.7f, 0.8f};
   v.skyOn = 0; v.skySecond = 1; v.skyA = 0.4f; v.skyB = 2.0f; v.skyC = 7.5f;
   v.skyColour1 = {0.11f, 0.22f, 0.33f, 0.5f}; v.skyColour2 = {0.44f, 0.55f, 0.66f, 0.25f};
   // A quarter turn about the third axis. It differs from its transpose, so a mix-up of rows and
   // columns is noticed.
   v.orientation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
   v.atmosphereOn = 0;
   for(int i = 0; i < 18; i++) v.atmosphereFloats[std::size_t(i)] = 100.0f + float(i);
   v.rayleigh = {0.5f, 0.6f, 0.7f}; v.ozone = {0.8f, 0.9f, 1.0f}; v.albedo = {0.1f, 0.1f, 0.2f};
   v.field21 = {3, 4, 5}; v.field22 = {1, 0, 0}; v.field23 = {0.5f, 0.5f, 0.5f};
   v.sizes = {256, 144, 24, 48};
   v.sunOn = 0; v.sunSecond = 77; v.sunValues = {0.3f, 0.4f, 0.5f}; v.sunDirection = {0, 1, 0};
   v.sunColour = {0.9f, 0.8f, 0.7f}; v.sunColour2 = {0.2f, 0.3f, 0.4f}; v.sunImageColour = {0.5f, 0.6f, 0.7f, 0.8f};
   v.sunId = {};
   v.extraBytes = {5, 0, 2, 3, 4, 0, 6, 1};
   v.extraFloats = {3, 0.5f, 0.25f, 0.75f, 4, 0.1f, 0.9f, -2, 6, -5, 3, 0.3f, 0.4f, 0.6f, 0.7f, 8, 0.2f, 0.8f, 9};
   return v;
}

// The count is in bytes, not characters, and no terminator follows. Writer::name uses this for the
// strings inside the blocks.
Bytes FixedCount(const std::string &text)
{
   Writer w;
   w.u32(std::uint32_t(text.size()));
   for(char c : text) w.byte(std::uint8_t(c));
   return w.out;
}

// Counts UTF-16 units, so a surrogate pair counts as two, and sets the top bit to mark the wide
// form. The one letter "A" becomes 01 00 00 80 41 00.
Bytes FixedCountWide(const std::u16string &text)
{
   Writer w;
   w.u32(std::uint32_t(text.size()) | 0x80000000u);
   for(char16_t c : text) { w.byte(std::uint8_t(c)); w.byte(std::uint8_t(c >> 8)); }
   return w.out;
}

// A block the format leaves out gets the same offset as what follows it: from format 1 on,
// obsolete equals clouds, and below format 2, extra equals end. The sizes of blocks can therefore
// be taken as differences of neighbouring offsets, zero for a block left out.
Bytes Write(const Values &v, const Versions &versions, Offsets *offsets)
{
   Writer w;
   Offsets at{};
   w.out = {'E', 'N', 'V', 0};
   w.varUInt(versions.format);
   at.ambient = w.out.size();
   Ambient(w, v, versions.ambient);
   at.obsolete = w.out.size();
   if(versions.format == 0) Obsolete(w, versions.obsolete);
   at.clouds = w.out.size();
   Clouds(w, v, versions.clouds);
   at.fog = w.out.size();
   Fog(w, v, versions.fog);
   at.sky = w.out.size();
   Sky(w, v, versions);
   at.sun = w.out.size();
   Sun(w, v, versions.sun);
   at.extra = w.out.size();
   if(versions.format >= 2) Extra(w, v, versions.extra);
   at.end = w.out.size();
   if(offsets) *offsets = at;
   return w.out;
}

} // namespace TG::EnvFixtures
