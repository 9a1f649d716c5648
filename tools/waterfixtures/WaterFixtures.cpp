/*
 * Builds water material files byte by byte, so that readers can be tried against each stored
 * layout. Write puts out the version and then the fields of Fields in that version's order,
 * through a Writer that collects little-endian bytes. Versions 0 to 3 each return from their own
 * case, while later ones share one growing layout after the switch.
 */
#include "WaterFixtures.h"

#include "ImgFixtures.h"
#include "MtrlFixtures.h"

#include "Graphics/Image/Image.h"

#include <cstring>

namespace TG::WaterFixtures {
namespace {

struct Writer {
   Bytes out;

   void byte(std::uint8_t b) { out.push_back(b); }
   void u32(std::uint32_t v) { for(int i = 0; i < 4; i++) byte(std::uint8_t(v >> (8 * i))); }
   void f32(float f)
   {
      std::uint32_t v;
      std::memcpy(&v, &f, 4);
      u32(v);
   }
   template<size_t N> void floats(const std::array<float, N> &a) { for(float f : a) f32(f); }
   void ignored(int n) { for(int i = 0; i < n; i++) byte(0xEE); } // ignored bytes: never zero, so a reader that takes them shows
   // Low seven bits first, high bit set while more follow: 300 gives AC 02.
   void varUInt(std::uint32_t v)
   {
      for(; v >= 0x80; v >>= 7) byte(std::uint8_t(v | 0x80));
      byte(std::uint8_t(v));
   }
   void bytes(const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); }
};

void Names(Writer &w, const Fields &f)
{
   for(const std::u16string &n : f.names) w.bytes(Name(n, f.wide));
}

} // namespace

Bytes Name(const std::u16string &name, bool wide) { return MtrlFixtures::Name(MtrlFixtures::Coding::SV, name, wide); }

Bytes FixedName(const std::u16string &name, bool wide)
{
   Writer w;
   // The count is in characters, not bytes, even when wide. Narrow names keep only the low byte of
   // each unit, so they suit characters below 256.
   w.u32(std::uint32_t(name.size()) | (wide ? 0x80000000u : 0));
   for(char16_t c : name)
   {
      w.byte(std::uint8_t(c));
      if(wide) w.byte(std::uint8_t(c >> 8));
   }
   return w.out;
}

Bytes Write(std::uint32_t version, const Fields &f)
{
   Writer w;
   w.varUInt(version);
   // Takes the number from the field's name: word(10) writes w[7], by default 2.25. n must be 3 to
   // 13.
   const auto word = [&](int n) { w.f32(f.w[size_t(n - 3)]); };
   switch(version)
   {
      case 0:
         word(10); word(11); w.ignored(8);
         word(7); word(8); word(9); word(5); w.ignored(8);
         word(12); word(13); w.ignored(8);
         word(6); w.ignored(8); w.ignored(12);
         w.floats(f.colour); w.floats(f.underwater); w.ignored(12);
         for(const std::u16string &n : f.names) w.bytes(FixedName(n, f.wide));
         return w.out;
      case 1:
         // x takes the place of w3, so the loop starts at 4.
         w.floats(f.colour); w.f32(f.x);
         for(int n = 4; n <= 13; n++) word(n);
         w.floats(f.underwater); w.ignored(12); w.ignored(4);
         Names(w, f);
         return w.out;
      case 2:
      case 3:
         w.floats(f.colour); w.floats(f.w); w.floats(f.underwater);
         if(version == 2) { w.ignored(12); w.ignored(4); }
         Names(w, f);
         return w.out;
      default: break;
   }
   // Version 4 and up: later versions only insert fields before the names, so the order of these
   // tests is the file order.
   w.floats(f.colour); w.floats(f.w);
   w.floats(f.underwater); w.floats(f.shallow); w.f32(f.colourDepth); w.floats(f.foam);
   w.f32(f.foamAmount); w.f32(f.foamDepth); w.f32(f.causticScale); w.f32(f.causticIntensity);
   w.byte(f.waveCount); w.f32(f.waveLength); w.f32(f.waveAmplitude); w.f32(f.waveSteepness); w.f32(f.waveDirection);
   if(version >= 5) w.f32(f.spare);
   if(version >= 6) w.f32(f.waveSpeed);
   if(version >= 7) w.floats(f.densityOverride);
   Names(w, f);
   return w.out;
}

Bytes Map(int width)
{
   // Every pixel byte is 0x80, and the data length equals the width because a pixel is one byte.
   return ImgFixtures::IMG(1, {width, 1, 1, std::uint8_t(IMAGE_R8), std::uint8_t(IMAGE_MEMORY), 1}, Bytes(size_t(width), 0x80));
}

} // namespace TG::WaterFixtures
