#include "Misc/UID.h"

#include "Misc/Str.h"

#include <cstring>

namespace TG {
namespace {

constexpr CChar8 ShortAlphabet[] = "!#^-_0123456789abcdefghijklmnopqrstuvwxyz";
constexpr UInt   ShortBase       = 41;
constexpr Int    DigitsPerWord   = 6; // 41^6 > 2^32, so six digits hold any word
constexpr Byte   NoDigit         = 0xFF;

struct ShortDigitTable {
   Byte value[256];
   constexpr ShortDigitTable() : value{}
   {
      for(Byte &v : value) v = NoDigit;
      for(Byte d = 0; d < ShortBase; d++) value[Byte(ShortAlphabet[d])] = d;
      for(Int c = 'A'; c <= 'Z'; c++) value[c] = value[c - 'A' + 'a'];
   }
};
constexpr ShortDigitTable ShortDigits;

Byte ShortDigit(Char c) { return c > 0xFF ? NoDigit : ShortDigits.value[c]; }

Int HexDigit(Char c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   if(c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

// Reads the 32 hexadecimal digits of the hyphenated form, skipping the hyphens; false on any
// other character. The digits come out as 16 bytes in text order.
Bool HyphenatedDigits(const Str &text, Byte (&bytes)[16])
{
   constexpr Int Length = 36;
   if(text.length() != Length) return false;
   Int n = 0;
   for(Int i = 0; i < Length; i++)
   {
      const Bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
      if(hyphenPlace)
      {
         if(text[i] != '-') return false;
         continue;
      }
      const Int d = HexDigit(text[i]);
      if(d < 0) return false;
      bytes[n / 2] = Byte((n % 2) ? (bytes[n / 2] | d) : (d << 4));
      n++;
   }
   return true;
}

} // namespace

UInt UID::word(Int i)const
{
   const Byte *w = b + i * 4;
   return UInt(w[0]) | UInt(w[1]) << 8 | UInt(w[2]) << 16 | UInt(w[3]) << 24;
}

void UID::setWord(Int i, UInt w)
{
   Byte *t = b + i * 4;
   for(Int k = 0; k < 4; k++, w >>= 8) t[k] = Byte(w);
}

Bool UID::is()const
{
   for(const Byte v : b) if(v) return true;
   return false;
}

UID &UID::zero()
{
   std::memset(b, 0, sizeof(b));
   return *this;
}

Char *UID::asShortText(Char *text)const
{
   Char *t = text;
   for(Int i = 0; i < 4; i++)
   {
      UInt w = word(i);
      for(Int d = 0; d < DigitsPerWord; d++, w /= ShortBase) *t++ = Char(ShortAlphabet[w % ShortBase]);
   }
   *t = 0;
   return text;
}

// Words are summed in wrapping 32-bit arithmetic. At the first invalid character the word being
// read keeps its partial sum and the later words stay zero.
Bool UID::fromShortText(CChar *text)
{
   zero();
   if(!text) return false;
   for(Int i = 0; i < 4; i++)
   {
      UInt sum = 0, scale = 1;
      for(Int d = 0; d < DigitsPerWord; d++, scale *= ShortBase)
      {
         const Byte digit = ShortDigit(*text);
         if(digit == NoDigit)
         {
            setWord(i, sum);
            return false;
         }
         sum += digit * scale;
         text++;
      }
      setWord(i, sum);
   }
   return *text == 0;
}

// The first three fields are written most significant digit first but stored little-endian.
Bool UID::fromText(const Str &text)
{
   Byte digits[16];
   if(!HyphenatedDigits(text, digits))
   {
      zero();
      return false;
   }
   constexpr Byte Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
   for(Int i = 0; i < 16; i++) b[Order[i]] = digits[i];
   return true;
}

} // namespace TG
