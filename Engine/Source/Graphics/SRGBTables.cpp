#include "Graphics/SRGBTables.h"

#include <cmath>

namespace TG {

Flt ByteToFloatTable [256];
Flt SRGBToLinearTable[256];
Flt LinearToSRGBTable[256];

namespace {

Dbl Decode(Dbl x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
Dbl Encode(Dbl x) { return x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

} // namespace

void FillSRGBTables()
{
   for(Int i = 0; i < 256; i++)
   {
      const Dbl x = i / 255.0;
      ByteToFloatTable [i] = Flt(i) / 255;
      SRGBToLinearTable[i] = Flt(Decode(x));
      LinearToSRGBTable[i] = Flt(Encode(x));
   }
}

} // namespace TG
