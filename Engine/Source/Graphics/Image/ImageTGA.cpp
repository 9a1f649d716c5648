// TGA without a library: colour-mapped, true-colour and grey files, raw or run-length, in either row
// order and either direction; written as raw top-down grey, 24 or 32-bit files.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Color.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TG {

namespace {

constexpr Int HeaderSize = 18;

enum class Kind { Mapped, TrueColour, Grey };

// ParseHeader fills this once; Decode then picks a pixel's layout from bytes, and uses kind only
// to tell a grey byte from a map index.
struct TgaHeader {
   Kind kind;
   Bool rle;
   Int  w, h, bytes;                       // bytes per stored pixel value
   UInt mapLength;
   // Only two bits are looked at: 0x20 for the top row first, 0x10 for pixels running right to
   // left.
   Byte descriptor;
};

UInt LE16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }

// Expects all HeaderSize bytes in b. On false, out may be partly filled and must not be used.
Bool ParseHeader(const Byte *b, TgaHeader &out)
{
   const Byte mapType = b[1], imageType = b[2], depth = b[16];
   out.mapLength = LE16(b + 5);
   out.w = Int(LE16(b + 12));
   out.h = Int(LE16(b + 14));
   out.descriptor = b[17];
   // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; larger values also set this, but
   // the switch refuses them.
   out.rle = imageType >= 9;
   switch(imageType) {
      case 1: case 9:  out.kind = Kind::Mapped;     break;
      case 2: case 10: out.kind = Kind::TrueColour; break;
      case 3: case 11: out.kind = Kind::Grey;       break;
      default: return false;
   }
   // Map type 1, a non-empty map and a mapped image must occur together or not at all.
   if(mapType > 1 || (mapType == 1) != (out.mapLength != 0) || (mapType == 1) != (out.kind == Kind::Mapped)) return false;
   // importTGA reads three bytes for each map entry, so no other entry size can pass.
   if(mapType == 1 && b[7] != 24) return false;
   if(out.kind == Kind::TrueColour ? depth != 15 && depth != 16 && depth != 24 && depth != 32 : depth != 8) return false;
   // Rounds up to whole bytes: 15 and 16 bits give 2, 24 gives 3, 32 gives 4.
   out.bytes = (depth + 7) / 8;
   return out.w > 0 && out.h > 0;
}

// Needs header.bytes readable bytes at p. Colours are stored blue first, hence the reversed
// indices.
Color Decode(const TgaHeader &header, const std::vector<Color> &map, const Byte *p)
{
   switch(header.bytes) {
      case 1:
         if(header.kind == Kind::Grey) return Color{p[0], p[0], p[0], 255};
         // An index past the end of the map becomes transparent black instead of reading outside
         // the vector.
         return p[0] < map.size() ? map[p[0]] : Color{0, 0, 0, 0};
      case 2: {
         const UInt v = LE16(p);           // the top bit is ignored; the low bits are not filled
         return Color{Byte(((v >> 10) & 31) * 8), Byte(((v >> 5) & 31) * 8), Byte((v & 31) * 8), 255};
      }
      case 3:  return Color{p[2], p[1], p[0], 255};
      default: return Color{p[2], p[1], p[0], p[3]};
   }
}

void Store(Byte *out, const Color &c) { out[0] = c.r; out[1] = c.g; out[2] = c.b; out[3] = c.a; }

} // namespace

Bool Image::importTGA(File &f, const IMAGE_MODE mode)
{
   del();
   // Every mode other than IMAGE_2D ends up as a memory image.
   const IMAGE_MODE target = mode == IMAGE_2D ? IMAGE_2D : IMAGE_MEMORY;
   Byte raw[HeaderSize];
   TgaHeader header;
   if(!f.get(raw, HeaderSize) || !ParseHeader(raw, header)) return false;
   // Byte 0 is the length of an optional field between the header and the map, which is skipped.
   if(raw[0] > f.left()) { f.expectLeft(raw[0]); return false; }
   f.setPos(f.pos() + raw[0]);
   if(Long(header.mapLength) * 3 > f.left()) { f.expectLeft(Long(header.mapLength) * 3); return false; }
   std::vector<Color> map(header.mapLength);
   for(Color &c : map) { Byte e[3]; f.getZeroFill(e, 3); c = Color{e[2], e[1], e[0], 255}; }
   if(!ImportSizeAllowed(header.w, header.h)) return false;
   // The fewest bytes the pixels can take (run-length: a full run of 128 per packet) must be there
   // before the image is made.
   const Long pixels = Long(header.w) * header.h;
   // For 300 pixels of 3 bytes, raw data needs 900 bytes, while run-length needs at least 3
   // packets of 4 bytes, so 12.
   const Long least = header.rle ? (pixels + 127) / 128 * (1 + header.bytes) : pixels * header.bytes;
   if(least > f.left()) { f.expectLeft(least); return false; }
   // Store writes four bytes in R, G, B, A order, so a different hardware type would not fit the
   // loops below.
   if(!createEx(header.w, header.h, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 1, nullptr, 0) || hwType != IMAGE_R8G8B8A8_SRGB) { del(); return false; }

   const Int w = header.w, bytes = header.bytes;
   std::vector<Byte> row(size_t(w) * size_t(bytes));
   // These three outlive the row loop because a packet may cross the end of a row.
   Int  pending = 0;                       // pixels of a packet still to come on the next row
   Bool pendingRun = false;
   Color runColour{};
   for(Int j = 0; j < header.h; j++) {
      // A row that starts at the end of the file; one a run from the row before fills needs no bytes.
      if(f.left() <= 0 && !(pending && pendingRun && pending >= w)) { del(); return false; }
      // Without bit 0x20 the first stored row is the bottom one: with h = 4, j = 0 writes row 3.
      Byte *out = lockData + size_t(header.descriptor & 0x20 ? j : header.h - 1 - j) * pitch;
      if(!header.rle) {
         f.getZeroFill(row.data(), Long(row.size()));
         for(Int x = 0; x < w; x++) Store(out + x * 4, Decode(header, map, row.data() + size_t(x) * size_t(bytes)));
         continue;
      }
      for(Int x = 0; x < w;) {
         if(!pending) {
            const Byte c = f.getByte();
            pendingRun = c >= 128;
            // Both kinds hold 1 to 128 pixels: 130 is a run of 3, and 2 announces 3 separate
            // pixels.
            pending = pendingRun ? c - 127 : c + 1;
            if(pendingRun) { Byte v[4] = {}; f.getZeroFill(v, bytes); runColour = Decode(header, map, v); }
         }
         // With 10 pixels pending and 4 left in the row, 4 are written now and 6 wait for the next
         // row. It also keeps a raw piece within the row buffer.
         const Int n = std::min(pending, w - x);
         if(pendingRun) for(Int i = 0; i < n; i++) Store(out + (x + i) * 4, runColour);
         else {
            f.getZeroFill(row.data(), Long(n) * bytes);
            for(Int i = 0; i < n; i++) Store(out + (x + i) * 4, Decode(header, map, row.data() + size_t(i) * size_t(bytes)));
         }
         x += n;
         pending -= n;
         if(!f.ok()) break;
      }
      if(!f.ok()) break;
   }
   // Mirrors once, after all rows are in place, so the loops can write left to right.
   if(header.descriptor & 0x10) mirrorX();
   if(!f.ok()) { del(); return false; }
   if(copy(*this, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, target, 1, 10, 0, 10)) return true;
   del();
   return false;
}

Bool Image::exportTGA(File &f)const
{
   ImageWriterSource source;
   if(!source.take(*this, IMAGE_B8G8R8A8_SRGB)) return false;
   if(IsBlock(source.image->hwType) && !source.convert(IMAGE_B8G8R8A8_SRGB)) return false;
   if(!source.lock()) return false;
   const Image &image = *source.image;
   // Taken from this image, not from the source, so a conversion made for writing does not change
   // the file's depth.
   const Int w = image.lockW, h = image.lockH, filePP = FileBytesPerPixel(*this);
   if(w > 0xFFFF || h > 0xFFFF) return false; // the header holds 16-bit sides
   Byte header[HeaderSize] = {};
   header[2] = filePP == 1 ? 3 : 2;
   header[12] = Byte(w); header[13] = Byte(w >> 8);
   header[14] = Byte(h); header[15] = Byte(h >> 8);
   header[16] = Byte(filePP * 8);
   header[17] = 0x20;                      // the first row is the top
   f.put(header, HeaderSize);
   // True when stored values can go out unchanged: the source is sRGB already, or is linear with
   // 8-bit precision.
   const Bool gammaFree = IgnoreGamma(0, image.hwType, IMAGE_B8G8R8A8_SRGB);
   std::vector<Byte> row(size_t(w) * size_t(filePP));
   for(Int y = 0; y < h && f.ok(); y++) {
      const Byte *stored = image.lockData + size_t(y) * image.pitch;
      Byte *out = row.data();
      if(filePP == 1) {
         if(image.bytePP == 1) std::memcpy(out, stored, size_t(w));
         else for(Int x = 0; x < w; x++) out[x] = Byte(std::clamp(Int(image.pixelF(x, y) * 255 + 0.5f), 0, 255));
      } else if(filePP == 3 && (image.hwType == IMAGE_B8G8R8_SRGB || (image.hwType == IMAGE_B8G8R8 && gammaFree))) {
         // The file wants blue, green, red, which is this type's memory order, so whole rows are
         // copied; the pitch padding stays behind.
         std::memcpy(out, stored, size_t(w) * 3);
      } else if(filePP == 4 && (image.hwType == IMAGE_B8G8R8A8_SRGB || (image.hwType == IMAGE_B8G8R8A8 && gammaFree))) {
         std::memcpy(out, stored, size_t(w) * 4);
      } else for(Int x = 0; x < w; x++) {
         const Color c = StoredFileColor(image, x, y, gammaFree);
         Byte *p = out + size_t(x) * size_t(filePP);
         p[0] = c.b; p[1] = c.g; p[2] = c.r;
         if(filePP == 4) p[3] = c.a;
      }
      f.put(row.data(), Int(row.size()));
   }
   return f.ok();
}

} // namespace TG
