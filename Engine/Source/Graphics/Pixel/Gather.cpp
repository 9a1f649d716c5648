/*
 * Fetches the pixels at every combination of the given columns, rows and slices into a packed
 * array of floats or Vec4 colours. Each public method wraps its lists in a Grid, then a switch on
 * the hardware type chooses once per call between a small inlined reader and the general per-pixel
 * decoder. The plain gathers return stored values without sRGB conversion; gatherFLinear converts
 * them to linear. The image's locked memory is read as it is: nothing here locks it or checks
 * coordinates.
 */
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/SRGBTables.h"

#include <cstring>

namespace TG {

namespace {

// Direct reads of the frequent formats, from a pixel's address; each gives exactly what the
// per-pixel decoder gives for that format.
template<Int Offset> struct ReadUnitByte { Flt operator()(const Byte *p)const { return ByteToFloatTable[p[Offset]]; } };
// The table combines byte scaling and sRGB decoding in one lookup.
template<Int Offset> struct ReadSRGBByte { Flt operator()(const Byte *p)const { return SRGBToLinearTable[p[Offset]]; } };
// Assembles the value from bytes, low byte first, so the address needs no alignment.
struct ReadI16 { Flt operator()(const Byte *p)const { return (UInt(p[0]) | UInt(p[1]) << 8) / 65535.0f; } };
struct ReadI32 {
   // The constant is a double, so the division runs in double: a float cannot hold every 32-bit
   // integer exactly. Only the quotient is rounded to Flt.
   Flt operator()(const Byte *p)const { UInt u; std::memcpy(&u, p, 4); return Flt(u / 4294967295.0); }
};
struct ReadF32 { Flt operator()(const Byte *p)const { Flt f; std::memcpy(&f, p, 4); return f; } };

struct ReadRGBA8 {
   Vec4 operator()(const Byte *p)const { return Vec4(ByteToFloatTable[p[0]], ByteToFloatTable[p[1]], ByteToFloatTable[p[2]], ByteToFloatTable[p[3]]); }
};
struct ReadRGB8 { Vec4 operator()(const Byte *p)const { return Vec4(ByteToFloatTable[p[0]], ByteToFloatTable[p[1]], ByteToFloatTable[p[2]], 1); } };
// Blue is stored first, so bytes 2, 1, 0 become red, green, blue.
struct ReadBGRA8 {
   Vec4 operator()(const Byte *p)const { return Vec4(ByteToFloatTable[p[2]], ByteToFloatTable[p[1]], ByteToFloatTable[p[0]], ByteToFloatTable[p[3]]); }
};
struct ReadLA8 {
   Vec4 operator()(const Byte *p)const { const Flt l = ByteToFloatTable[p[0]]; return Vec4(l, l, l, ByteToFloatTable[p[1]]); }
};
struct ReadF32x3 { Vec4 operator()(const Byte *p)const { Flt f[3]; std::memcpy(f, p, 12); return Vec4(f[0], f[1], f[2], 1); } };
// Relies on Vec4 being four packed floats in x, y, z, w order.
struct ReadF32x4 { Vec4 operator()(const Byte *p)const { Vec4 v; std::memcpy(&v, p, 16); return v; } };

// The lists may repeat or reorder coordinates, as wrapped or clamped filter taps do, but each
// entry must lie inside the level. It holds pointers only, so the arrays must outlive the call.
struct Grid {                              // the columns, rows and slices a gather combines
   const Int *xs; Int nx;
   const Int *ys; Int ny;
   const Int *zs; Int nz;
};

// Output has x fastest, then y, then z: entry (i, j, k) lands at out[(k * ny + j) * nx + i]. Read
// is a template parameter so that it can be inlined into the loop.
template<typename T, typename Read> void GatherDirect(const Image &image, T *out, const Grid &g, const Read read)
{
   for(Int k = 0; k < g.nz; k++)
      for(Int j = 0; j < g.ny; j++) {
         // Widening to size_t before multiplying keeps large images from overflowing 32-bit
         // offsets.
         const Byte *row = image.lockData + size_t(g.zs[k]) * image.pitch2 + size_t(g.ys[j]) * image.pitch;
         for(Int i = 0; i < g.nx; i++) *out++ = read(row + size_t(g.xs[i]) * image.bytePP);
      }
}

// Everything else through the per-pixel decoder, read(address, x, y, z).
template<typename T, typename Read> void GatherDecoded(const Image &image, T *out, const Grid &g, const Read read)
{
   for(Int k = 0; k < g.nz; k++)
      for(Int j = 0; j < g.ny; j++)
         for(Int i = 0; i < g.nx; i++) *out++ = read(PixelData(image, g.xs[i], g.ys[j], g.zs[k]), g.xs[i], g.ys[j], g.zs[k]);
}

void GatherF(const Image &image, Flt *out, const Grid &g, const Bool plane)
{
   switch(image.hwType) {
      // One channel means the first one, red. The sRGB types share the plain reader because this
      // path returns the encoded value.
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB:
      case IMAGE_R8: case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8:
         return GatherDirect(image, out, g, ReadUnitByte<0>());
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: return GatherDirect(image, out, g, ReadUnitByte<2>());
      case IMAGE_I16: return GatherDirect(image, out, g, ReadI16());
      case IMAGE_I32: return GatherDirect(image, out, g, ReadI32());
      case IMAGE_F32: return GatherDirect(image, out, g, ReadF32());
      default:
         return GatherDecoded(image, out, g, [&](const Byte *p, const Int x, const Int y, const Int z) { return GetPixelF(p, image, plane, x, y, z); });
   }
}

void GatherColorF(const Image &image, Vec4 *out, const Grid &g, const Bool plane)
{
   switch(image.hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return GatherDirect(image, out, g, ReadRGBA8());
      case IMAGE_R8G8B8  : case IMAGE_R8G8B8_SRGB  : return GatherDirect(image, out, g, ReadRGB8());
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: return GatherDirect(image, out, g, ReadBGRA8());
      case IMAGE_F32_3   : case IMAGE_F32_3_SRGB   : return GatherDirect(image, out, g, ReadF32x3());
      case IMAGE_F32_4   : case IMAGE_F32_4_SRGB   : return GatherDirect(image, out, g, ReadF32x4());
      // The direct reader serves plane reads only; volume reads break out to the decoder, which
      // receives the plane flag.
      case IMAGE_L8A8    : case IMAGE_L8A8_SRGB    : if(plane) return GatherDirect(image, out, g, ReadLA8()); break;
      default: break;
   }
   GatherDecoded(image, out, g, [&](const Byte *p, const Int x, const Int y, const Int z) {
      Vec4 v;
      GetPixelVec4(v, p, image, plane, x, y, z);
      return v;
   });
}

// Lets a two-dimensional gather run through the three-list loops as a single slice at z = 0.
const Int SliceZero[1] = {0};

} // namespace

void Image::gatherF(Flt *out, const Int *xs, const Int nx, const Int *ys, const Int ny)const
{
   GatherF(*this, out, {xs, nx, ys, ny, SliceZero, 1}, true);
}

void Image::gather3DF(Flt *out, const Int *xs, const Int nx, const Int *ys, const Int ny, const Int *zs, const Int nz)const
{
   GatherF(*this, out, {xs, nx, ys, ny, zs, nz}, false);
}

void Image::gatherColorF(Vec4 *out, const Int *xs, const Int nx, const Int *ys, const Int ny)const
{
   GatherColorF(*this, out, {xs, nx, ys, ny, SliceZero, 1}, true);
}

void Image::gather3DColorF(Vec4 *out, const Int *xs, const Int nx, const Int *ys, const Int ny, const Int *zs, const Int nz)const
{
   GatherColorF(*this, out, {xs, nx, ys, ny, zs, nz}, false);
}

// Here the sRGB types need readers of their own: byte 128 gives about 0.50 through the plain table
// but about 0.22 through the sRGB one. The types with direct readers that have no sRGB form are
// read as in gatherF.
void Image::gatherFLinear(Flt *out, const Int *xs, const Int nx, const Int *ys, const Int ny)const
{
   const Grid g = {xs, nx, ys, ny, SliceZero, 1};
   switch(hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8: case IMAGE_R8: case IMAGE_A8: case IMAGE_L8: case IMAGE_I8:
         return GatherDirect(*this, out, g, ReadUnitByte<0>());
      case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8_SRGB: case IMAGE_L8_SRGB: return GatherDirect(*this, out, g, ReadSRGBByte<0>());
      case IMAGE_B8G8R8A8     : return GatherDirect(*this, out, g, ReadUnitByte<2>());
      case IMAGE_B8G8R8A8_SRGB: return GatherDirect(*this, out, g, ReadSRGBByte<2>());
      case IMAGE_I16: return GatherDirect(*this, out, g, ReadI16());
      case IMAGE_I32: return GatherDirect(*this, out, g, ReadI32());
      case IMAGE_F32: return GatherDirect(*this, out, g, ReadF32());
      default:
         // The slice is dropped, since this gather handles planes only and z is 0 throughout.
         return GatherDecoded(*this, out, g, [&](const Byte *p, const Int x, const Int y, Int) { return GetPixelFLinear(p, *this, true, x, y); });
   }
}

} // namespace TG
