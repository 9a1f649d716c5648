#pragma once
// The pixel-conversion tables: byte to float, and the sRGB curves over the 256 byte values.
// Filled once at start-up; read-only afterwards.
#include "Misc/Base.h"

namespace TG {

extern Flt ByteToFloatTable [256];         // i / 255
extern Flt SRGBToLinearTable[256];         // the sRGB decode of i / 255, computed in double precision
extern Flt LinearToSRGBTable[256];         // the sRGB encode of i / 255, computed in double precision

void FillSRGBTables();

} // namespace TG
