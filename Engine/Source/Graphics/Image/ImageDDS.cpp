// DDS without a library: the top level of a plain 2D file with the legacy header (no "DX10"
// extension), block-compressed, float or one of the listed mask layouts. The closing copy onto
// itself decodes the blocks and converts halves and floats. There is no DDS writer.
#include "Graphics/Image/ImageImport.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"

#include <cstring>

namespace TG {

namespace {

constexpr Int  HeaderSize      = 124;
constexpr UInt FlagFourCC      = 0x4, FlagLuminance = 0x20000;
constexpr UInt Caps2Cube       = 0x200, Caps2Volume = 0x200000;

UInt LE32(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8 | UInt(p[2]) << 16 | UInt(p[3]) << 24; }
constexpr UInt FourCC(const char (&t)[5]) { return UInt(Byte(t[0])) | UInt(Byte(t[1])) << 8 | UInt(Byte(t[2])) << 16 | UInt(Byte(t[3])) << 24; }

struct MaskRow { UInt bits, r, g, b, a; IMAGE_TYPE type; };

// Tried in order; the luminance rows only for files with the luminance flag, and before the others.
constexpr MaskRow LuminanceRows[] = {
   { 8, 0xFF,   0, 0, 0,      IMAGE_L8_SRGB},
   {16, 0xFF,   0, 0, 0xFF00, IMAGE_L8A8_SRGB},
   {16, 0xFFFF, 0, 0, 0,      IMAGE_I16},
};
constexpr MaskRow GeneralRows[] = {
   {32, 0xFF0000, 0xFF00,  0xFF,       0xFF000000, IMAGE_B8G8R8A8_SRGB},
   {32, 0xFF,     0xFF00,  0xFF0000,   0xFF000000, IMAGE_R8G8B8A8_SRGB},
   {32, 0x3FF,    0xFFC00, 0x3FF00000, 0xC0000000, IMAGE_R10G10B10A2},
   {24, 0xFF,     0xFF00,  0xFF0000,   0,          IMAGE_R8G8B8_SRGB},
   {24, 0xFF0000, 0xFF00,  0xFF,       0,          IMAGE_B8G8R8_SRGB},
   {16, 0xFF,     0xFF00,  0,          0,          IMAGE_R8G8},
   {16, 0xF00,    0xF0,    0xF,        0xF000,     IMAGE_B4G4R4A4},
   {16, 0x7C00,   0x3E0,   0x1F,       0x8000,     IMAGE_B5G5R5A1},
   {16, 0xF800,   0x7E0,   0x1F,       0,          IMAGE_B5G6R5},
   { 8, 0xFF,     0,       0,          0,          IMAGE_R8},
   { 8, 0,        0,       0,          0xFF,       IMAGE_A8},
};

// The type and its bits per pixel (0 for the block types) from the pixel format, IMAGE_NONE when refused.
IMAGE_TYPE ChooseType(const Byte *header, UInt &bitsPP)
{
   const Byte *pf = header + 72;
   const UInt flags = LE32(pf + 4), fourCC = LE32(pf + 8);
   bitsPP = LE32(pf + 12);
   if(flags & FlagFourCC) {
      if(fourCC == FourCC("DX10")) return IMAGE_NONE;
      if(fourCC == FourCC("DXT1")) { bitsPP = 0; return IMAGE_BC1_SRGB; }
      if(fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3")) { bitsPP = 0; return IMAGE_BC2_SRGB; }
      if(fourCC == FourCC("DXT4") || fourCC == FourCC("DXT5")) { bitsPP = 0; return IMAGE_BC3_SRGB; }
      switch(fourCC) {
         case 111: bitsPP =  16; return IMAGE_F16;
         case 112: bitsPP =  32; return IMAGE_F16_2;
         case 113: bitsPP =  64; return IMAGE_F16_4;
         case 114: bitsPP =  32; return IMAGE_F32;
         case 115: bitsPP =  64; return IMAGE_F32_2;
         case 116: bitsPP = 128; return IMAGE_F32_4;
         default: break;                   // an unlisted code falls through to the masks
      }
   }
   const UInt r = LE32(pf + 16), g = LE32(pf + 20), b = LE32(pf + 24), a = LE32(pf + 28);
   const auto match = [&](const MaskRow &row) { return row.bits == bitsPP && row.r == r && row.g == g && row.b == b && row.a == a; };
   if(flags & FlagLuminance)
      for(const MaskRow &row : LuminanceRows) if(match(row)) return row.type;
   for(const MaskRow &row : GeneralRows) if(match(row)) return row.type;
   return IMAGE_NONE;
}

} // namespace

Bool Image::importDDS(File &f, const IMAGE_MODE mode)
{
   if(mode != IMAGE_2D && mode != IMAGE_MEMORY && mode != IMAGE_MODE(-1)) return false; // nothing read
   const IMAGE_MODE target = mode == IMAGE_2D ? IMAGE_2D : IMAGE_MEMORY;
   del();
   Byte magic[4];
   if(!f.get(magic, 4) || std::memcmp(magic, "DDS ", 4)) return false;
   Byte header[HeaderSize];
   if(!f.get(header, HeaderSize)) return false;
   if(LE32(header) != HeaderSize || LE32(header + 72) != 32) return false;
   if(LE32(header + 108) & (Caps2Cube | Caps2Volume)) return false;
   UInt bitsPP = 0;
   const IMAGE_TYPE type = ChooseType(header, bitsPP);
   if(type == IMAGE_NONE) return false;
   const Long height = LE32(header + 8), width = LE32(header + 12);
   if(!ImportSizeAllowed(width, height)) return false;

   const Long fileRow = type == IMAGE_BC1_SRGB ? (width + 3) / 4 * 8
                      : type == IMAGE_BC2_SRGB || type == IMAGE_BC3_SRGB ? (width + 3) / 4 * 16
                      : (Long(bitsPP) * width + 7) / 8;
   const Int w = Int(width), h = Int(height);
   // The rows must be in the file before anything is made for them.
   const Long rows = ImageBlocksY(w, h, 0, type);
   if(fileRow * rows > f.left()) { f.expectLeft(fileRow * rows); return false; }

   Bool made = false;
   if(type == IMAGE_R8G8B8A8_SRGB && target != IMAGE_MEMORY) made = createEx(w, h, 1, type, target, 1, 1, nullptr, 0);
   if(!made && !createEx(w, h, 1, type, IMAGE_MEMORY, 1, 1, nullptr, 0)) { del(); return false; }
   if(!lock(LOCK_WRITE)) { del(); return false; }

   const Long dataPitch = ImagePitch(w, h, 0, hwType);
   const Int  dataRows  = ImageBlocksY(w, h, 0, hwType);
   if(fileRow < dataPitch) { unlock(); del(); return false; }
   for(Int y = 0; y < dataRows; y++) {
      Byte *row = lockData + size_t(y) * pitch;
      f.getZeroFill(row, dataPitch);
      if(fileRow > dataPitch) f.readBytes(nullptr, Int(fileRow - dataPitch));
      if(pitch > dataPitch) std::memset(row + dataPitch, 0, size_t(pitch - dataPitch));
   }
   const Long used = Long(dataRows) * pitch;
   if(pitch2 > used) std::memset(lockData + used, 0, size_t(pitch2 - used));
   unlock();
   if(!f.ok()) { del(); return false; }
   if(copy(*this, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, target, 1, 10, 0, 10)) return true;
   del();
   return false;
}

} // namespace TG
