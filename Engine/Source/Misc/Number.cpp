#include "Misc/Number.h"

#include "Application/Error.h"
#include "Misc/Str.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace TG {
namespace {

constexpr CChar8 HexDigits[] = "0123456789ABCDEF";

constexpr struct DigitPairs {
   Char8 d[200];
   constexpr DigitPairs() : d()
   {
      for(Int i = 0; i < 100; i++) { d[i * 2] = Char8('0' + i / 10); d[i * 2 + 1] = Char8('0' + i % 10); }
   }
} Pairs;

// Writes the decimal digits of v so that they end right before end; returns their start.
Char8 *WriteDigits(Char8 *end, ULong v)
{
   while(v >= 100)
   {
      const ULong q = v / 100;
      end -= 2;
      std::memcpy(end, Pairs.d + (v - q * 100) * 2, 2);
      v = q;
   }
   if(v >= 10)
   {
      end -= 2;
      std::memcpy(end, Pairs.d + v * 2, 2);
   }
   else *--end = Char8('0' + v);
   return end;
}

Char8 *WriteGroupedDigits(Char8 *end, ULong v, Int group)
{
   Int digits = 0;
   do
   {
      if(digits && digits % group == 0) *--end = ' ';
      *--end = Char8('0' + v % 10);
      v /= 10;
      digits++;
   } while(v);
   return end;
}

inline Char8 *WriteUnsigned(Char8 *end, ULong v, Int group) { return group > 0 ? WriteGroupedDigits(end, v, group) : WriteDigits(end, v); }

/******************************************************************************/
// DoubleToText
/******************************************************************************/
constexpr Dbl HalfUnit[18] = {0.5, 0.05, 0.005, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10,
                              5e-11, 5e-12, 5e-13, 5e-14, 5e-15, 5e-16, 5e-17, 5e-18};
constexpr ULong Pow10Int[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr Int   PointAt = 128;        // the decimal point's byte in the buffer
constexpr Int   MaxIntegerText = 126; // characters of the integer part, spaces counted

// Writes n digits of m (leading zeros kept) from p, a space before every group when group > 0.
Char8 *WriteFraction(Char8 *p, ULong m, Int n, Int group)
{
   Char8 digits[9];
   for(Int k = n - 1; k >= 0; k--, m /= 10) digits[k] = Char8('0' + m % 10);
   for(Int k = 0; k < n; k++)
   {
      if(group > 0 && k && k % group == 0) *p++ = ' ';
      *p++ = digits[k];
   }
   return p;
}

// Exact digits of an integral double of at least 2^64, the last MaxIntegerText characters.
Char8 *WriteHugeInteger(Char8 *end, Dbl whole, Int group)
{
   Char8 digits[320];
   const auto r = std::to_chars(digits, digits + sizeof(digits), whole, std::chars_format::fixed, 0);
   Char8 *const limit = end - MaxIntegerText;
   Int count = 0;
   for(const Char8 *d = r.ptr; d > digits && end > limit; count++)
   {
      if(group > 0 && count && count % group == 0)
      {
         *--end = ' ';
         if(end == limit) break;
      }
      *--end = *--d;
   }
   return end;
}

Char8 *WriteInteger(Char8 *end, Dbl whole, Int group)
{
   if(whole <= 4294967295.0) return WriteUnsigned(end, UInt(whole), group);
   if(whole < 18446744073709551616.0) return WriteUnsigned(end, ULong(whole), group);
   return WriteHugeInteger(end, whole, group);
}

/******************************************************************************/
// ParseNumber
/******************************************************************************/
constexpr struct DigitValues {
   Byte v[256];
   constexpr DigitValues() : v()
   {
      for(Int c = 0; c < 256; c++) v[c] = 255;
      for(Int c = 0; c < 10; c++) v['0' + c] = Byte(c);
      for(Int c = 0; c < 6; c++) { v['a' + c] = Byte(10 + c); v['A' + c] = Byte(10 + c); }
   }
} Digits;

inline UInt DigitOf(Char8 c) { return Digits.v[Byte(c)]; }

// u = u * base + d; false, leaving u, when that passes 64 bits
inline Bool Accumulate(ULong &u, UInt base, UInt d)
{
   ULong x;
   if(__builtin_mul_overflow(u, ULong(base), &x) || __builtin_add_overflow(x, ULong(d), &x)) return false;
   u = x;
   return true;
}

constexpr Dbl Pow10Exact[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr Long ExponentCap = 1000000000; // far past every finite double; saturating keeps the sign right

enum EXPONENT : Byte { EXP_NONE, EXP_TEN, EXP_TWO };

// What the syntax pass found of a real's text.
struct RealText {
   CChar8 *digits;        // first character after sign and prefix
   CChar8 *mantissaEnd;   // after the integer and fraction digits
   CChar8 *end;           // after the exponent digits, or mantissaEnd when there are none
   Long    exponent;      // saturated at +-ExponentCap
   EXPONENT kind;
   Int     intDigits, fracDigits;
};

// Rough position of the leading digit, in units of the base's digits, for deciding whether a
// text out of the double's range overflowed or underflowed.
Long LeadingPosition(const RealText &t)
{
   CChar8 *p = t.digits;
   Long position = t.intDigits;
   for(; position > 0 && *p == '0'; p++) position--;
   if(position > 0) return position;
   if(*p == '.') p++;
   for(; p < t.mantissaEnd && *p == '0'; p++) position--;
   return position;
}

inline Dbl OutOfRange(Long magnitude) { return magnitude > 0 ? std::numeric_limits<Dbl>::infinity() : 0.0; }

// Correctly rounded value of the decimal text (as strtod gives it).
Dbl DecimalValue(const RealText &t, CChar8 *end)
{
   Dbl d = 0;
   const auto r = std::from_chars(t.digits, end, d, std::chars_format::general);
   if(r.ec == std::errc::result_out_of_range)
      return OutOfRange(LeadingPosition(t) + (end == t.end && t.kind == EXP_TEN ? t.exponent : 0));
   return r.ec == std::errc() ? d : 0.0;
}

Dbl HexValue(const RealText &t)
{
   CChar8 *const end = t.kind == EXP_TWO ? t.end : t.mantissaEnd;
   Dbl d = 0;
   const auto r = std::from_chars(t.digits, end, d, std::chars_format::hex);
   if(r.ec == std::errc::result_out_of_range)
      return OutOfRange(LeadingPosition(t) * 4 + (t.kind == EXP_TWO ? t.exponent : 0));
   return r.ec == std::errc() ? d : 0.0;
}

// Base 2: the leading 64 bits and a sticky bit for the rest, rounded once by the hex reader.
Dbl BinaryValue(const RealText &t)
{
   ULong m = 0;
   Long shift = 0;
   Bool sticky = false;
   for(CChar8 *p = t.digits; p < t.mantissaEnd; p++)
   {
      if(*p == '.') continue;
      const Bool fraction = p - t.digits > t.intDigits;
      const UInt bit = DigitOf(*p);
      if(m >> 63)
      {
         sticky |= bit != 0;
         if(!fraction) shift++;
         continue;
      }
      m = m << 1 | bit;
      if(fraction) shift--;
   }
   m |= sticky;
   if(!m) return 0.0;
   if(t.kind == EXP_TEN)
   {
      Char8 text[48];
      Char8 *p = std::to_chars(text, text + 24, m).ptr;
      *p++ = 'e';
      p = std::to_chars(p, text + sizeof(text), t.exponent).ptr;
      Dbl d = 0;
      const auto r = std::from_chars(text, p, d);
      if(r.ec == std::errc::result_out_of_range) d = OutOfRange(20 + t.exponent);
      return std::ldexp(d, Int(shift < -ExponentCap ? -ExponentCap : shift > ExponentCap ? ExponentCap : shift));
   }
   const Long exponent = shift + (t.kind == EXP_TWO ? t.exponent : 0);
   Char8 text[48];
   Char8 *p = std::to_chars(text, text + 24, m, 16).ptr;
   *p++ = 'p';
   p = std::to_chars(p, text + sizeof(text), exponent).ptr;
   Dbl d = 0;
   const auto r = std::from_chars(text, p, d, std::chars_format::hex);
   if(r.ec == std::errc::result_out_of_range) return OutOfRange(64 + exponent);
   return d;
}

struct Mantissa128 { ULong low, high; };
constexpr Int Pow10First = -348, Pow10Last = 347;
constexpr Mantissa128 Pow10Mantissas[] = {
#include "Misc/Pow10Table.inc"
};
static_assert(sizeof(Pow10Mantissas) / sizeof(Pow10Mantissas[0]) == Pow10Last - Pow10First + 1);

// mantissa x 10^exponent10 rounded to the nearest double from a 128-bit product with the power's
// mantissa (Eisel and Lemire); false when the product cannot decide the rounding or the result
// is subnormal or infinite, for the exact reader to settle.
Bool ProductDecimal(ULong mantissa, Long exponent10, Dbl &d)
{
   if(!mantissa) { d = 0; return true; }
   if(exponent10 < Pow10First || exponent10 > Pow10Last) return false;
   const Mantissa128 &p = Pow10Mantissas[exponent10 - Pow10First];
   const Int zeros = __builtin_clzll(mantissa);
   mantissa <<= zeros;
   ULong exponent2 = ULong((217706 * exponent10 >> 16) + 64 + 1023) - ULong(zeros);

   unsigned __int128 x = (unsigned __int128)mantissa * p.high;
   ULong high = ULong(x >> 64), low = ULong(x);
   if((high & 0x1FF) == 0x1FF && low + mantissa < mantissa)
   {
      const unsigned __int128 y = (unsigned __int128)mantissa * p.low;
      const ULong yHigh = ULong(y >> 64), yLow = ULong(y);
      ULong mergedHigh = high, mergedLow = low + yHigh;
      if(mergedLow < low) mergedHigh++;
      if((mergedHigh & 0x1FF) == 0x1FF && mergedLow + 1 == 0 && yLow + mantissa < mantissa) return false;
      high = mergedHigh;
      low = mergedLow;
   }
   const ULong top = high >> 63;
   ULong bits = high >> (top + 9);
   exponent2 -= 1 ^ top;
   if(low == 0 && (high & 0x1FF) == 0 && (bits & 3) == 1) return false; // exactly half way
   bits += bits & 1;
   bits >>= 1;
   if(bits >> 53) { bits >>= 1; exponent2++; }
   if(exponent2 - 1 >= 0x7FF - 1) return false;
   const ULong pattern = exponent2 << 52 | (bits & 0x000FFFFFFFFFFFFFull);
   std::memcpy(&d, &pattern, sizeof(d));
   return true;
}

// Decimal mantissa known exactly in 64 bits: a product or quotient of two exact doubles is
// rounded once, so it is the correctly rounded value; wider exponents go through the product.
inline Bool FastDecimal(ULong mantissa, Long exponent10, Dbl &d)
{
   if(mantissa > (ULong(1) << 53) || exponent10 < -22 || exponent10 > 22) return ProductDecimal(mantissa, exponent10, d);
   d = exponent10 < 0 ? Dbl(mantissa) / Pow10Exact[-exponent10] : Dbl(mantissa) * Pow10Exact[exponent10];
   return true;
}

Dbl RealValue(const RealText &t, UInt base, ULong mantissa, Bool exactMantissa)
{
   if(!t.intDigits && !t.fracDigits) return 0.0;
   if(base == 16) return HexValue(t);
   if(base == 2) return BinaryValue(t);
   Dbl d;
   if(t.kind == EXP_TWO)
   {
      if(!exactMantissa || !FastDecimal(mantissa, -t.fracDigits, d)) d = DecimalValue(t, t.mantissaEnd);
      return std::ldexp(d, Int(t.exponent));
   }
   const Long exponent10 = (t.kind == EXP_TEN ? t.exponent : 0) - t.fracDigits;
   if(exactMantissa && FastDecimal(mantissa, exponent10, d)) return d;
   return DecimalValue(t, t.end);
}

// u = u * base + d; false, leaving u, when that passes 64 bits. Small values skip the check, so
// the common digit costs a multiply-add by a constant.
template<UInt base> inline Bool AddDigit(ULong &u, UInt d)
{
   constexpr ULong safe = ~ULong(0) / base - 1;
   if(u < safe)
   {
      u = u * base + d;
      return true;
   }
   return Accumulate(u, base, d);
}

// The number after sign and prefix: digits of the base, then with reals a fraction and an exponent.
template<UInt base> CChar8 *ParseDigits(CChar8 *t, Bool negative, CalcValue &value, Bool allowReals)
{
   RealText real{t, t, t, 0, EXP_NONE, 0, 0};
   ULong u = 0;
   Bool isReal = false;
   for(UInt d; (d = DigitOf(*t)) < base; t++)
      if(!isReal && !AddDigit<base>(u, d)) isReal = true; // past 64 bits: the rest of the run is a real
   real.intDigits = Int(t - real.digits);
   ULong mantissa = u; // a decimal fraction continues it while it stays exact
   Bool exactMantissa = !isReal;

   if(allowReals)
   {
      const Bool point = *t == '.';
      if(point)
      {
         isReal = true;
         CChar8 *const fraction = ++t;
         for(UInt d; (d = DigitOf(*t)) < base; t++)
            if(base == 10 && exactMantissa && !AddDigit<10>(mantissa, d)) exactMantissa = false;
         real.fracDigits = Int(t - fraction);
      }
      real.mantissaEnd = real.end = t;
      const Char8 letter = *t;
      const Bool ten = base != 16 && (letter == 'e' || letter == 'E'), two = letter == 'p' || letter == 'P';
      if((ten || two) && (real.intDigits || point)) // a lone exponent letter is no number
      {
         isReal = true;
         const Bool minus = *++t == '-';
         if(*t == '-' || *t == '+') t++;
         if(DigitOf(*t) < 10)
         {
            Long e = 0;
            for(UInt d; (d = DigitOf(*t)) < 10; t++) if(e < ExponentCap) e = e * 10 + d;
            real.exponent = minus ? -e : e;
            real.kind = ten ? EXP_TEN : EXP_TWO;
            real.end = t;
         }
      }
   }
   else real.mantissaEnd = real.end = t;

   if(!isReal)
   {
      if(!real.intDigits) return t;
      if(allowReals && (negative ? u > (ULong(1) << 63) : u >= (ULong(1) << 63)))
      {
         value.type = CVAL_REAL;
         value.r[0] = negative ? -Dbl(u) : Dbl(u);
         return t;
      }
      value.type = CVAL_INT;
      value.i = Long(negative ? 0 - u : u);
      return t;
   }
   const Dbl magnitude = RealValue(real, base, mantissa, exactMantissa);
   value.type = CVAL_REAL;
   value.r[0] = negative ? -magnitude : magnitude;
   return t;
}

inline Int RoundToInt(Dbl x)
{
   const Dbl r = x >= 0 ? x + 0.5 : x - 0.5;
   if(!(r == r)) return 0;
   if(r >= 2147483648.0) return INT_MAX_;
   if(r <= -2147483649.0) return -INT_MAX_ - 1;
   return Int(r);
}

} // namespace

/******************************************************************************/
// formatting
/******************************************************************************/
Char8 *UIntToText(ULong value, NumberText &buffer, Int group)
{
   Char8 *const end = buffer + sizeof(buffer) - 1;
   *end = 0;
   return WriteUnsigned(end, value, group);
}

Char8 *IntToText(Long value, NumberText &buffer, Int group)
{
   if(value >= 0) return UIntToText(ULong(value), buffer, group);
   Char8 *t = UIntToText(0 - ULong(value), buffer, group); // the most negative value too
   *--t = '-';
   return t;
}

CChar8 *DoubleToText(Dbl value, NumberText &buffer, Int precision, Int group)
{
   if(std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
   if(std::isnan(value)) return "NaN";
   if(precision < -9) precision = -9; else if(precision > 17) precision = 17;
   const Int n = precision < 0 ? -precision : precision;

   const Dbl c = std::fabs(value) + HalfUnit[n];
   Dbl whole = std::trunc(c);
   Dbl h = c - whole;

   Char8 *const point = buffer + PointAt;
   Char8 *end = point;
   if(n > 0 && n <= 9)
   {
      ULong m = ULong(h * Dbl(Pow10Int[n]));
      if(m >= Pow10Int[n]) { m -= Pow10Int[n]; whole += 1; } // h * 10^n rounded up to 10^n
      if(precision > 0)
      {
         *end++ = '.';
         end = WriteFraction(end, m, n, group);
      }
      else if(m)
      {
         Int kept = n;
         for(; m % 10 == 0; m /= 10) kept--;
         *end++ = '.';
         end = WriteFraction(end, m, kept, 0);
      }
   }
   else if(n > 9)
   {
      *end++ = '.';
      for(Int k = 0; k < n; k++)
      {
         h = (h - std::trunc(h)) * 10;
         if(group > 0 && k && k % group == 0) *end++ = ' ';
         *end++ = Char8('0' + Int(std::trunc(h)) % 10);
      }
   }
   *end = 0;

   Char8 *start = WriteInteger(point, whole, group);
   const Bool onlyZero = end == point && whole == 0;
   if(value < 0 && !onlyZero) *--start = '-';
   return start;
}

Str DoubleToStr(Dbl value, Int precision, Int group)
{
   NumberText t;
   return Str(DoubleToText(value, t, precision, group));
}

Str HexText(UInt value, Int digits)
{
   Char8 text[256];
   Char8 *const end = text + 255;
   *end = 0;
   Char8 *p = end;
   if(digits < 0)
   {
      do { *--p = HexDigits[value & 15]; value >>= 4; } while(value);
   }
   else
   {
      if(digits > 253) digits = 253;
      for(Int k = 0; k < digits; k++, value >>= 4) *--p = HexDigits[value & 15];
   }
   return Str(p);
}

Str BytesToHex(CPtr data, Int count)
{
   Str out;
   if(count <= 0) return out;
   if(count > (INT_MAX_ - 1) / 2) FatalExit("Str size too big");
   out.reserve(count * 2);
   const Byte *b = static_cast<const Byte *>(data);
   Char *d = out._d;
   for(Int i = 0; i < count; i++)
   {
      const Byte v = b ? b[i] : 0;
      *d++ = Char(HexDigits[v >> 4]);
      *d++ = Char(HexDigits[v & 15]);
   }
   *d = 0;
   out._length = count * 2;
   return out;
}

/******************************************************************************/
// parsing
/******************************************************************************/
CChar8 *ParseNumber(CChar8 *t, CalcValue &value, Bool allowReals)
{
   value.type = CVAL_NONE;
   if(!t) return nullptr;
   while(*t == ' ') t++;
   const Bool negative = *t == '-';
   if(negative) t++;
   if(t[0] == '0' && (t[1] == 'b' || t[1] == 'B')) return ParseDigits<2>(t + 2, negative, value, allowReals);
   if(t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return ParseDigits<16>(t + 2, negative, value, allowReals);
   return ParseDigits<10>(t, negative, value, allowReals);
}

Int CalcValue::asInt()const
{
   switch(type)
   {
      case CVAL_INT: return Int(UInt(ULong(i)));
      case CVAL_REAL: case CVAL_VEC2: case CVAL_VEC3: case CVAL_VEC4: return RoundToInt(r[0]);
   }
   return 0;
}

Int TextToInt(CChar8 *t)
{
   CalcValue v;
   ParseNumber(t, v, true);
   return v.asInt();
}

Flt TextToFloat(CChar8 *t)
{
   CalcValue v;
   ParseNumber(t, v, true);
   switch(v.type)
   {
      case CVAL_INT: return Flt(v.i);
      case CVAL_REAL: case CVAL_VEC2: case CVAL_VEC3: case CVAL_VEC4: return Flt(v.r[0]);
   }
   return 0;
}

} // namespace TG
