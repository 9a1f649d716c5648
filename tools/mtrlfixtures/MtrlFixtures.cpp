/*
 * Serialises one set of material values into the byte layout of a chosen version. Write puts down
 * the magic and version, then Body picks the field order by version range and calls Names at the
 * point where that version keeps its names. Names asks NameCount how many to write and NameCoding
 * how, and Name encodes each one separately. Bytes gather in a local Writer, so calls share no
 * state.
 */
#include "MtrlFixtures.h"

#include "ImgFixtures.h"

#include "Graphics/Image/Image.h"

#include <cstring>

namespace TG::MtrlFixtures {
namespace {

struct Writer {
   Bytes out;

   void byte(std::uint8_t b) { out.push_back(b); }
   // Shifting out the low byte first gives little-endian output on any host; f32 goes through here
   // for the same reason.
   void u32(std::uint32_t v) { for(int i = 0; i < 4; i++) byte(std::uint8_t(v >> (8 * i))); }
   void f32(float f)
   {
      std::uint32_t v;
      std::memcpy(&v, &f, 4);
      u32(v);
   }
   void floats(const float *f, int n) { for(int i = 0; i < n; i++) f32(f[i]); }
   void varUInt(std::uint32_t v)
   {
      // The cast keeps the low seven bits plus the continuation bit: 200 becomes 0xC8 0x01.
      for(; v >= 0x80; v >>= 7) byte(std::uint8_t(v | 0x80));
      byte(std::uint8_t(v));
   }
   // The signed varInt's bits: six in the first byte beside the sign, then seven a byte.
   void varIntBits(bool sign, std::uint32_t m)
   {
      // A magnitude of 100 without sign keeps 36 here and leaves 1, so the bytes are 0xA4 0x01.
      std::uint8_t first = std::uint8_t((m & 0x3F) | (sign ? 0x40 : 0));
      m >>= 6;
      if(m) first |= 0x80;
      byte(first);
      for(int n = 1; m; n++)
      {
         // The first four bytes hold 27 bits, so the fifth takes the last five and needs no
         // continuation bit.
         if(n == 4) { byte(std::uint8_t(m)); break; }
         byte(std::uint8_t((m & 0x7F) | (m >> 7 ? 0x80 : 0)));
         m >>= 7;
      }
   }
   void bytes(const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); }
};

// Narrow output keeps only the low byte of each unit, so characters above 0xFF lose their high
// part.
void Units(Writer &w, const std::u16string &name, bool wide)
{
   for(char16_t c : name)
   {
      w.byte(std::uint8_t(c));
      if(wide) w.byte(std::uint8_t(c >> 8));
   }
}

void Names(Writer &w, std::uint32_t version, const Fields &f)
{
   const int count = NameCount(version);
   // Names past the version's count are not written.
   for(int i = 0; i < count; i++)
      w.bytes(Name(NameCoding(version), i < int(f.names.size()) ? f.names[size_t(i)] : u"", f.wide));
   if(version == 5 || version == 6)
   {
      w.u32(std::uint32_t(f.s8Tail.size()));
      for(char c : f.s8Tail) w.byte(std::uint8_t(c));
   }
}

// P12, P13, P14, then P17 when stored, P16, P15, then y.
void Tail(Writer &w, const Fields &f, bool p17)
{
   w.floats(&f.p[12], 3);
   if(p17) w.f32(f.p[17]);
   w.f32(f.p[16]);
   w.f32(f.p[15]);
   w.f32(f.y);
}

void Body(Writer &w, std::uint32_t version, const Fields &f)
{
   // Ranges are tested newest first and each returns. Versions 14 and 15 end after the names, 16
   // adds w, 17 adds six floats of e and 18 all nine.
   if(version >= 14)
   {
      w.byte(f.b0); w.byte(f.b1); w.byte(f.b2);
      w.floats(f.p.data(), 18);
      Names(w, version, f);
      if(version < 16) return;
      w.u32(f.w);
      if(version == 16) return;
      w.floats(f.e.data(), version == 17 ? 6 : 9);
      return;
   }
   if(version >= 10)
   {
      w.byte(f.b0); w.byte(f.b2);
      // The float count grows with the version: 15 in version 10, 16 in 11, 17 in 12 and 18 in 13.
      if(version == 13) w.floats(f.p.data(), 18);
      else
      {
         w.floats(f.p.data(), 7);
         if(version == 12) w.floats(&f.p[8], 10);
         else if(version == 11) { w.f32(f.x); w.floats(&f.p[10], 8); }
         else { w.f32(f.x); w.f32(f.y); w.floats(&f.p[12], 6); }
      }
      Names(w, version, f);
      return;
   }
   if(version >= 8)
   {
      w.byte(f.b0); w.byte(f.b2);
      w.floats(f.p.data(), 7);
      w.f32(f.x); w.f32(f.z);
      Tail(w, f, true);
      Names(w, version, f);
      return;
   }
   // Unlike versions 8 and 9, the two bytes follow the floats here, and P17 is stored only from
   // version 4.
   if(version >= 3)
   {
      w.floats(f.p.data(), 7);
      w.f32(f.x); w.f32(f.z);
      Tail(w, f, version >= 4);
      w.byte(f.b0); w.byte(f.b2);
      Names(w, version, f);
      return;
   }
   w.byte(0xEE);                            // skipped by the reader
   w.floats(f.p.data(), 4);
   w.f32(f.x);
   if(version == 2) w.f32(f.z);
   Tail(w, f, false);
   w.byte(f.b0);
   w.byte(f.b2);
   Names(w, version, f);
}

} // namespace

int NameCount(std::uint32_t version)
{
   if(version >= 15) return 5;
   if(version >= 10) return 6;
   if(version >= 7)  return 8;
   if(version == 6)  return 6;
   if(version >= 3)  return 5;
   return 4;
}

Coding NameCoding(std::uint32_t version)
{
   if(version >= 9) return Coding::SV;
   if(version == 8) return Coding::SLV;
   if(version >= 4) return Coding::S32;
   if(version >= 1) return Coding::S8;
   return Coding::C80;
}

Bytes Name(Coding coding, const std::u16string &name, bool wide)
{
   Writer w;
   const std::uint32_t n = std::uint32_t(name.size());
   switch(coding)
   {
      case Coding::C80:
      {
         // Longer names are cut at 80 bytes, and one that fills the field has no closing zero.
         for(size_t i = 0; i < 80; i++) w.byte(i < name.size() ? std::uint8_t(name[i]) : 0);
         return w.out;
      }
      // This coding has no wide form, so the flag is cleared before Units writes the characters.
      case Coding::S8 : w.u32(n); wide = false; break;
      case Coding::S32: w.u32(n | (wide ? 0x80000000u : 0)); break;
      // The sign marks 8-bit text and the magnitude is n - 1, so a narrow "cat" starts with 0x42
      // and a wide one with 0x03. Empty text is a plain zero.
      case Coding::SLV: if(!n) w.varIntBits(false, 0); else if(wide) w.varIntBits(false, n); else w.varIntBits(true, n - 1); break;
      case Coding::SV : if(wide) w.varIntBits(true, n - 1); else w.varIntBits(false, n); break; // -n is ~(n - 1)
   }
   Units(w, name, wide);
   return w.out;
}

Bytes Write(std::uint32_t version, const Fields &fields)
{
   Writer w;
   w.out = {'M', 'T', 'R', 'L'};
   w.varUInt(version);
   // A version above 18 keeps its own number in the header but gets the body of 18.
   Body(w, version > 18 ? 18 : version, fields);
   return w.out;
}

Bytes Texture(int width)
{
   return ImgFixtures::IMG(1, {width, 1, 1, std::uint8_t(IMAGE_R8), std::uint8_t(IMAGE_MEMORY), 1}, Bytes(size_t(width), 0x80));
}

} // namespace TG::MtrlFixtures
