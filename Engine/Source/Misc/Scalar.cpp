#include "Misc/Scalar.h"

#include <bit>

namespace TG {

const UShort HalfZero = 0;

namespace {

constexpr UInt SignBit  = 0x80000000;
constexpr UInt Infinity = 0x7F800000;              // magnitude bits of infinity; above it NaN

} // namespace

Int Abs(Int i) { return i < 0 ? Int(0u - UInt(i)) : i; } // unsigned negation: no overflow for the minimum

UShort FltToU16(Flt x)
{
   const Flt c = x >= 1 ? 1 : x > 0 ? x : 0; // NaN fails both tests
   return UShort(Int(c * 65535 + 0.5f));
}

SByte SFltToSByte(Flt x)
{
   const Flt p = x * 127;
   if(p >= 0) return p + 0.5f >= 127 ? 127 : SByte(Int(p + 0.5f));
   return !(p - 0.5f > -127) ? -127 : SByte(Int(p - 0.5f)); // NaN fails the test
}

UShort FltToU10(Flt x)
{
   const Flt t = x * 1023 + 0.5f;
   if(!(t >= 1)) return 0;
   if(t >= 1023) return 1023;
   return UShort(Int(t));
}

// In double: 16777215.5 has no float, and rounding it up would carry out of the 24 bits.
UInt FltToU24(Flt x)
{
   const Dbl c = x >= 1 ? 1 : x > 0 ? x : 0;
   return UInt(c * 16777215 + 0.5);
}

UInt FltToU32(Flt x)
{
   if(x >= 1) return 0xFFFFFFFFu;
   const Flt p = (x > 0 ? x : 0) * 4294967296.0f;
   if(p >= 4294967296.0f) return 0xFFFFFFFFu;
   return UInt(p + 0.5f);                  // p is at most 2^32 - 256 here, so the sum stays below 2^32
}

Flt HalfToFloat(const UShort &half)
{
   const UInt h = half;
   const UInt b = (h & 0x7FFF) << 13, s = (h & 0x8000) << 16;
   UInt bits;
   if((h & 0x7C00) == 0x7C00) bits = b + 0x70000000;  // infinity or NaN: exponent 255, fraction moved up
   else if(!(h & 0x7C00))                             // zero or subnormal: fraction·2^-24, exact in float
      bits = std::bit_cast<UInt>(std::bit_cast<Flt>(b + 0x38800000) + std::bit_cast<Flt>(0xB8800000u));
   else bits = b + 0x38000000;                        // exponent rebiased from 15 to 127
   return std::bit_cast<Flt>(bits | s);
}

UShort FloatToHalf(UShort &half, Flt f)
{
   const UInt u = std::bit_cast<UInt>(f);
   const UInt a = u & ~SignBit, s = (u & SignBit) >> 16;
   UInt h;
   if(a >= 0x47800000) h = a > Infinity ? 0x7E00 : 0x7C00; // 65536 or more, infinity, NaN
   else if(a < 0x38800000)                                  // below the smallest normal half
      h = std::bit_cast<UInt>(std::bit_cast<Flt>(a) + 0.5f) & 0xFFFF; // the float add rounds to even in 2^-24 units
   else h = (a + 0xC8000FFF + ((a >> 13) & 1)) >> 13;       // rebias 127 to 15, round the 13 dropped bits to even
   half = UShort(h | s);
   return half;
}

void NextFloatDown(Flt &f)
{
   UInt u = std::bit_cast<UInt>(f);
   const UInt a = u & ~SignBit;
   if(a > Infinity) return;                     // NaN of either sign: left as it is
   if(u & SignBit) { if(a < Infinity) u++; }    // away from zero; -infinity stays
   else if(!a) u = SignBit | 1;                 // +0 to the smallest negative subnormal
   else u--;                                    // towards zero; +infinity becomes the largest finite
   f = std::bit_cast<Flt>(u);
}

void NextFloatUp(Flt &f)
{
   UInt u = std::bit_cast<UInt>(f);
   const UInt a = u & ~SignBit;
   if(a > Infinity) return;                     // NaN of either sign: left as it is
   if(!(u & SignBit)) { if(a < Infinity) u++; } // away from zero; +infinity stays
   else if(a == 0) u = 1;                       // -0 to the smallest positive subnormal
   else if(a == 1) u = 0;                       // the smallest negative subnormal to +0, not -0
   else u--;                                    // towards zero; -infinity becomes the most negative finite
   f = std::bit_cast<Flt>(u);
}

Int CompareU32(UInt a, UInt b) { return a < b ? -1 : a > b ? 1 : 0; }

} // namespace TG
