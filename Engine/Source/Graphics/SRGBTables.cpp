/*
 * Evaluates the sRGB curves once in double precision so that later conversions to bytes are a
 * rounded index and a lookup. FillSRGBTables has to run before the table encoders and
 * ColorFromLinearVec, since the tables start out as zeros; ColorFromVec and ColorFromVec4 need
 * only the index arithmetic.
 */
#include "Graphics/SRGBTables.h"

#include "Misc/Color.h"

#include <cmath>

namespace TG {

Flt ByteToFloatTable [256];
Flt SRGBToLinearTable[256];
Flt LinearToSRGBTable[256];
Byte LinearToSRGBByteTable[3139];
Byte SRGBToLinearByteTable[554];

namespace {

// Each array holds one entry more than this, and the fill loops include the last index.
constexpr Int LinearSteps = 3138, SRGBSteps = 553; // the tables' last indices

Dbl Decode(Dbl x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
Dbl Encode(Dbl x) { return x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

Byte RoundedByte(const Dbl unit)
{
   const Dbl v = std::floor(unit * 255 + 0.5);
   return Byte(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The index of x in a table of steps + 1 entries: round(x * steps), clamped before any conversion.
Int TableIndex(const Flt x, const Int steps)
{
   const Flt t = x * steps + 0.5f;
   // Written as a negated test because NaN fails every ordered comparison.
   if(!(t >= 1)) return 0;                 // below the first step, or NaN
   if(t >= steps) return steps;
   return Int(t);
}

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
   // The curve is steepest near black, where one entry advances 12.92 * 255 / 3138 = 1.05 byte
   // values; fewer entries would skip more dark bytes.
   for(Int i = 0; i <= LinearSteps; i++) LinearToSRGBByteTable[i] = RoundedByte(Encode(Dbl(i) / LinearSteps));
   for(Int i = 0; i <= SRGBSteps  ; i++) SRGBToLinearByteTable[i] = RoundedByte(Decode(Dbl(i) / SRGBSteps));
}

Byte LinearToSRGBByte(const Flt linear) { return LinearToSRGBByteTable[TableIndex(linear, LinearSteps)]; }
Byte SRGBToLinearByte(const Flt srgb  ) { return SRGBToLinearByteTable[TableIndex(srgb  , SRGBSteps  )]; }

Color ColorFromVec      (const Vec  &v) { return {Byte(TableIndex(v.x, 255)), Byte(TableIndex(v.y, 255)), Byte(TableIndex(v.z, 255)), 255}; }
Color ColorFromVec4     (const Vec4 &v) { return {Byte(TableIndex(v.x, 255)), Byte(TableIndex(v.y, 255)), Byte(TableIndex(v.z, 255)), Byte(TableIndex(v.w, 255))}; }
Color ColorFromLinearVec(const Vec  &v) { return {LinearToSRGBByte(v.x), LinearToSRGBByte(v.y), LinearToSRGBByte(v.z), 255}; }

} // namespace TG
