// Radiance RGBE files without a library: the header with its FORMAT line, the "-Y h +X w"
// resolution line, then scanlines flat or in the run-length form of four planes, into IMAGE_F32_3
// rows top to bottom.
#include "Graphics/Image/ImageImport.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Number.h"
#include "Misc/Text.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace TG {

namespace {

constexpr Int LineLimit = 256;             // longer header lines are stepped over; none we compare is this long

// Reads up to a line feed or a zero byte; false at the end of the bytes. The text keeps at most
// LineLimit - 1 characters; longer marks a line too long to match anything.
Bool ReadLine(File &f, Char8 (&text)[LineLimit], Bool &longer)
{
   Int n = 0;
   longer = false;
   for(;;) {
      if(f.left() <= 0) { f.expectLeft(1); return false; }
      const Char8 c = Char8(f.getByte());
      if(c == '\n' || c == 0) break;
      if(n < LineLimit - 1) text[n++] = c; else longer = true;
   }
   text[n] = 0;
   return true;
}

Bool StartsWith(CChar8 *&t, CChar8 *prefix)   // case-insensitive; t moves past it
{
   const Int n = Int(std::strlen(prefix));
   for(Int i = 0; i < n; i++)
      if(CaseDown(Char(Byte(t[i]))) != CaseDown(Char(Byte(prefix[i])))) return false;
   t += n;
   return true;
}

// A size: integers as they are, reals rounded half away from zero; -1 when there is none or it is negative.
Long ParseSize(CChar8 *&t)
{
   CalcValue v;
   CChar8 *end = ParseNumber(t, v, true);
   if(!end || end == t) return -1;
   t = end;
   if(v.type == CVAL_INT) return v.i < 0 ? -1 : v.i;
   if(v.type == CVAL_REAL) return v.r[0] > -0.5 && v.r[0] < 1e12 ? Long(std::llround(v.r[0])) : -1;
   return -1;
}

// 2^(e - 136) for each exponent byte, 0 for e = 0: a mantissa byte times its entry is its value,
// exactly as ldexp gives it (a power of two is exact, the product rounded once).
struct ExponentScales {
   Flt scale[256];
   ExponentScales() { scale[0] = 0; for(Int e = 1; e < 256; e++) scale[e] = std::ldexp(1.0f, e - 136); }
};

void StorePixel(Flt *out, const Byte *rgbe, const ExponentScales &scales)
{
   const Flt s = scales.scale[rgbe[3]];
   out[0] = Flt(rgbe[0]) * s;
   out[1] = Flt(rgbe[1]) * s;
   out[2] = Flt(rgbe[2]) * s;
}

// One run-length plane of width bytes into every fourth byte of line.
Bool ReadPlane(File &f, Byte *line, const Int width)
{
   Byte literal[128];
   for(Int x = 0; x < width;) {
      Byte packet[2];
      if(!f.get(packet, 2)) return false;
      Int count = packet[0];
      if(!count) return false;
      if(count > 128) {
         count -= 128;
         if(x + count > width) return false;
         for(Int i = 0; i < count; i++) line[(x + i) * 4] = packet[1];
      } else {
         if(x + count > width) return false;
         literal[0] = packet[1];
         if(count > 1 && !f.get(literal + 1, count - 1)) return false;
         for(Int i = 0; i < count; i++) line[(x + i) * 4] = literal[i];
      }
      x += count;
   }
   return true;
}

} // namespace

Bool Image::importHDR(File &f)
{
   del();
   Byte signature[11];
   if(!f.get(signature, 11) || std::memcmp(signature, "#?RADIANCE\n", 11)) return false;
   Char8 line[LineLimit];
   Bool  longer = false, format = false;
   for(;;) {
      if(!ReadLine(f, line, longer)) return false;
      if(!line[0] && !longer) break;
      if(!longer && Equal(line, "FORMAT=32-bit_rle_rgbe")) format = true;
   }
   if(!format || !ReadLine(f, line, longer) || longer) return false;
   CChar8 *t = line;
   if(!StartsWith(t, "-Y ")) return false;
   const Long height = ParseSize(t);
   if(height < 0 || !StartsWith(t, " +X ")) return false;
   const Long width = ParseSize(t);
   if(width < 0 || !ImportSizeAllowed(width, height)) return false;
   const Int w = Int(width), h = Int(height);
   const Bool flat = w < 8 || w > 32767;
   // The fewest bytes the scanlines can take (run-length: 127 pixels per two-byte packet and plane)
   // must be there before the image is made.
   const Long least = height * (flat ? 4 * width : 4 + 4 * 2 * ((width + 126) / 127));
   if(least > f.left()) { f.expectLeft(least); return false; }
   if(!createMemory(w, h, IMAGE_F32_3)) { del(); return false; }
   static const ExponentScales scales;

   Byte inlineLine[65536];                 // 4 x width bytes: up to 16384 pixels without an allocation
   std::unique_ptr<Byte[]> heapLine;
   Byte *scan = inlineLine;
   if(4 * width > Long(sizeof inlineLine)) { heapLine.reset(new Byte[size_t(4 * width)]); scan = heapLine.get(); }
   for(Int y = 0; y < h; y++) {
      Flt *row = reinterpret_cast<Flt *>(lockData + size_t(y) * pitch);
      Bool good;
      if(flat) good = f.get(scan, 4 * w);
      else {
         Byte first[4];
         good = f.get(first, 4);
         if(good && first[0] == 2 && first[1] == 2 && first[2] < 128) {
            good = (Int(first[2]) << 8 | first[3]) == w;
            for(Int plane = 0; plane < 4 && good; plane++) good = ReadPlane(f, scan + plane, w);
         } else if(good) {
            std::memcpy(scan, first, 4);
            good = f.get(scan + 4, 4 * (w - 1));
         }
      }
      if(!good) { del(); return false; }
      for(Int x = 0; x < w; x++) StorePixel(row + size_t(x) * 3, scan + x * 4, scales);
   }
   return true;
}

} // namespace TG
