#pragma once
// Single pixels of every IMAGE_TYPE on a locked image: one float (the first channel), a Color or a
// Vec4, each read plain (as stored), in linear light or sRGB-encoded. Pixels are interpreted by the
// hardware type; the declared type only reduces what a written colour may hold.
// data is the pixel's address in the locked level (PixelData); the readers that also take x, y (and
// z) use them only for block types, whose texels they decode one at a time. Nothing here locks,
// allocates or reports: a type a reader does not cover reads as zero, and a writer leaves it unchanged.
#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Color.h"

#include <cstring>

namespace TG {

// The pixel's address in the locked level: x, y, z must lie inside it. Block types give the
// level's start, since their readers locate the block themselves.
const Byte *PixelData(const Image &image, Int x, Int y, Int z);
Byte       *PixelData(Image &image, Int x, Int y, Int z);

UInt EncodeR11G11B10F(Flt r, Flt g, Flt b); // through halves, mantissas cut: negative gives 0, past the half range infinity
Vec  DecodeR11G11B10F(UInt packed);

// Float family. plane set reads a 2D lock (z ignored); cleared reads block texels in slice z.
Flt  GetPixelF          (const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
Flt  GetPixelFLinear    (const Byte *data, const Image &image, Bool plane, Int x, Int y); // block texels of slice 0
Flt  GetPixelFSRGB      (const Byte *data, const Image &image, Bool plane, Int x, Int y); // block texels of slice 0
Flt  GetPixelFLinearType(const Byte *data, IMAGE_TYPE type); // block types give 0
void SetPixelF          (Byte *data, IMAGE_TYPE type, Flt value); // one grey value in every colour channel
void SetPixelFLinear    (Byte *data, IMAGE_TYPE type, Flt value); // the grey value in linear light, encoded for sRGB types

// Color family.
inline void GetPixelColor(Color &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
void GetPixelColorDecoded(Color &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z); // every type, out of line
inline void SetPixelColor(Byte *data, IMAGE_TYPE type, const Color &color);
void SetPixelColorEncoded(Byte *data, IMAGE_TYPE type, const Color &color); // every type, out of line

// Vec4 family. The writers first reduce the colour to what type holds when it differs from hwType.
inline void GetPixelVec4   (Vec4 &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
void GetPixelVec4Decoded   (Vec4 &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z); // every type, out of line
void GetPixelVec4Linear    (Vec4 &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
void GetPixelVec4SRGB      (Vec4 &out, const Byte *data, const Image &image, Bool plane, Int x, Int y); // block texels of slice 0
void GetPixelVec4LinearType(Vec4 &out, const Byte *data, IMAGE_TYPE type); // block types give zeros
void SetPixelVec4          (Byte *data, IMAGE_TYPE type, IMAGE_TYPE hwType, const Vec4 &color);
void SetPixelVec4Linear    (Byte *data, IMAGE_TYPE type, IMAGE_TYPE hwType, const Vec4 &color); // from linear light
void SetPixelVec4SRGB      (Byte *data, IMAGE_TYPE type, IMAGE_TYPE hwType, const Vec4 &color); // from sRGB-encoded values

// A texel of the locked level of a BC1 to BC5, BC7, ETC1, ETC2 or unsigned EAC image; transparent
// black for any other type and outside the level.
void DecodeBlockTexel  (Color &out, const Image &image, Int x, Int y);
void DecodeBlockTexel3D(Color &out, const Image &image, Int x, Int y, Int z);

// The two four-byte formats are read and written inline: a per-pixel loop over them pays no call.
inline void GetPixelColor(Color &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   switch(image.hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: std::memcpy(&out, data, 4); return;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: out = {data[2], data[1], data[0], data[3]}; return;
      default: [[unlikely]] return GetPixelColorDecoded(out, data, image, plane, x, y, z);
   }
}

inline void SetPixelColor(Byte *data, const IMAGE_TYPE type, const Color &c)
{
   switch(type) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: data[0] = c.r; data[1] = c.g; data[2] = c.b; data[3] = c.a; return;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: data[0] = c.b; data[1] = c.g; data[2] = c.r; data[3] = c.a; return;
      default: [[unlikely]] return SetPixelColorEncoded(data, type, c);
   }
}

inline void GetPixelVec4(Vec4 &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   const Flt *unit = ByteToFloatTable;
   switch(image.hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: out = Vec4(unit[data[0]], unit[data[1]], unit[data[2]], unit[data[3]]); return;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: out = Vec4(unit[data[2]], unit[data[1]], unit[data[0]], unit[data[3]]); return;
      default: [[unlikely]] return GetPixelVec4Decoded(out, data, image, plane, x, y, z);
   }
}

} // namespace TG
