#pragma once
// The pixel-conversion tables: byte to float, the sRGB curves over the 256 byte values, and the two
// float-to-byte encoders. Filled once at start-up; read-only afterwards.
#include "Misc/Base.h"

namespace TG {

struct Color;
struct Vec;
struct Vec4;

extern Flt ByteToFloatTable [256];         // i / 255
extern Flt SRGBToLinearTable[256];         // the sRGB decode of i / 255, computed in double precision
extern Flt LinearToSRGBTable[256];         // the sRGB encode of i / 255, computed in double precision
extern Byte LinearToSRGBByteTable[3139];   // the sRGB encode of i / 3138 as a byte, rounded half up
extern Byte SRGBToLinearByteTable[554];    // the sRGB decode of i / 553 as a byte, rounded half up

void FillSRGBTables();

Byte LinearToSRGBByte(Flt linear);         // nearest of 3139 table steps; negative and NaN give entry 0
Byte SRGBToLinearByte(Flt srgb);           // nearest of 554 table steps; negative and NaN give entry 0

Color ColorFromVec      (const Vec  &v);   // each channel round(x * 255) clamped, alpha 255
Color ColorFromVec4     (const Vec4 &v);   // all four channels round(x * 255) clamped
Color ColorFromLinearVec(const Vec  &v);   // each channel through LinearToSRGBByte, alpha 255

} // namespace TG
