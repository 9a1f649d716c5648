#pragma once
// Single pixels of every IMAGE_TYPE on a locked image: one float (the first channel), a Color or a
// Vec4, each read plain (as stored), in linear light or sRGB-encoded. Pixels are interpreted by the
// hardware type; the declared type only reduces what a written colour may hold.
// data is the pixel's address in the locked level (PixelData); the readers that also take x, y (and
// z) use them only for block types, whose texels they decode one at a time. Nothing here locks,
// allocates or reports: a type a reader does not cover reads as zero, and a writer leaves it unchanged.
#include "Graphics/Pixel/BlockDecode.h"
#include "Misc/Color.h"

namespace TG {

struct Image;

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
void GetPixelColor(Color &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
void SetPixelColor(Byte *data, IMAGE_TYPE type, const Color &color);

// Vec4 family. The writers first reduce the colour to what type holds when it differs from hwType.
void GetPixelVec4          (Vec4 &out, const Byte *data, const Image &image, Bool plane, Int x, Int y, Int z);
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

} // namespace TG
