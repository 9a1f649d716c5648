// BMP without a library: the reader takes uncompressed 8, 16, 24 and 32-bit files (and the bitmaps
// inside ICO and CUR files, whose height counts the AND mask too); the writer writes 8-bit grey,
// 24-bit and 32-bit files, and the bitmap entry of an ICO file in icon mode.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Color.h"
#include "Misc/Vec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TG {

namespace {

constexpr UInt InfoHeaderSize = 40;
constexpr UInt FileHeaderSize = 14;
constexpr UInt PaletteBytes   = 1024;

UInt  LE16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }
UInt  LE32(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8 | UInt(p[2]) << 16 | UInt(p[3]) << 24; }
Int   SLE32(const Byte *p) { return Int(LE32(p)); }
void  Put16(Byte *p, const UInt v) { p[0] = Byte(v); p[1] = Byte(v >> 8); }
void  Put32(Byte *p, const UInt v) { p[0] = Byte(v); p[1] = Byte(v >> 8); p[2] = Byte(v >> 16); p[3] = Byte(v >> 24); }

// Bytes of one file row: bits per pixel x w, padded to a multiple of 4, in 64-bit.
Long PaddedRow(const Long w, const Long bitsPerPixel) { return (w * bitsPerPixel + 31) / 32 * 4; }

// How 16-bit pixels split into channels: 5-6-5 or 5-5-5, red highest.
enum class Layout16 { R5G6B5, X1R5G5B5 };

// The first channel of a pixel as a byte: as stored on a gamma-free source, else sRGB-encoded.
Byte StoredGrey(const Image &image, const Int x, const Int y, const Bool gammaFree)
{
   const Byte *data = PixelData(image, x, y, 0);
   const Flt v = gammaFree ? GetPixelF(data, image, true, x, y, 0) : GetPixelFSRGB(data, image, true, x, y);
   return Byte(std::clamp(Int(v * 255 + 0.5f), 0, 255));
}

} // namespace

// Colour of one pixel as a file stores it: the values as they are on a gamma-free source, linear
// ones sRGB-encoded with alpha rounded.
Color StoredFileColor(const Image &image, const Int x, const Int y, const Bool gammaFree)
{
   Color c;
   if(gammaFree) {
      GetPixelColor(c, PixelData(image, x, y, 0), image, true, x, y, 0);
      return c;
   }
   Vec4 v;
   GetPixelVec4Linear(v, PixelData(image, x, y, 0), image, true, x, y, 0);
   c = ColorFromLinearVec(Vec(v.x, v.y, v.z));
   c.a = Byte(std::clamp(Int(v.w * 255 + 0.5f), 0, 255));
   return c;
}

Bool Image::importBMP(File &f, const Bool icon, const Long pixelOffset)
{
   del();
   Byte info[InfoHeaderSize];
   if(!f.get(info, InfoHeaderSize)) return false;
   const UInt headerSize = LE32(info);
   const Int  width = SLE32(info + 4), fileHeight = SLE32(info + 8);
   const UInt planes = LE16(info + 12), bits = LE16(info + 14), compression = LE32(info + 16), used = LE32(info + 32);
   if(headerSize < InfoHeaderSize || planes != 1) return false;
   if(bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
   // Run-length, JPEG and PNG bodies are refused rather than read as raw pixels; bit fields only
   // where their masks name a layout read here.
   if(compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;
   if(width <= 0 || fileHeight <= 0) return false; // a negative height is a top-down file
   const Int height = icon ? fileHeight / 2 : fileHeight;
   if(!ImportSizeAllowed(width, height)) return false;

   // The rest of a longer info header; bit-field masks sit in it, or right after a 40-byte one.
   const Long extra = Long(headerSize) - InfoHeaderSize;
   if(extra > f.left()) { f.expectLeft(extra); return false; }
   Layout16 layout = Layout16::X1R5G5B5;
   if(compression == 3) {
      Byte masks[12];
      if(!f.get(masks, 12)) return false;
      if(extra > 12) f.setPos(f.pos() + extra - 12);
      const UInt r = LE32(masks), g = LE32(masks + 4), b = LE32(masks + 8);
      if(bits == 16) {
         if     (r == 0xF800 && g == 0x07E0 && b == 0x001F) layout = Layout16::R5G6B5;
         else if(r == 0x7C00 && g == 0x03E0 && b == 0x001F) layout = Layout16::X1R5G5B5;
         else return false;
      } else if(r != 0xFF0000 || g != 0xFF00 || b != 0xFF) return false;
   } else f.setPos(f.pos() + extra);

   // 8 bits: blue, green, red, reserved entries; an icon's entry 0 is its transparent colour.
   Color palette[256];
   for(Color &c : palette) c = Color{0, 0, 0, 255};
   if(bits == 8) {
      const UInt entries = icon || used == 0 ? 256 : used;
      if(entries > 256) return false;
      Byte raw[PaletteBytes] = {};
      if(!f.getZeroFill(raw, Long(entries) * 4)) return false;
      for(UInt i = 0; i < 256; i++) palette[i] = Color{raw[i * 4 + 2], raw[i * 4 + 1], raw[i * 4], 255};
      if(icon) palette[0].a = 0;
   }

   if(pixelOffset >= 0) {                  // the file header's pixel data offset, as a File position
      if(pixelOffset < f.pos() || pixelOffset > f.size()) return false;
      f.setPos(pixelOffset);
   }
   const Long rowBytes = PaddedRow(width, bits);
   if(rowBytes * height > f.left()) { f.expectLeft(rowBytes * height); return false; }

   const IMAGE_TYPE type = bits == 32 || (bits == 8 && icon) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
   if(!createEx(width, height, 1, type, IMAGE_MEMORY, 1, 1, nullptr, 0) || hwType != type) { del(); return false; }
   std::vector<Byte> row(static_cast<size_t>(rowBytes));
   for(Int j = 0; j < height; j++) {
      f.getZeroFill(row.data(), rowBytes);
      Byte *out = lockData + size_t(height - 1 - j) * pitch;
      const Byte *in = row.data();
      switch(bits) {
         case 8:
            for(Int x = 0; x < width; x++) {
               const Color &c = palette[in[x]];
               if(icon) { out[x * 4] = c.r; out[x * 4 + 1] = c.g; out[x * 4 + 2] = c.b; out[x * 4 + 3] = c.a; }
               else     { out[x * 3] = c.r; out[x * 3 + 1] = c.g; out[x * 3 + 2] = c.b; }
            }
            break;
         case 16:
            for(Int x = 0; x < width; x++) {
               const UInt v = LE16(in + x * 2);
               Byte *p = out + x * 3;
               if(layout == Layout16::R5G6B5) {
                  p[0] = Byte(((v >> 11) * 255 + 15) / 31); p[1] = Byte((((v >> 5) & 63) * 255 + 31) / 63);
               } else {
                  p[0] = Byte((((v >> 10) & 31) * 255 + 15) / 31); p[1] = Byte((((v >> 5) & 31) * 255 + 15) / 31);
               }
               p[2] = Byte(((v & 31) * 255 + 15) / 31);
            }
            break;
         case 24:
            for(Int x = 0; x < width; x++) { out[x * 3] = in[x * 3 + 2]; out[x * 3 + 1] = in[x * 3 + 1]; out[x * 3 + 2] = in[x * 3]; }
            break;
         default:
            for(Int x = 0; x < width; x++) { out[x * 4] = in[x * 4 + 2]; out[x * 4 + 1] = in[x * 4 + 1]; out[x * 4 + 2] = in[x * 4]; out[x * 4 + 3] = in[x * 4 + 3]; }
            break;
      }
   }
   if(f.ok()) return true;
   del();
   return false;
}

Bool Image::writeBMP(File &f, const Int filePP, const Bool icon)const
{
   if(filePP != 1 && filePP != 3 && filePP != 4) return false;
   const Int w = lockW, h = lockH;
   const Long rowBytes = PaddedRow(w, filePP * 8), maskRow = icon ? PaddedRow(w, 1) : 0;
   Byte info[InfoHeaderSize] = {};
   Put32(info, InfoHeaderSize);
   Put32(info + 4, UInt(w));
   Put32(info + 8, UInt(icon ? 2 * h : h));
   Put16(info + 12, 1);
   Put16(info + 14, UInt(filePP * 8));
   Put32(info + 20, UInt(Long(h) * (rowBytes + maskRow)));
   Put32(info + 24, 2834);
   Put32(info + 28, 2834);
   if(filePP == 1) { Put32(info + 32, 256); Put32(info + 36, 256); }
   f.put(info, InfoHeaderSize);
   if(filePP == 1) {
      Byte grey[PaletteBytes];
      for(Int i = 0; i < 256; i++) { grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = Byte(i); grey[i * 4 + 3] = 255; }
      f.put(grey, PaletteBytes);
   }
   const Bool gammaFree = IgnoreGamma(0, hwType, IMAGE_B8G8R8A8_SRGB);
   std::vector<Byte> row(static_cast<size_t>(rowBytes), 0);
   for(Int y = h - 1; y >= 0 && f.ok(); y--) {
      const Byte *stored = lockData + size_t(y) * pitch;
      Byte *out = row.data();
      if(filePP == 1) {
         if(bytePP == 1 && hwType != IMAGE_R8_SIGN) std::memcpy(out, stored, size_t(w));
         else for(Int x = 0; x < w; x++) out[x] = StoredGrey(*this, x, y, gammaFree);
      } else if(filePP == 3) {
         if(hwType == IMAGE_B8G8R8_SRGB || (hwType == IMAGE_B8G8R8 && gammaFree)) std::memcpy(out, stored, size_t(w) * 3);
         else for(Int x = 0; x < w; x++) {
            const Color c = StoredFileColor(*this, x, y, gammaFree);
            out[x * 3] = c.b; out[x * 3 + 1] = c.g; out[x * 3 + 2] = c.r;
         }
      } else {
         if(hwType == IMAGE_B8G8R8A8_SRGB || (hwType == IMAGE_B8G8R8A8 && gammaFree)) std::memcpy(out, stored, size_t(w) * 4);
         else for(Int x = 0; x < w; x++) {
            const Color c = StoredFileColor(*this, x, y, gammaFree);
            out[x * 4] = c.b; out[x * 4 + 1] = c.g; out[x * 4 + 2] = c.r; out[x * 4 + 3] = c.a;
         }
      }
      f.put(row.data(), Int(rowBytes));
   }
   if(icon) {                              // every pixel opaque: transparency lives in the 32-bit alpha
      const std::vector<Byte> mask(static_cast<size_t>(maskRow), 0);
      for(Int y = 0; y < h && f.ok(); y++) f.put(mask.data(), Int(maskRow));
   }
   return f.ok();
}

// Bytes per pixel of a BMP or TGA file of this image: 1 for one channel, 4 with alpha bits, else 3.
Int FileBytesPerPixel(const Image &image)
{
   const ImageTypeInfo &info = ImageTypeInfos[image.type];
   return info.channels == 1 ? 1 : info.a ? 4 : 3;
}

Bool Image::exportBMP(File &f)const
{
   const Bool alpha = type < IMAGE_TYPES && ImageTypeInfos[type].a;
   const IMAGE_TYPE blockType = alpha ? IMAGE_B8G8R8A8_SRGB : IMAGE_B8G8R8_SRGB;
   ImageWriterSource source;
   if(!source.take(*this, blockType)) return false;
   if(IsBlock(source.image->hwType) && !source.convert(blockType)) return false;
   if(!source.lock()) return false;
   const Image &image = *source.image;
   const Int filePP = FileBytesPerPixel(*this);
   const UInt offset = filePP == 1 ? FileHeaderSize + InfoHeaderSize + PaletteBytes : FileHeaderSize + InfoHeaderSize;
   const Long size = PaddedRow(image.lockW, filePP * 8) * image.lockH + offset;
   if(size > 0xFFFFFFFFll) return false;   // the size field holds 32 bits
   Byte header[FileHeaderSize] = {'B', 'M'};
   Put32(header + 2, UInt(size));
   Put32(header + 10, offset);
   f.put(header, FileHeaderSize);
   return image.writeBMP(f, filePP, false) && f.ok();
}

} // namespace TG
